// A file descriptor owned by one object: closed when the object goes.
#pragma once

#include <unistd.h>

#include <utility>

namespace platform::ipc {

// Holds one descriptor or -1 for none. Moving from it or calling release leaves -1 behind, so the
// destructor closes only what is still owned; release hands the duty to close to the caller.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd; }
    explicit operator bool() const { return fd >= 0; }
    int release() { return std::exchange(fd, -1); }
    // The old descriptor is closed first, so newFd must not be the one already held.
    void reset(int newFd = -1) {
        if (fd >= 0) ::close(fd);
        fd = newFd;
    }

private:
    int fd = -1;
};

} // namespace platform::ipc
