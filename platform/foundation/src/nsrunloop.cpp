#include "platform/nsrunloop.h"

#include "platform/mainthread.h"
#include "platform/nslog.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// A block or timer that throws must not take the main thread down: log it and go on.
template <class Work>
bool runGuarded(const char* what, Work&& work) {
    try {
        work();
        return true;
    } catch (const std::exception& exception) {
        NSLog("NSRunLoop: %s threw: %s", what, exception.what());
    } catch (...) {
        NSLog("NSRunLoop: %s threw", what);
    }
    return false;
}

constexpr auto pollingStep = std::chrono::milliseconds(10);

} // namespace

NSRunLoop& NSRunLoop::mainRunLoop() {
    static NSRunLoop* const loop = new NSRunLoop;
    return *loop;
}

NSRunLoop::NSRunLoop() : wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (wakeFd < 0) NSLog("NSRunLoop: no wake-up descriptor (errno %d): the main run loop polls", errno);
}

void NSRunLoop::wake() {
    if (wakeFd < 0) return;
    const std::uint64_t one = 1;
    // A full counter is still readable, which is all a wake-up needs.
    while (::write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void NSRunLoop::drainWakeUps() {
    if (wakeFd < 0) return;
    std::uint64_t count = 0;
    while (::read(wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

void NSRunLoop::addTimer(const std::shared_ptr<NSTimer>& timer, NSRunLoopMode) {
    if (!timer) return;
    {
        std::lock_guard timerLock(timer->mutex);
        if (!timer->isValid() || timer->scheduled) return;
        timer->scheduled = true;
    }
    {
        std::lock_guard lock(mutex);
        timer->fireDate = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timer->interval));
        timers.push_back(timer);
    }
    wake();
}

void NSRunLoop::performBlock(std::function<void()> block) {
    if (!block) return;
    {
        std::lock_guard lock(mutex);
        blocks.push_back(std::move(block));
    }
    wake();
}

std::size_t NSRunLoop::pendingBlockCount() const {
    std::lock_guard lock(mutex);
    return blocks.size();
}

std::size_t NSRunLoop::processPending() {
    if (!isMainThread()) {
        NSLog("NSRunLoop: the main run loop runs only on the main thread; nothing was run");
        return 0;
    }
    // Cleared first: whatever arrives from now on makes the descriptor readable again.
    drainWakeUps();
    std::size_t ran = runBlocks();
    dropInvalidTimers();
    ran += fireTimers();
    dropInvalidTimers();
    return ran;
}

std::size_t NSRunLoop::runBlocks() {
    std::size_t queued = 0;
    {
        std::lock_guard lock(mutex);
        queued = blocks.size();
    }
    // One at a time, so that a block that runs the loop itself (a nested run) finds the rest.
    std::size_t ran = 0;
    for (; ran < queued; ++ran) {
        std::function<void()> block;
        {
            std::lock_guard lock(mutex);
            if (blocks.empty()) break;
            block = std::move(blocks.front());
            blocks.pop_front();
        }
        runGuarded("a main-queue block", block);
    }
    return ran;
}

std::size_t NSRunLoop::fireTimers() {
    const auto now = Clock::now();
    std::vector<std::shared_ptr<NSTimer>> due;
    {
        std::lock_guard lock(mutex);
        for (const auto& timer : timers)
            if (timer->isValid() && timer->fireDate <= now) due.push_back(timer);
        std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a->fireDate < b->fireDate; });
    }
    std::size_t fired = 0;
    for (const auto& timer : due) {
        // An earlier timer's block may have invalidated this one.
        if (!timer->isValid()) continue;
        {
            // The next fire date is set before the block runs, so that a block that runs the loop
            // itself does not fire its own timer again. Fire times already past are skipped.
            std::lock_guard lock(mutex);
            if (timer->repeats) {
                const auto step =
                    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timer->interval));
                auto next = timer->fireDate + step;
                if (next <= now) next += step * ((now - next) / step + 1);
                timer->fireDate = next;
            } else {
                timer->fireDate = Clock::time_point::max();
            }
        }
        runGuarded("a timer block", [&] { timer->block(*timer); });
        ++fired;
        if (!timer->repeats) timer->invalidate();
    }
    return fired;
}

void NSRunLoop::dropInvalidTimers() {
    std::vector<std::shared_ptr<NSTimer>> dropped;
    {
        std::lock_guard lock(mutex);
        auto invalid = std::stable_partition(timers.begin(), timers.end(), [](const auto& t) { return t->isValid(); });
        dropped.assign(std::make_move_iterator(invalid), std::make_move_iterator(timers.end()));
        timers.erase(invalid, timers.end());
    }
    // Blocks are released outside every lock: they may own objects whose teardown uses timers.
    for (const auto& timer : dropped) {
        NSTimer::Block released;
        std::lock_guard timerLock(timer->mutex);
        released = std::move(timer->block);
    }
}

std::size_t NSRunLoop::runOnce(Clock::duration timeout) {
    if (!isMainThread()) {
        NSLog("NSRunLoop: the main run loop runs only on the main thread; nothing was run");
        return 0;
    }
    const std::size_t ran = processPending();
    if (ran > 0 || timeout <= Clock::duration::zero()) return ran;

    auto wait = timeout;
    if (const auto next = nextTimerFireDate()) wait = std::min(wait, std::max(*next - Clock::now(), Clock::duration::zero()));
    if (wakeFd >= 0) {
        // Rounded up, so that a timer due in a fraction of a millisecond is not polled for busily.
        const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        pollfd descriptor{wakeFd, POLLIN, 0};
        ::poll(&descriptor, 1, static_cast<int>(std::min<long long>(milliseconds, 60'000)));
    } else {
        std::this_thread::sleep_for(std::min<Clock::duration>(wait, pollingStep));
    }
    return processPending();
}

bool NSRunLoop::runUntil(const std::function<bool()>& done, Clock::time_point deadline) {
    if (!isMainThread()) {
        NSLog("NSRunLoop: the main run loop runs only on the main thread; nothing was run");
        return done && done();
    }
    for (;;) {
        if (done && done()) return true;
        const auto now = Clock::now();
        if (now >= deadline) return done && done();
        // Short rounds, so that a condition changed by another thread without waking the loop is
        // still seen soon.
        runOnce(std::min<Clock::duration>(deadline - now, pollingStep));
    }
}

void NSRunLoop::runUntilDate(Clock::time_point deadline) { runUntil(nullptr, deadline); }

std::optional<NSRunLoop::Clock::time_point> NSRunLoop::nextTimerFireDate() const {
    std::optional<Clock::time_point> earliest;
    std::lock_guard lock(mutex);
    for (const auto& timer : timers)
        if (timer->isValid() && (!earliest || timer->fireDate < *earliest)) earliest = timer->fireDate;
    return earliest;
}

} // namespace platform
