// Texts crossing the plug-in boundary, converted without ever throwing: a plug-in's UTF-16 may
// hold lone surrogates or lack its terminator, and a host's text may not be UTF-8. Malformed
// parts become U+FFFD instead of failing the whole operation (orvanne/utf.h, Mode::Replace).
#pragma once

#include "orvanne/utf.h"

#include <cstddef>
#include <string>

namespace Orvanne::Mox {

// The UTF-8 text of a plug-in buffer of `units` UTF-16 units, up to the first zero unit (or the
// end of the buffer when there is none); nothing past the buffer is read. [any-thread]
inline std::string pluginText(const char16_t* buffer, std::size_t units) {
    if (!buffer) return {};
    // One pass to the terminator; most plug-in texts are ASCII, their own UTF-8, and are copied
    // unit by unit.
    std::size_t length = 0;
    char16_t seen = 0;
    while (length < units && buffer[length] != 0) seen |= buffer[length++];
    if (seen < 0x80) return std::string(buffer, buffer + length);
    return Utf::toUtf8(std::u16string_view(buffer, length), Utf::Mode::Replace);
}
// The UTF-8 text of a UTF-16 string. [any-thread]
inline std::string pluginText(const std::u16string& text) { return Utf::toUtf8(text, Utf::Mode::Replace); }
// The UTF-16 form of a host's UTF-8 text. [any-thread]
inline std::u16string pluginText16(const std::string& text) { return Utf::toUtf16(text, Utf::Mode::Replace); }

} // namespace Orvanne::Mox
