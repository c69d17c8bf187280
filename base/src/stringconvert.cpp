/*
 * Converts text between UTF-8 strings and UTF-16 strings or buffers, and copies bounded char
 * buffers into strings. The Mox functions forward to the general ones or call the same Utf
 * routines, in strict mode, so malformed text throws std::range_error instead of being replaced.
 */
#include "orvanne/stringconvert.h"

#include "orvanne/utf.h"

#include <algorithm>

namespace Orvanne {
namespace {

// Stops at the first zero or after max bytes, so str needs no terminator if max bytes are
// readable. The bytes are not checked as UTF-8; null gives an empty string.
std::string copyBytes(const char* str, uint32 max) {
    std::string result;
    result.reserve(max);
    if (!str) return result;
    for (uint32 i = 0; i < max && str[i] != 0; ++i) result.push_back(str[i]);
    return result;
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

} // namespace

namespace StringConvert {

std::u16string convert(const std::string& utf8Str) { return Utf::toUtf16(utf8Str, Utf::Mode::Strict); }

std::string convert(const std::u16string& str) { return Utf::toUtf8(str, Utf::Mode::Strict); }

std::string convert(const char* str, uint32 max) { return copyBytes(str, max); }

} // namespace StringConvert

namespace Mox::StringConvert {

std::u16string convert(const std::string& utf8Str) { return Orvanne::StringConvert::convert(utf8Str); }

// The caller's buffer must hold 128 units, terminator included.
bool convert(const std::string& utf8Str, char16_t* str) { return convert(utf8Str, str, 128); }

bool convert(const std::string& utf8Str, char16_t* str, uint32 maxCharacters) {
    const std::u16string wide = Orvanne::StringConvert::convert(utf8Str);
    // The terminator needs a place too: with maxCharacters 128, 127 units fit and 128 are refused,
    // leaving str untouched. A character above U+FFFF counts as two units.
    if (wide.size() >= maxCharacters) return false;
    std::copy(wide.begin(), wide.end(), str);
    str[wide.size()] = 0;
    return true;
}

// Reads up to the terminator, so str must be non-null and zero-terminated.
std::string convert(const char16_t* str) { return Utf::toUtf8(std::u16string_view(str), Utf::Mode::Strict); }

std::string convert(const char16_t* str, uint32 max) {
    std::u16string_view text = Utf::terminatedText(str, max);
    // A surrogate pair cut by max is dropped (any other lone surrogate is refused).
    if (text.size() == max && !text.empty() && isHighSurrogate(text.back())) text.remove_suffix(1);
    return Utf::toUtf8(text, Utf::Mode::Strict);
}

std::string convert(const std::u16string& str) { return Orvanne::StringConvert::convert(str); }

std::string convert(const char* str, uint32 max) { return copyBytes(str, max); }

} // namespace Mox::StringConvert

} // namespace Orvanne
