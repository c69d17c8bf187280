// Texts crossing the plug-in boundary, converted without ever throwing: a plug-in's UTF-16 may
// hold lone surrogates or lack its terminator, and a host's text may not be UTF-8. Malformed
// parts become U+FFFD instead of failing the whole operation.
#pragma once

#include <cstddef>
#include <string>

namespace Orvanne::Mox {

// The UTF-8 text of a plug-in buffer of `units` UTF-16 units, up to the first zero unit (or the
// end of the buffer when there is none). [any-thread]
std::string pluginText(const char16_t* buffer, std::size_t units);
// The UTF-8 text of a UTF-16 string. [any-thread]
std::string pluginText(const std::u16string& text);
// The UTF-16 form of a host's UTF-8 text. [any-thread]
std::u16string pluginText16(const std::string& text);

} // namespace Orvanne::Mox
