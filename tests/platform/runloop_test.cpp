// The main thread, the main run loop, timers and dispatch queues. GoogleTest runs the tests on
// the process's first thread, so the tests run the main run loop themselves.
#include "platform/dispatch.h"
#include "platform/mainthread.h"
#include "platform/nsrunloop.h"
#include "platform/nstimer.h"
#include "logcapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <poll.h>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Queues blocks and timers, often from helper threads, and then drives the main run loop by hand
// on the test's own thread. Nothing queued for the main thread runs until a test calls
// processPending, runUntil or runUntilDate, so the tests can look at the state before and after. A
// helper thread waiting in dispatch_sync must be joined after the loop has run, not before, or
// both threads wait for each other. The loop is shared by the whole process, so work left over
// from one test would show up in the next.
NSRunLoop& mainLoop() { return NSRunLoop::mainRunLoop(); }

// Deadlines only bound a broken test; passing tests end as soon as their condition holds.
NSRunLoop::Clock::time_point soon() { return NSRunLoop::Clock::now() + 10s; }

// A timeout of 0 makes poll answer at once. Its result is the number of descriptors with an event,
// so 1 means ready, while 0 (nothing) and -1 (failure) both count as not readable.
bool isReadable(int descriptor) {
    pollfd entry{descriptor, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
}

// Several tests expect exact numbers of pending or processed blocks, which leftovers in the shared
// loop would change.
class RunLoopTest : public ::testing::Test {
protected:
    // Starts every test with nothing queued from an earlier one.
    void SetUp() override { mainLoop().processPending(); }
};

} // namespace

TEST_F(RunLoopTest, TheFirstThreadIsTheMainThread) {
    EXPECT_EQ(isMainThread(), true);
    EXPECT_EQ(pthread_main_np(), 1);
    std::thread([] {
        EXPECT_EQ(isMainThread(), false);
        EXPECT_EQ(pthread_main_np(), 0);
    }).join();
}

TEST_F(RunLoopTest, SynchronousHandOverFromAnotherThreadWaitsForTheMainThread) {
    std::atomic<bool> returned = false;
    std::thread caller([&] {
        // Gives 7 just when the block ran on the main thread; -1 would expose it running on the
        // caller's.
        const int result = dispatch_sync(dispatch_get_main_queue(), [] { return isMainThread() ? 7 : -1; });
        EXPECT_EQ(result, 7);
        returned = true;
    });
    // Nobody runs the loop yet, so the caller must still be waiting.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(returned.load(), false);
    EXPECT_EQ(mainLoop().runUntil([&] { return returned.load(); }, soon()), true);
    // Joining before the loop has run would deadlock, since the caller waits for this thread to
    // run its block.
    caller.join();
}

TEST_F(RunLoopTest, SynchronousHandOverOnTheMainThreadRunsAtOnce) {
    // No loop is running: waiting for the main queue here would never end.
    EXPECT_EQ(dispatch_sync(dispatch_get_main_queue(), [] { return 5; }), 5);

    // Also from inside main-queue work.
    int inner = 0;
    // The inner call happens while the loop is busy with the outer block. Were it queued instead
    // of run directly, the outer block would wait for work that cannot start before it ends.
    dispatch_async(dispatch_get_main_queue(), [&] {
        dispatch_sync(dispatch_get_main_queue(), std::function<void()>([&] { inner = 1; }));
    });
    mainLoop().runUntil([&] { return inner == 1; }, soon());
    EXPECT_EQ(inner, 1);
}

TEST_F(RunLoopTest, SynchronousWorkThatThrowsThrowsInTheCaller) {
    std::promise<std::string> caught;
    std::thread caller([&] {
        try {
            dispatch_sync(dispatch_get_main_queue(), [] { throw std::runtime_error("refused"); });
            // Without this a missing exception would leave the promise unset and get() below would
            // block; now it shows up as a wrong text.
            caught.set_value("nothing");
        } catch (const std::runtime_error& error) {
            caught.set_value(error.what());
        }
    });
    auto result = caught.get_future();
    // Polls with a zero wait because blocking on the future here would keep the main thread from
    // running the very block that fulfils it.
    mainLoop().runUntil([&] { return result.wait_for(0s) == std::future_status::ready; }, soon());
    caller.join();
    EXPECT_EQ(result.get(), "refused");
}

TEST_F(RunLoopTest, AsynchronousWorkRunsInOrderOnTheMainThreadWhenTheLoopRuns) {
    std::vector<int> order;
    std::atomic<bool> allMain = true;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i)
            dispatch_async(dispatch_get_main_queue(), [&, i] {
                if (!isMainThread()) allMain = false;
                order.push_back(i);
            });
    });
    // Once the poster has ended, all 100 blocks are queued and none has run. From here on the
    // blocks and the checks share this thread, so the plain vector needs no lock.
    poster.join();
    EXPECT_EQ(order.size(), 0u);
    EXPECT_EQ(mainLoop().pendingBlockCount(), 100u);
    mainLoop().runUntil([&] { return order.size() == 100; }, soon());
    EXPECT_EQ(mainLoop().pendingBlockCount(), 0u);
    std::vector<int> expected(100);
    for (int i = 0; i < 100; ++i) expected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(order, expected);
    EXPECT_EQ(allMain.load(), true);
}

