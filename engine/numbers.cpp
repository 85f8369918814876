/*
 * Trims blanks from text and parses it with std::from_chars, accepting only a whole, finite
 * decimal number.
 */
#include "engine/numbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace qm {

std::string_view TrimSpaces(std::string_view t)
{
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
        t.remove_suffix(1);
    return t;
}

std::optional<double> ParseNumber(std::string_view text)
{
    text = TrimSpaces(text);
    // from_chars takes a leading minus but not a plus, so one plus is stripped here and a second
    // sign after it is refused.
    const bool plus = !text.empty() && text.front() == '+';
    if (plus)
        text.remove_prefix(1);
    // One sign at most: "+-1" is not a number.
    if (text.empty() || (plus && (text.front() == '-' || text.front() == '+')))
        return std::nullopt;
    double v = 0.0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), v,
                                     std::chars_format::general);
    // Refuses out-of-range values, trailing text such as "1.5x", and the inf and nan that
    // from_chars itself accepts.
    if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::string_view TrimBlanks(std::string_view text)
{
    const auto b = text.find_first_not_of(" \t\r");
    if (b == std::string_view::npos)
        return {};
    // Cannot be npos here, since a non-blank character was found above.
    return text.substr(b, text.find_last_not_of(" \t\r") - b + 1);
}

} // namespace qm
