// Conversion between UTF-8 (the system's texts) and UTF-16 (the plug-in API's texts).
//
// The strict mode of orvanne/utf.h: malformed input (not UTF-8, a code point above 0x10FFFF, a
// lone surrogate) throws std::range_error with "wstring_convert: from_bytes error" (UTF-8 to
// UTF-16) or "wstring_convert: to_bytes error" (UTF-16 to UTF-8). No byte-order mark is read or
// written: a leading one converts like any other character. [any-thread]
#pragma once

#include "orvanne/types.h"

#include <string>

namespace Orvanne::StringConvert {

std::u16string convert(const std::string& utf8Str);
std::string convert(const std::u16string& str);
// Copies bytes unchanged up to a zero byte or max bytes; null gives the empty string.
std::string convert(const char* str, uint32 max);

} // namespace Orvanne::StringConvert

namespace Orvanne::Mox::StringConvert {

std::u16string convert(const std::string& utf8Str);
// Into a caller's buffer of 128 units; see the next operation.
bool convert(const std::string& utf8Str, char16_t* str);
// Into a caller's buffer of maxCharacters units: a text of maxCharacters units or more is refused
// (false, buffer untouched); otherwise the units and a terminator are written.
bool convert(const std::string& utf8Str, char16_t* str, uint32 maxCharacters);
// A zero-terminated text; str must not be null.
std::string convert(const char16_t* str);
// At most max units, stopping at a zero unit; whole code points only (a surrogate pair cut by max
// is dropped). Null gives the empty string.
std::string convert(const char16_t* str, uint32 max);
std::string convert(const std::u16string& str);
// Copies bytes unchanged, as Orvanne::StringConvert::convert(str, max).
std::string convert(const char* str, uint32 max);

} // namespace Orvanne::Mox::StringConvert
