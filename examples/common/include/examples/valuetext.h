// Pieces of parameter texts that every example controller needs: numbers with units typed by a
// person, and numbers formatted for display. [any-thread]
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Orvanne::Examples {

// text without leading and trailing white space.
std::string_view trimmed(std::string_view text);

bool equalsIgnoringCase(std::string_view a, std::string_view b);

// A finite number at the start of text (after white space; "+" allowed, no locale), and in rest
// what follows it, trimmed. False, nothing written, when there is none.
bool leadingNumber(std::string_view text, double& number, std::string_view& rest);

// A number alone or followed by one of units (compared without case, blanks between allowed),
// times that unit's scale; nothing for anything else.
std::optional<double> numberWithUnit(std::string_view text,
                                     std::initializer_list<std::pair<const char*, double>> units);

// printf of one number with pattern (for example "%.1f dB").
std::string formatValue(const char* pattern, double value);

} // namespace Orvanne::Examples
