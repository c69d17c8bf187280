// The control channel: one end of a connected Unix stream socket that carries whole control
// messages (controlmessage.h), with file descriptors riding along where a message hands one over
// (the shared memory of the render call).
//
//     auto pair = ControlChannel::makePair(problem);      // before the extension's process starts
//     pair->first.send(message, deadline);
//     auto received = pair->second.receive(deadline);
//     if (received.outcome != ControlChannel::Outcome::done) ... // closed, timed out, broken
//
// Nothing here waits past its deadline: the socket never blocks, and each wait is a poll bounded
// by what is left. A peer that closes its end is `closed`; one that sends what is not a message,
// or stops in the middle of one past the deadline, leaves the channel `broken` for good (the
// stream has lost its place). A message's bytes are read only after its header passed.
//
// Thread safety: one thread sends and one receives at a time (callers serialise each direction).
#pragma once

#include "controlmessage.h"
#include "uniquefd.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::ipc {

using Deadline = std::chrono::steady_clock::time_point;

// A deadline seconds from now.
Deadline deadlineIn(double seconds);

class ControlChannel {
public:
    enum class Outcome { done, closed, timedOut, broken };

    struct Received {
        Outcome outcome = Outcome::broken;
        ControlMessage message;
        // Descriptors that came with the message, owned by the receiver.
        std::vector<UniqueFd> descriptors;
        // Why, when not done.
        std::string problem;
    };

    // At most this many descriptors ride with one message.
    static constexpr std::size_t maximumDescriptors = 4;

    ControlChannel() = default;
    ControlChannel(ControlChannel&& other) noexcept
        : socket(std::move(other.socket)), isBroken(other.isBroken.load()) {}
    ControlChannel& operator=(ControlChannel&& other) noexcept {
        socket = std::move(other.socket);
        isBroken.store(other.isBroken.load());
        return *this;
    }
    // Takes socket, a connected stream socket, and makes it non-blocking.
    explicit ControlChannel(UniqueFd socket);

    // Two connected ends; nothing, with problem, when the system refuses. Both close on exec.
    static std::optional<std::pair<ControlChannel, ControlChannel>> makePair(std::string& problem);

    int descriptor() const { return socket.get(); }
    bool isOpen() const { return static_cast<bool>(socket) && !isBroken.load(std::memory_order_acquire); }

    // Sends message whole, with descriptors (at most maximumDescriptors). [any-thread, one sender]
    Outcome send(const ControlMessage& message, Deadline deadline, const std::vector<int>& descriptors = {},
                 std::string* problem = nullptr);
    // The next message. [any-thread, one receiver]
    Received receive(Deadline deadline);
    // Whether a message (or the peer's close) is waiting, after waiting until deadline.
    bool waitReadable(Deadline deadline) const;

    // Closes this end: the peer's next receive is `closed`. Not while another thread uses it.
    void close() { socket.reset(); }
    // Ends both directions without closing the descriptor: a receive or send waiting on another
    // thread returns at once, and the peer's next receive is `closed`. [any-thread]
    void shutdown();

private:
    // Reads exactly size bytes into out; descriptors that arrive are added to received.
    Outcome readExactly(std::uint8_t* out, std::size_t size, Deadline deadline, Received& received, bool started);

    UniqueFd socket;
    // Set by either direction's thread.
    std::atomic<bool> isBroken{false};
};

} // namespace platform::ipc
