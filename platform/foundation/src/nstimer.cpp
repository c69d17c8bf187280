/*
 * Creates timers and ends them; firing happens in the run loop, which also releases the block of a
 * timer it holds once that timer is invalid.
 */
#include "platform/nstimer.h"

#include "platform/nsrunloop.h"

#include <algorithm>
#include <cmath>

namespace platform {

std::shared_ptr<NSTimer> NSTimer::timerWithTimeInterval(double interval, bool repeats, Block block) {
    if (!block) return nullptr;
    return std::make_shared<NSTimer>(interval, repeats, std::move(block), Passkey{});
}

// std::max would hand back a NaN, since comparing with it is false, hence the separate test.
NSTimer::NSTimer(double seconds, bool repeating, Block action, Passkey)
    : interval(std::isnan(seconds) ? minimumInterval : std::max(seconds, minimumInterval)),
      repeats(repeating),
      block(std::move(action)) {}

void NSTimer::invalidate() {
    if (!valid.exchange(false, std::memory_order_acq_rel)) return;
    // Declared before the lock, so the block is destroyed after the mutex is released.
    Block released;
    bool wasScheduled = false;
    {
        std::lock_guard lock(mutex);
        wasScheduled = scheduled;
        // Nothing can be calling the block of a timer that was never scheduled.
        if (!wasScheduled) released = std::move(block);
    }
    if (wasScheduled) NSRunLoop::mainRunLoop().wake();
}

} // namespace platform
