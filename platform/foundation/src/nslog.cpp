/*
 * Hands each log message to the installed handler or, when there is none, writes it to standard
 * error behind a stamp of time, program, process and thread. The handler sits in one slot behind a
 * mutex, which setLogHandler exchanges and logMessage reads. That lock covers only the pointer
 * copy, so a handler runs unlocked and may itself call setLogHandler.
 */
#include "platform/nslog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

struct HandlerSlot {
    std::mutex mutex;
    std::shared_ptr<const LogHandler> handler;
};

HandlerSlot& handlerSlot() {
    // Never destroyed: threads may still log while the process exits.
    static auto* slot = new HandlerSlot;
    return *slot;
}

std::string stamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[128];
    const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d %s[%d:%d] ",
                                     local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                     local.tm_min, local.tm_sec, static_cast<int>(milliseconds),
                                     program_invocation_short_name, static_cast<int>(::getpid()),
                                     static_cast<int>(::gettid()));
    // snprintf returns the length the whole text would have had, so a cut stamp is capped at the
    // 127 characters that fit before the terminator.
    return std::string(text, length > 0 ? std::min<std::size_t>(length, sizeof text - 1) : 0);
}

} // namespace

void logMessage(std::string_view message) {
    // One trailing newline goes, because the standard error path adds its own.
    if (!message.empty() && message.back() == '\n') message.remove_suffix(1);

    std::shared_ptr<const LogHandler> handler;
    {
        std::lock_guard lock(handlerSlot().mutex);
        // The copied pointer keeps the handler alive during the call, even if another thread
        // replaces it meanwhile.
        handler = handlerSlot().handler;
    }
    if (handler) {
        (*handler)(std::string(message));
        return;
    }

    // Stamp, text and newline share one buffer, so a line normally leaves in a single write and
    // seldom mixes with another thread's.
    std::string line = stamp();
    line.append(message);
    line += '\n';
    const char* bytes = line.data();
    std::size_t remaining = line.size();
    while (remaining > 0) {
        const ssize_t written = ::write(STDERR_FILENO, bytes, remaining);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return; // nowhere to report a failing log
        bytes += written;
        remaining -= static_cast<std::size_t>(written);
    }
}

// An empty handler switches back to standard error. The former handler is returned as a copy,
// since another thread may still be running it.
LogHandler setLogHandler(LogHandler handler) {
    auto next = handler ? std::make_shared<const LogHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(handlerSlot().mutex);
    auto previous = std::exchange(handlerSlot().handler, std::move(next));
    return previous ? *previous : LogHandler();
}

} // namespace platform
