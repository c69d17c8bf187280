#include "app/deferringlock.h"

#include <utility>

namespace Orvanne::Mox {

DeferringLock::DeferringLock(std::function<void()> work) : work(std::move(work)) {}

bool DeferringLock::tryLock() { return !held.exchange(true, std::memory_order_seq_cst); }

void DeferringLock::lock() {
    while (!tryLock()) held.wait(true, std::memory_order_relaxed);
}

void DeferringLock::release() {
    held.store(false, std::memory_order_seq_cst);
    held.notify_one();
}

void DeferringLock::unlock() {
    release();
    runDeferred();
}

void DeferringLock::runOrDefer() {
    requested.store(true, std::memory_order_seq_cst);
    runDeferred();
}

void DeferringLock::runDeferred() {
    // Whoever sees the request and gets the flag runs the work; a thread that finds the flag
    // taken leaves it, because the taker's release and its next look at the request follow.
    while (requested.load(std::memory_order_seq_cst)) {
        if (!tryLock()) return;
        if (requested.exchange(false, std::memory_order_seq_cst) && work) work();
        release();
    }
}

} // namespace Orvanne::Mox
