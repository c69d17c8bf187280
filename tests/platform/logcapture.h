// Collects the log's messages while it lives, instead of writing them to standard error.
#pragma once

#include "platform/nslog.h"

#include <mutex>
#include <string>
#include <vector>

namespace platformtest {

class LogCapture {
public:
    LogCapture() {
        previous = platform::setLogHandler([this](const std::string& message) {
            std::lock_guard lock(mutex);
            captured.push_back(message);
        });
    }
    ~LogCapture() { platform::setLogHandler(previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex);
        return captured;
    }

private:
    mutable std::mutex mutex;
    std::vector<std::string> captured;
    platform::LogHandler previous;
};

} // namespace platformtest
