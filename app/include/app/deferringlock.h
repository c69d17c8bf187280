// DeferringLock: mutual exclusion for state that a thread which must never wait also changes.
//
// Threads that may wait take it with lock() and unlock(), as any lock (std::unique_lock works).
// A thread that must not wait (a MIDI delivery thread) calls runOrDefer(): when the lock is free
// it takes it and runs the deferred work itself; when it is held, it leaves the work to the
// holder and returns at once. unlock() runs work left meanwhile before it returns, under the
// lock again. No request is lost, and requests that pile up while the lock is held run the work
// once.
//
// Why not std::mutex::try_lock: it may fail although the lock is free, and a failed try orders
// nothing, so a request could be left for a holder that has already gone. Here the lock is one
// atomic flag, and "leave it to the holder" is proved by the flag's exchange: the holder's
// release comes after it in the flag's order, and its check of the request comes after that.
#pragma once

#include <atomic>
#include <functional>

namespace Orvanne::Mox {

class DeferringLock {
public:
    // work: what runOrDefer asks for; runs with the lock held. [any-thread]
    explicit DeferringLock(std::function<void()> work);
    DeferringLock(const DeferringLock&) = delete;
    DeferringLock& operator=(const DeferringLock&) = delete;

    // [any-thread, not where waiting is forbidden] Waits until the lock is free and takes it.
    void lock();
    // [any-thread, by the holder] Lets go, then runs the work left meanwhile (taking the lock
    // again only if it is free; otherwise its new holder runs it).
    void unlock();
    // [any-thread; never waits] Runs the work now, or leaves it to the holder.
    void runOrDefer();

private:
    bool tryLock();
    void release();
    void runDeferred();

    std::function<void()> work;
    std::atomic<bool> held{false};
    std::atomic<bool> requested{false};
};

} // namespace Orvanne::Mox
