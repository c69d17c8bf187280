// NSLog: the system log. Each call writes one line to standard error:
//
//     2025-01-31 14:05:09.042 WrapperHost[4711:4712] currentPreset Factory: 1, Bright
//
// local date and time to the millisecond, program name, process and thread id, and the message.
// The format is stringWithFormat's (stringformat.h): %@ prints any argument's text, so
//     NSLog("engine failed to start: %@", error);
// works with an NSError, a std::string, a number or an object pointer. One line break at the end
// of the message is dropped, as the line ends anyway.
#pragma once

#include "platform/stringformat.h"

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// [any-thread] Writes message as one stamped line, with a single write so that lines from
// several threads do not mix. Never on the render thread.
void logMessage(std::string_view message);

// [any-thread]
template <class... Arguments>
void NSLog(std::string_view format, const Arguments&... arguments) {
    logMessage(stringWithFormat(format, arguments...));
}

// Receives each message (without stamp and without the final line break) in place of standard
// error; tests use it to read the log.
using LogHandler = std::function<void(const std::string& message)>;

// [any-thread] Sends messages to handler from now on; an empty handler sends them to standard
// error again. Returns the handler that was set before.
LogHandler setLogHandler(LogHandler handler);

} // namespace platform
