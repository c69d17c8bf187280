/*
 * Moves whole control messages, with any file descriptors, over a non-blocking Unix stream socket.
 * Sending and receiving try the system call first and poll only when it would block, with the one
 * deadline covering the whole message. A stream has no message boundaries, so a failure partway
 * through a message marks the channel broken, after which isOpen refuses further use. A timeout
 * before the first byte leaves the channel usable.
 */
#include "controlchannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::ipc {
namespace {

// Milliseconds until deadline for poll, rounded up so that a wait never ends early; 0 once past.
int millisecondsUntil(Deadline deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    // With 0.3 ms left this gives 1; rounding down would give 0 and make poll return at once. The
    // cap below keeps a distant deadline within the int that poll takes.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, 1 << 30));
}

// Waits until socket is ready for events or deadline passes; false when it passed.
bool waitFor(int socket, short events, Deadline deadline) {
    for (;;) {
        // The time left is worked out again on each pass, so signals that interrupt poll do not
        // lengthen the wait.
        pollfd entry{socket, events, 0};
        const int ready = ::poll(&entry, 1, millisecondsUntil(deadline));
        // Also true when poll reports a hang-up or an error, which the caller's next read or write
        // then sees.
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return true; // the read or write that follows says what is wrong
    }
}

} // namespace

Deadline deadlineIn(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

ControlChannel::ControlChannel(UniqueFd socketEnd) : socket(std::move(socketEnd)) {
    // The existing flags are read and kept. Without O_NONBLOCK a sendmsg or recvmsg could wait
    // past the deadline, which only poll enforces.
    if (socket) ::fcntl(socket.get(), F_SETFL, ::fcntl(socket.get(), F_GETFL) | O_NONBLOCK);
}

std::optional<std::pair<ControlChannel, ControlChannel>> ControlChannel::makePair(std::string& problem) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        problem = std::string("no socket pair: ") + std::strerror(errno);
        return std::nullopt;
    }
    return std::make_pair(ControlChannel(UniqueFd(ends[0])), ControlChannel(UniqueFd(ends[1])));
}

void ControlChannel::shutdown() {
    // The descriptor stays open, so its number cannot be reused for another file while a second
    // thread is still waiting on it.
    if (socket) ::shutdown(socket.get(), SHUT_RDWR);
}

bool ControlChannel::waitReadable(Deadline deadline) const {
    return socket && waitFor(socket.get(), POLLIN, deadline);
}

ControlChannel::Outcome ControlChannel::send(const ControlMessage& message, Deadline deadline,
                                             const std::vector<int>& descriptors, std::string* problem) {
    const auto say = [problem](std::string why) {
        if (problem) *problem = std::move(why);
    };
    if (!isOpen()) {
        say("the channel is closed");
        return isBroken.load() ? Outcome::broken : Outcome::closed;
    }
    // Checked before a byte leaves, so the stream keeps its place: the outcome is broken, but
    // isBroken stays unset and the channel can still send.
    if (descriptors.size() > maximumDescriptors || message.payload.size() > maximumControlPayload) {
        say("a message too large to send");
        return Outcome::broken;
    }
    const auto header = encodeControlHeader(message);
    // Header and payload as one run of bytes; the descriptors go with the first byte.
    iovec parts[2] = {{const_cast<std::uint8_t*>(header.data()), header.size()},
                      {const_cast<std::uint8_t*>(message.payload.data()), message.payload.size()}};
    std::size_t sent = 0;
    const std::size_t total = header.size() + message.payload.size();
    // Aligned because a cmsghdr is written into it. It has room for the most descriptors allowed,
    // while msg_controllen below covers only those being sent.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * maximumDescriptors)];
    bool descriptorsSent = descriptors.empty();
    while (sent < total) {
        // Rebuilds what is left after a partial write. With a 16-byte header, a 100-byte payload
        // and 20 bytes sent, the header is skipped, skip drops to 4, and rest holds the 96 payload
        // bytes from offset 4. An empty payload is skipped as well.
        iovec rest[2];
        int restCount = 0;
        std::size_t skip = sent;
        for (const iovec& part : parts) {
            if (skip >= part.iov_len) {
                skip -= part.iov_len;
                continue;
            }
            rest[restCount++] = {static_cast<std::uint8_t*>(part.iov_base) + skip, part.iov_len - skip};
            skip = 0;
        }
        msghdr header_{};
        header_.msg_iov = rest;
        header_.msg_iovlen = static_cast<std::size_t>(restCount);
        // Attached again on each try until one write succeeds, since a failed sendmsg passes
        // nothing on. After that they must not go out a second time with the rest of the bytes.
        if (!descriptorsSent) {
            std::memset(control, 0, sizeof control);
            header_.msg_control = control;
            header_.msg_controllen = CMSG_SPACE(sizeof(int) * descriptors.size());
            cmsghdr* entry = CMSG_FIRSTHDR(&header_);
            entry->cmsg_level = SOL_SOCKET;
            entry->cmsg_type = SCM_RIGHTS;
            entry->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
            std::memcpy(CMSG_DATA(entry), descriptors.data(), sizeof(int) * descriptors.size());
        }
        // MSG_NOSIGNAL makes a closed peer show up as EPIPE here instead of raising SIGPIPE, which
        // by default ends the process.
        const ssize_t written = ::sendmsg(socket.get(), &header_, MSG_NOSIGNAL);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
            descriptorsSent = true;
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (waitFor(socket.get(), POLLOUT, deadline)) continue;
            // Part of a message is out: the peer could never find the next one's start.
            if (sent > 0) isBroken.store(true);
            say("the peer took no more bytes before the deadline");
            return sent > 0 ? Outcome::broken : Outcome::timedOut;
        }
        // A peer that has gone is an ordinary end and is reported as closed; other errors mark the
        // channel broken.
        const bool peerGone = written < 0 && (errno == EPIPE || errno == ECONNRESET);
        say(peerGone ? "the peer closed the channel" : std::string("cannot send: ") + std::strerror(errno));
        if (!peerGone) isBroken.store(true);
        return peerGone ? Outcome::closed : Outcome::broken;
    }
    return Outcome::done;
}

