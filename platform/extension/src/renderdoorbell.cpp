/*
 * Passes numbered calls between two processes through a request word and a reply word, sleeping on
 * a futex while nothing changes. tryCall stores a new number and waits until the reply word holds
 * it; waitForCall picks that number up and answer stores it back. The data itself is written
 * before the matching store.
 */
#include "renderdoorbell.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace platform::ipc {

// ---- Render thread: the futex calls are the only system calls here ---------------------------

void wakeWaiter(std::atomic<std::uint32_t>& word) {
    // Not FUTEX_PRIVATE_FLAG: the waiter is in another process.
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

bool waitWhileEqual(std::atomic<std::uint32_t>& word, std::uint32_t seen, Deadline deadline) {
    // steady_clock is CLOCK_MONOTONIC, which FUTEX_WAIT_BITSET takes as an absolute time.
    const auto sinceEpoch = deadline.time_since_epoch();
    // The timespec wants whole seconds and a rest below one second: 5.25 s becomes 5 and
    // 250,000,000 ns.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    timespec until{};
    until.tv_sec = static_cast<time_t>(seconds.count());
    until.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count());
    const long result = ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_BITSET, seen, &until,
                                  nullptr, FUTEX_BITSET_MATCH_ANY);
    // Only a timeout gives false. A word that had already changed (EAGAIN) or a signal (EINTR)
    // gives true, so callers must load the word again.
    return !(result != 0 && errno == ETIMEDOUT);
}

RenderDoorbellCaller::Answer RenderDoorbellCaller::tryCall(Deadline deadline, const std::atomic<bool>* abandon) {
    const auto abandoned = [abandon] { return abandon && abandon->load(std::memory_order_acquire); };
    if (!isIdle()) {
        // Still on an earlier call: the extension may be reading the inputs; give it time to end.
        if (abandoned() || !waitWhileEqual(words.reply, words.reply.load(std::memory_order_acquire), deadline) ||
            !isIdle())
            return Answer::busy;
    }
    // Numbers are compared only for equality, so wrapping from 4294967295 to 0 does no harm.
    const std::uint32_t call = lastCall + 1;
    lastCall = call;
    // The release store makes the inputs visible to the side that acquires this number; it must
    // come before the wake.
    words.request.store(call, std::memory_order_release);
    wakeWaiter(words.request);
    for (;;) {
        const std::uint32_t reply = words.reply.load(std::memory_order_acquire);
        if (reply == call) return Answer::answered;
        if (abandoned()) return Answer::timedOut;
        // Looks once more after a timeout, so an answer landing right at the deadline still counts
        // on the next pass.
        if (!waitWhileEqual(words.reply, reply, deadline) && words.reply.load(std::memory_order_acquire) != call)
            return Answer::timedOut;
    }
}

std::optional<std::uint32_t> RenderDoorbellServer::waitForCall(Deadline deadline) {
    const std::uint32_t request = words.request.load(std::memory_order_acquire);
    // A call already rung is taken without sleeping.
    if (request == lastSeen) waitWhileEqual(words.request, request, deadline);
    const std::uint32_t now = words.request.load(std::memory_order_acquire);
    if (now == lastSeen) return std::nullopt;
    lastSeen = now;
    return now;
}

void RenderDoorbellServer::answer(std::uint32_t call) {
    words.reply.store(call, std::memory_order_release);
    wakeWaiter(words.reply);
}

} // namespace platform::ipc