TEST_F(RunLoopTest, RepeatingTimerFiresUntilInvalidatedAndThenLetsGoOfItsBlock) {
    auto owned = std::make_shared<int>(0); // stands for an object the timer's block keeps alive
    int fired = 0;
    // The block gets the timer as its argument and so need not capture it; a captured shared
    // pointer would make timer and block keep each other alive.
    auto timer = NSTimer::timerWithTimeInterval(0.002, true, [&fired, owned](NSTimer& self) {
        EXPECT_EQ(isMainThread(), true);
        if (++fired == 3) self.invalidate();
    });
    ASSERT_NE(timer, nullptr);
    mainLoop().addTimer(timer, NSRunLoopCommonModes);
    EXPECT_EQ(mainLoop().runUntil([&] { return fired == 3; }, soon()), true);
    EXPECT_EQ(timer->isValid(), false);

    // At 2 ms apart about fifteen more firings would fit into this wait.
    mainLoop().runUntilDate(NSRunLoop::Clock::now() + 30ms);
    EXPECT_EQ(fired, 3);
    // The test still holds the timer, so a count of 1 shows that invalidating released the block
    // itself, along with its copy of the pointer.
    EXPECT_EQ(owned.use_count(), 1);
    EXPECT_EQ(mainLoop().nextTimerFireDate(), std::nullopt);

    mainLoop().addTimer(timer, NSRunLoopCommonModes); // an invalid timer is not scheduled again
    mainLoop().runUntilDate(NSRunLoop::Clock::now() + 10ms);
    EXPECT_EQ(fired, 3);
}

TEST_F(RunLoopTest, TimerInvalidatedFromAnotherThreadStops) {
    std::atomic<int> fired = 0;
    auto timer = NSTimer::timerWithTimeInterval(0.001, true, [&](NSTimer&) { ++fired; });
    std::thread([&] { mainLoop().addTimer(timer, NSRunLoopCommonModes); }).join();
    mainLoop().runUntil([&] { return fired >= 2; }, soon());
    std::thread([&] { timer->invalidate(); }).join();
    // Firing happens on this thread, which has just been waiting in join, so the count cannot move
    // between the invalidation and this read.
    const int atInvalidation = fired;
    mainLoop().runUntilDate(NSRunLoop::Clock::now() + 20ms);
    EXPECT_EQ(fired.load(), atInvalidation);
}

TEST_F(RunLoopTest, TimersFireOnlyWhileTheLoopRunsAndSkipMissedFirings) {
    int fired = 0;
    auto timer = NSTimer::timerWithTimeInterval(0.001, true, [&](NSTimer&) { ++fired; });
    mainLoop().addTimer(timer, NSRunLoopCommonModes);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(fired, 0);
    // About thirty firing times have passed: they are not made up.
    EXPECT_EQ(mainLoop().processPending(), 1u);
    EXPECT_EQ(fired, 1);
    // The block refers to the local counter while the main loop outlives the test, so a repeating
    // timer has to be stopped before returning.
    timer->invalidate();
    mainLoop().processPending();
}

TEST_F(RunLoopTest, OneShotTimerFiresOnce) {
    int fired = 0;
    auto timer = NSTimer::timerWithTimeInterval(0.001, false, [&](NSTimer&) { ++fired; });
    mainLoop().addTimer(timer, NSDefaultRunLoopMode);
    mainLoop().runUntil([&] { return fired == 1; }, soon());
    // Leaves time for about twenty further firings, had the timer repeated.
    mainLoop().runUntilDate(NSRunLoop::Clock::now() + 20ms);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(timer->isValid(), false);
    // Without a block no timer is made, and adding a null timer must simply return.
    EXPECT_EQ(NSTimer::timerWithTimeInterval(1, true, nullptr), nullptr);
    mainLoop().addTimer(nullptr, NSRunLoopCommonModes);
}

TEST_F(RunLoopTest, ATimerBlockThatRunsTheLoopDoesNotFireItselfAgain) {
    for (const bool repeats : {true, false}) {
        SCOPED_TRACE(repeats ? "repeating" : "one-shot");
        int fired = 0;
        // -1 means the nested run never happened, 0 that it fired nothing, and 1 that the timer
        // fired inside its own block.
        int firedInNestedRun = -1;
        // Long enough that the nested run cannot be due for the next firing.
        auto timer = NSTimer::timerWithTimeInterval(0.1, repeats, [&](NSTimer&) {
            // Nests on the first firing only. If the timer did fire again inside, the count would
            // be 2 and the recursion would stop there.
            if (++fired == 1) {
                mainLoop().processPending();
                firedInNestedRun = fired - 1;
            }
        });
        mainLoop().addTimer(timer, NSRunLoopCommonModes);
        mainLoop().runUntil([&] { return fired >= 1; }, soon());
        EXPECT_EQ(firedInNestedRun, 0);
        timer->invalidate();
        mainLoop().processPending();
    }
}

