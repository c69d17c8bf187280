// NSTimer: a timer whose block the main run loop calls, held by std::shared_ptr.
//
//     timer = NSTimer::timerWithTimeInterval(1.0 / 60, true, [weak](NSTimer&) { ... });
//     NSRunLoop::mainRunLoop().addTimer(timer, NSRunLoopCommonModes);
//     ...
//     timer->invalidate();
//
// A timer fires only on the main thread, while the main run loop runs (NSRunLoop). A repeating
// timer keeps its rhythm: it fires at the times scheduling + n × interval, and fire times missed
// while the loop was busy are skipped rather than made up.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

class NSRunLoop;

class NSTimer {
    struct Passkey {};

public:
    using Block = std::function<void(NSTimer& timer)>;

    // Shorter intervals are raised to this many seconds.
    static constexpr double minimumInterval = 0.0001;

    // [any-thread] A timer that is not scheduled yet: give it to NSRunLoop::addTimer. It fires
    // interval seconds after being scheduled and, when it repeats, every interval seconds after
    // that; a timer that does not repeat is invalidated once it has fired. Null for an empty
    // block.
    static std::shared_ptr<NSTimer> timerWithTimeInterval(double interval, bool repeats, Block block);

    NSTimer(double interval, bool repeats, Block block, Passkey);
    NSTimer(const NSTimer&) = delete;
    NSTimer& operator=(const NSTimer&) = delete;

    // [any-thread] Stops the timer for good. After invalidate returns the timer does not start
    // another firing (a firing that the main thread has already begun finishes). The run loop
    // then lets go of the timer and of its block, on the main thread.
    void invalidate();
    // [any-thread]
    bool isValid() const { return valid.load(std::memory_order_acquire); }
    // Seconds between firings.
    double timeInterval() const { return interval; }

private:
    friend class NSRunLoop;

    const double interval;
    const bool repeats;
    std::atomic<bool> valid{true};
    std::mutex mutex;       // guards scheduled, and releasing block of a timer never scheduled
    bool scheduled = false; // once true, block is called and released only on the main thread
    Block block;
    std::chrono::steady_clock::time_point fireDate; // guarded by the run loop
};

} // namespace platform
