#pragma once
// Numbers as the log, the labels and the messages show them.

#include <string>

namespace qm {

// A single as the shortest text that reads back to the same value.
std::string FormatFloat(float v);
// A double with up to 15 significant digits.
std::string FormatDouble(double v);
// A figure of a table or of the renderer's statistics: 9 significant digits.
std::string FormatFigure(double v);

} // namespace qm