TEST_F(RunLoopTest, GuiLoopIsWokenByWorkAndTimers) {
    const int wakeUp = mainLoop().wakeUpFileDescriptor();
    ASSERT_GE(wakeUp, 0);
    EXPECT_EQ(isReadable(wakeUp), false);

    bool ran = false;
    std::thread([&] { dispatch_async(dispatch_get_main_queue(), [&] { ran = true; }); }).join();
    // Queued work makes the descriptor readable, which is how a foreign event loop learns that it
    // should call processPending. Processing makes it unreadable again.
    EXPECT_EQ(isReadable(wakeUp), true);
    EXPECT_EQ(mainLoop().processPending(), 1u);
    EXPECT_EQ(ran, true);
    EXPECT_EQ(isReadable(wakeUp), false);

    EXPECT_EQ(mainLoop().nextTimerFireDate(), std::nullopt);
    const auto before = NSRunLoop::Clock::now();
    auto timer = NSTimer::timerWithTimeInterval(60, true, [](NSTimer&) {});
    mainLoop().addTimer(timer, NSRunLoopCommonModes);
    // The timer is a minute away, yet the descriptor is readable at once, so that the outer loop
    // can ask for the new fire date and shorten its wait.
    EXPECT_EQ(isReadable(wakeUp), true);
    const auto next = mainLoop().nextTimerFireDate();
    ASSERT_NE(next, std::nullopt);
    // The timer was scheduled between the two clock readings, so its date must lie between each of
    // them plus 60 seconds. This holds however slow the machine is.
    EXPECT_GE(*next, before + 60s);
    EXPECT_LE(*next, NSRunLoop::Clock::now() + 60s);
    timer->invalidate();
    mainLoop().processPending();
    EXPECT_EQ(mainLoop().nextTimerFireDate(), std::nullopt);
}

TEST_F(RunLoopTest, WorkThatThrowsIsLoggedAndTheLoopGoesOn) {
    platformtest::LogCapture log;
    bool after = false;
    dispatch_async(dispatch_get_main_queue(), [] { throw std::runtime_error("broken block"); });
    dispatch_async(dispatch_get_main_queue(), [&] { after = true; });
    // The throwing block counts as processed like the other one.
    EXPECT_EQ(mainLoop().processPending(), 2u);
    EXPECT_EQ(after, true);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].find("broken block"), std::string::npos);
}

TEST_F(RunLoopTest, TheLoopDoesNotRunOffTheMainThread) {
    platformtest::LogCapture log;
    bool ran = false;
    dispatch_async(dispatch_get_main_queue(), [&] { ran = true; });
    std::thread([&] {
        // Off the main thread both calls give up, with 0 and false, and log one line each. The
        // block stays queued until the main thread runs it below.
        EXPECT_EQ(mainLoop().processPending(), 0u);
        EXPECT_EQ(mainLoop().runUntil([] { return false; }, NSRunLoop::Clock::now() + 1s), false);
    }).join();
    EXPECT_EQ(ran, false);
    EXPECT_EQ(log.messages().size(), 2u);
    mainLoop().processPending();
    EXPECT_EQ(ran, true);
}

TEST(DispatchTest, GlobalQueueRunsWorkConcurrentlyOffTheMainThread) {
    // The first piece of work waits for the second: on a single thread this would never end.
    std::promise<void> secondRan;
    std::promise<bool> firstResult;
    const auto queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    dispatch_async(queue, [&] {
        // The limit turns a queue that runs its work one after another into a failed test after
        // ten seconds instead of a hang.
        const bool finished = secondRan.get_future().wait_for(10s) == std::future_status::ready;
        firstResult.set_value(finished && !isMainThread());
    });
    dispatch_async(queue, [&] { secondRan.set_value(); });
    EXPECT_EQ(firstResult.get_future().get(), true);

    // Synchronous work on the global queue runs on the caller's thread.
    EXPECT_EQ(dispatch_sync(queue, [] { return isMainThread(); }), true);
}

TEST(DispatchTest, MissingQueueOrWorkIsRefusedWithALogLine) {
    platformtest::LogCapture log;
    dispatch_async(nullptr, [] {});
    dispatch_sync(dispatch_get_main_queue(), std::function<void()>());
    // The work does not run, so the result is int's zero value rather than 3. Together with the
    // two calls before it that makes three log lines.
    EXPECT_EQ(dispatch_sync(nullptr, [] { return 3; }), 0);
    EXPECT_EQ(log.messages().size(), 3u);
}
