// NSRunLoop: the main run loop. It runs, on the main thread, the work handed to the main queue
// (dispatch.h) and the timers (nstimer.h) that are due.
//
// Something must run it. Tests and command-line programs run it directly:
//     NSRunLoop::mainRunLoop().runUntil([&] { return done; }, deadline);
// A GUI event loop drives it instead: it watches wakeUpFileDescriptor() (readable whenever work
// may be waiting), arms a timer for nextTimerFireDate(), and calls processPending() when either
// fires.
#pragma once

#include "platform/nstimer.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

// The main run loop runs in one mode only, in which timers of both modes fire.
enum class NSRunLoopMode { defaultMode, commonModes };
inline constexpr NSRunLoopMode NSDefaultRunLoopMode = NSRunLoopMode::defaultMode;
inline constexpr NSRunLoopMode NSRunLoopCommonModes = NSRunLoopMode::commonModes;

class NSRunLoop {
public:
    using Clock = std::chrono::steady_clock;

    // [any-thread] The main thread's run loop; it lives as long as the process.
    static NSRunLoop& mainRunLoop();

    NSRunLoop(const NSRunLoop&) = delete;
    NSRunLoop& operator=(const NSRunLoop&) = delete;

    // [any-thread] Schedules timer; the run loop holds it until it is invalidated. A null,
    // invalid or already scheduled timer is ignored.
    void addTimer(const std::shared_ptr<NSTimer>& timer, NSRunLoopMode mode);

    // [any-thread] Queues block to run on the main thread, after the blocks queued before it.
    // An empty block is ignored.
    void performBlock(std::function<void()> block);
    // [any-thread] How many queued blocks have not started yet.
    std::size_t pendingBlockCount() const;

    // [main-thread] Runs the blocks that were queued when it was called and the timers that are
    // due, without waiting. Returns how many blocks and timer firings ran. Off the main thread it
    // runs nothing, logs and returns 0.
    std::size_t processPending();

    // [main-thread] processPending; when that ran nothing, waits up to timeout for work or a
    // timer and runs what came. Returns how many blocks and timer firings ran.
    std::size_t runOnce(Clock::duration timeout = Clock::duration::zero());

    // [main-thread] Runs until done() answers true or deadline passes; answers done(). done is
    // asked before each round, so it may watch state that other threads change.
    bool runUntil(const std::function<bool()>& done, Clock::time_point deadline);
    // [main-thread] Runs until deadline.
    void runUntilDate(Clock::time_point deadline);

    // [any-thread] A file descriptor that is readable whenever blocks or timer changes may be
    // waiting; processPending makes it unreadable again. -1 when the system refused one (then
    // call processPending every few milliseconds).
    int wakeUpFileDescriptor() const { return wakeFd; }

    // [any-thread] When the earliest valid timer fires next; nothing when there is no timer.
    std::optional<Clock::time_point> nextTimerFireDate() const;

private:
    NSRunLoop();
    ~NSRunLoop() = delete; // never destroyed: other threads may hand it work while the process ends

    void wake();
    void drainWakeUps();
    std::size_t runBlocks();
    std::size_t fireTimers();
    void dropInvalidTimers();

    const int wakeFd;
    mutable std::mutex mutex;
    std::deque<std::function<void()>> blocks;
    std::vector<std::shared_ptr<NSTimer>> timers;

    friend class NSTimer;
};

} // namespace platform
