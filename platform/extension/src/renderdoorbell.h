// The render call's doorbell: two words in shared memory (sharedmemory.h), one each way, that the
// host's render thread and the extension's render thread ring and wait on (futex). A call is one
// ring and one wait on each side; nothing else crosses the boundary on the render thread.
//
//     host render thread                     extension render thread
//     (inputs written to shared memory)
//     caller.tryCall(deadline)  ──ring──▶     server.waitForCall(...) answers the call's number
//                                             (outputs written to shared memory)
//                               ◀──ring──     server.answer(number)
//     answered: outputs are read
//
// A call not answered by its deadline is `timedOut`; until the extension answers it, later calls
// ring nothing and answer `busy`, so the host never writes inputs the extension may still be
// reading. A late answer of an earlier call is never taken for the answer of a later one.
//
// Thread rule: each side's object belongs to that side's render thread; tryCall and answer never
// allocate, lock or make a system call other than the futex wake and the bounded futex wait.
#pragma once

#include "controlchannel.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace platform::ipc {

// Lives in shared memory; both processes map it. Zero-filled memory is its starting state.
struct RenderDoorbellWords {
    alignas(64) std::atomic<std::uint32_t> request{0};
    alignas(64) std::atomic<std::uint32_t> reply{0};
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free && sizeof(std::atomic<std::uint32_t>) == 4,
              "a futex word is a plain 32-bit word");

class RenderDoorbellCaller {
public:
    enum class Answer { answered, timedOut, busy };

    explicit RenderDoorbellCaller(RenderDoorbellWords& words) : words(words), lastCall(words.request.load()) {}

    // Rings for a call and waits for its answer until deadline, or until abandon (when given) is
    // set and the reply word woken (the process is gone: nobody will answer). [render-thread]
    Answer tryCall(Deadline deadline, const std::atomic<bool>* abandon = nullptr);
    // Whether the last call was answered (a new call may be rung). [render-thread]
    bool isIdle() const { return words.reply.load(std::memory_order_acquire) == lastCall; }
    // The number of the last call rung. [render-thread]
    std::uint32_t lastCallNumber() const { return lastCall; }

private:
    RenderDoorbellWords& words;
    std::uint32_t lastCall;
};

class RenderDoorbellServer {
public:
    // Starts after the last call answered: a call rung before the server was made is still seen.
    explicit RenderDoorbellServer(RenderDoorbellWords& words) : words(words), lastSeen(words.reply.load()) {}

    // The number of the next call rung, once it is; nothing when deadline passed first or the
    // thread was woken without a call (wakeWaiter on the request word: a thread that stops looks
    // around). [render-thread of the extension]
    std::optional<std::uint32_t> waitForCall(Deadline deadline);
    // Answers call (the number waitForCall gave) and wakes the caller. [render-thread of the extension]
    void answer(std::uint32_t call);

private:
    RenderDoorbellWords& words;
    std::uint32_t lastSeen;
};

// The futex primitives, shared between processes. [any-thread]
// Wakes one thread waiting on word.
void wakeWaiter(std::atomic<std::uint32_t>& word);
// Waits while word holds seen, until deadline; false when the deadline passed (a spurious or
// early wake-up answers true: the caller looks at the word again).
bool waitWhileEqual(std::atomic<std::uint32_t>& word, std::uint32_t seen, Deadline deadline);

} // namespace platform::ipc
