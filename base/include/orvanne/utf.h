// The one UTF-8 <-> UTF-16 encoder and decoder of the project, with two ways to meet malformed
// input (not UTF-8, an overlong form, an encoded surrogate, a code point above 0x10FFFF, a lone
// surrogate):
//
//   Mode::Strict   refuses it: std::range_error with "wstring_convert: from_bytes error" (UTF-8 to
//                  UTF-16) or "wstring_convert: to_bytes error" (UTF-16 to UTF-8). What
//                  Orvanne::StringConvert does.
//   Mode::Replace  never throws: each malformed part becomes U+FFFD, one per lone surrogate and one
//                  per byte that does not begin a well-formed sequence (decoding resumes at the next
//                  byte). For texts crossing the plug-in boundary.
//
// Well-formed input converts the same way in both modes. No byte-order mark is read or written: a
// leading one converts like any other character. [any-thread]
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Orvanne::Utf {

enum class Mode { Strict, Replace };

inline constexpr char32_t replacementCharacter = 0xFFFD;

std::u16string toUtf16(std::string_view utf8, Mode mode);
std::string toUtf8(std::u16string_view utf16, Mode mode);

// The units of a buffer of at most maxUnits, up to the first zero unit (all of them when there is
// none); no unit past maxUnits is read. Null gives the empty view.
std::u16string_view terminatedText(const char16_t* buffer, std::size_t maxUnits);

} // namespace Orvanne::Utf