// Loops because a stream may deliver fewer bytes than asked for. started says whether part of the
// message has already been read: before that, an end of stream or a timeout is closed or timedOut;
// after it, both are broken. A size of 0 returns done without touching the socket.
ControlChannel::Outcome ControlChannel::readExactly(std::uint8_t* out, std::size_t size, Deadline deadline,
                                                    Received& received, bool started) {
    std::size_t got = 0;
    while (got < size) {
        iovec part{out + got, size - got};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * maximumDescriptors)];
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        // MSG_CMSG_CLOEXEC marks arriving descriptors close-on-exec as they are received, leaving
        // no gap in which another thread's exec could inherit them.
        const ssize_t read = ::recvmsg(socket.get(), &header, MSG_CMSG_CLOEXEC);
        if (read > 0) {
            // The descriptors are already open in this process, so each goes into a UniqueFd
            // before any check can return; otherwise a refused message would leak them.
            for (cmsghdr* entry = CMSG_FIRSTHDR(&header); entry; entry = CMSG_NXTHDR(&header, entry)) {
                if (entry->cmsg_level != SOL_SOCKET || entry->cmsg_type != SCM_RIGHTS) continue;
                // The length includes the control header. Where CMSG_LEN(0) is 16, an entry of 24
                // bytes holds (24 - 16) / 4 = 2 descriptors.
                const std::size_t count = (entry->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (std::size_t i = 0; i < count; ++i) {
                    int fd;
                    std::memcpy(&fd, CMSG_DATA(entry) + i * sizeof(int), sizeof(int));
                    received.descriptors.emplace_back(fd);
                }
            }
            // The kernel sets this flag when control data did not fit the buffer and was cut off,
            // so the message is incomplete.
            if (header.msg_flags & MSG_CTRUNC) {
                received.problem = "a message with more descriptors than a message may carry";
                return Outcome::broken;
            }
            got += static_cast<std::size_t>(read);
            started = true;
            continue;
        }
        if (read == 0) {
            if (!started) return Outcome::closed;
            received.problem = "the peer closed the channel inside a message";
            return Outcome::broken;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (waitFor(socket.get(), POLLIN, deadline)) continue;
            if (!started) return Outcome::timedOut;
            received.problem = "the peer stopped inside a message";
            return Outcome::broken;
        }
        if (errno == ECONNRESET && !started) return Outcome::closed;
        received.problem = std::string("cannot receive: ") + std::strerror(errno);
        return Outcome::broken;
    }
    return Outcome::done;
}

ControlChannel::Received ControlChannel::receive(Deadline deadline) {
    Received received;
    if (!isOpen()) {
        received.outcome = isBroken.load() ? Outcome::broken : Outcome::closed;
        received.problem = "the channel is closed";
        return received;
    }
    // The single way out once reading has begun. It makes a broken outcome permanent for the
    // channel, and clearing the descriptors closes those that came with a message that is not
    // delivered.
    const auto finish = [&](Outcome outcome) {
        received.outcome = outcome;
        if (outcome == Outcome::broken) isBroken.store(true);
        if (outcome == Outcome::closed) received.problem = "the peer closed the channel";
        if (outcome == Outcome::timedOut) received.problem = "no message before the deadline";
        if (outcome != Outcome::done) received.descriptors.clear();
        return std::move(received);
    };

    std::uint8_t headerBytes[controlHeaderSize];
    Outcome outcome = readExactly(headerBytes, sizeof headerBytes, deadline, received, false);
    if (outcome != Outcome::done) return finish(outcome);
    const auto header = decodeControlHeader(headerBytes, received.problem);
    if (!header) return finish(Outcome::broken);
    received.message.type = header->type;
    // decodeControlHeader has already limited the size, so a peer cannot make this allocate more
    // than maximumControlPayload bytes.
    received.message.payload.resize(header->size);
    // started is true because the header has been read: a close or timeout from here on falls
    // inside a message.
    outcome = readExactly(received.message.payload.data(), header->size, deadline, received, true);
    if (outcome != Outcome::done) return finish(outcome);
    // Each recvmsg can bring up to the maximum, and header and payload take several calls, so the
    // total needs its own check.
    if (received.descriptors.size() > maximumDescriptors) {
        received.problem = "a message with more descriptors than a message may carry";
        return finish(Outcome::broken);
    }
    return finish(Outcome::done);
}

} // namespace platform::ipc
