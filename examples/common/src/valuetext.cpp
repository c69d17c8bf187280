/*
 * Turns typed text into numbers and numbers into text. Parsing trims the text, reads a leading
 * number, then matches what remains against the caller's units, ignoring ASCII case. The functions
 * share no mutable state.
 */
#include "examples/valuetext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace Orvanne::Examples {
namespace {

constexpr std::string_view whiteSpace = " \t\n\r\f\v";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(whiteSpace);
    // For blank text substr would throw on npos, so an empty view is returned first.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(whiteSpace);
    return text.substr(first, last - first + 1);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The size test comes first because std::equal would otherwise read past a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool leadingNumber(std::string_view text, double& number, std::string_view& rest) {
    text = trimmed(text);
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin; // from_chars takes no plus sign
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // from_chars also accepts "inf" and "nan", hence the finite check; on failure number and rest
    // stay untouched.
    if (error != std::errc() || !std::isfinite(value)) return false;
    number = value;
    // rest still points into the caller's characters, so it must not outlive them.
    rest = trimmed(std::string_view(stop, static_cast<std::size_t>(end - stop)));
    return true;
}

std::optional<double> numberWithUnit(std::string_view text,
                                     std::initializer_list<std::pair<const char*, double>> units) {
    double number = 0;
    std::string_view rest;
    if (!leadingNumber(text, number, rest)) return std::nullopt;
    // A bare number is returned unscaled; with a unit {"kHz", 1000}, "2.4 khz" gives 2400 but
    // "2.4" stays 2.4.
    if (rest.empty()) return number;
    for (const auto& [unit, scale] : units) {
        if (equalsIgnoringCase(rest, unit)) return number * scale;
    }
    return std::nullopt;
}

std::string formatValue(const char* pattern, double value) {
    char buffer[64];
    // pattern must take exactly one double; output beyond 63 characters is cut off.
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

} // namespace Orvanne::Examples
