/*
 * Turns numbers into display text: floats in to_chars' shortest round-trip form, doubles through
 * printf with 15 or 9 significant digits.
 */
#include "engine/format.h"

#include <charconv>
#include <cstdio>

namespace qm {

std::string FormatFloat(float v)
{
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

std::string FormatDouble(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

std::string FormatFigure(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

} // namespace qm
