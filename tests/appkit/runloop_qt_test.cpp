// The platform's main run loop inside Qt's event loop: main-queue work handed over from other
// threads, repeating timers and timers added later run while only Qt's loop runs.
#include "platform/dispatch.h"
#include "platform/mainthread.h"
#include "platform/nsapplication.h"
#include "platform/nsrunloop.h"
#include "platform/nstimer.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace platform;

namespace {

TEST(RunLoopInQtsEventLoop, MainQueueWorkAndTimersRunWhileQtsLoopRuns) {
    NSApplication::shared();
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] { loop.exit(1); });
    guard.start(10'000);

    // Work from another thread, which waits for it (dispatch_sync), and work queued after it.
    std::atomic<bool> ranOnMain{false};
    std::atomic<int> asyncRuns{0};
    std::thread worker([&] {
        dispatch_sync(dispatch_get_main_queue(), [&] { ranOnMain = isMainThread(); });
        for (int i = 0; i < 3; ++i) dispatch_async(dispatch_get_main_queue(), [&] { ++asyncRuns; });
    });

    // A 1/60 s timer, and a one-shot timer added from within it.
    int ticks = 0;
    bool oneShotFired = false;
    auto oneShot = NSTimer::timerWithTimeInterval(0.02, false, [&](NSTimer&) { oneShotFired = true; });
    auto ticker = NSTimer::timerWithTimeInterval(1.0 / 60, true, [&](NSTimer& timer) {
        if (++ticks == 3) NSRunLoop::mainRunLoop().addTimer(oneShot, NSRunLoopCommonModes);
        if (ticks >= 10 && oneShotFired && asyncRuns == 3) {
            timer.invalidate();
            loop.exit(0);
        }
    });
    NSRunLoop::mainRunLoop().addTimer(ticker, NSRunLoopCommonModes);

    EXPECT_EQ(loop.exec(), 0) << "ticks " << ticks << ", one-shot " << oneShotFired << ", async " << asyncRuns;
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_FALSE(oneShot->isValid());
    EXPECT_GE(ticks, 10);
}

TEST(RunLoopInQtsEventLoop, WorkQueuedBeforeTheApplicationExistedRunsOnceQtsLoopRuns) {
    bool ran = false;
    dispatch_async(dispatch_get_main_queue(), [&] { ran = true; });
    NSApplication::shared();
    QEventLoop loop;
    QTimer::singleShot(200, &loop, [&] { loop.quit(); });
    dispatch_async(dispatch_get_main_queue(), [&] {
        if (ran) loop.quit();
    });
    loop.exec();
    EXPECT_TRUE(ran);
}

} // namespace
