#pragma once
// Numbers read from text, in one place: files, the command line, typed boxes
// and stored settings all parse with these.

#include <optional>
#include <string_view>

namespace qm {

// A decimal number with "." as separator, surrounding blanks allowed; nullopt
// unless the whole text is one finite number.
std::optional<double> ParseNumber(std::string_view text);

// The text without the spaces and tabs at its ends (a number's surroundings).
std::string_view TrimSpaces(std::string_view text);

// The text without the blanks (spaces, tabs, carriage returns) at its ends.
std::string_view TrimBlanks(std::string_view text);

} // namespace qm
