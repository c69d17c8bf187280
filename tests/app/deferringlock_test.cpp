// DeferringLock: work asked for by a thread that must not wait runs exactly when it should.
#include "app/deferringlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using Orvanne::Mox::DeferringLock;

TEST(DeferringLock, WorkAskedForWhileHeldRunsOnceWhenTheHolderLetsGo) {
    int runs = 0;
    DeferringLock lock([&] { ++runs; });

    lock.runOrDefer(); // free: runs at once
    EXPECT_EQ(runs, 1);

    lock.lock();
    lock.runOrDefer();
    lock.runOrDefer();
    EXPECT_EQ(runs, 1); // left to the holder
    lock.unlock();
    EXPECT_EQ(runs, 2); // the two requests ran the work once

    lock.lock();
    lock.unlock();
    EXPECT_EQ(runs, 2); // nothing asked for, nothing run
}

TEST(DeferringLock, EveryRequestIsFollowedByARunAndRunsNeverOverlap) {
    // The work copies a counter that requesters raise; after everything, the last run must have
    // seen the last raise, and no two runs (nor a run and a holder) may overlap.
    std::atomic<int> raised{0};
    int seen = 0;
    int inside = 0;
    std::atomic<int> overlaps{0};
    DeferringLock lock([&] {
        if (++inside != 1) ++overlaps;
        seen = raised.load();
        --inside;
    });
    std::thread requester([&] {
        for (int i = 0; i < 20000; ++i) {
            raised.fetch_add(1);
            lock.runOrDefer();
        }
    });
    for (int i = 0; i < 20000; ++i) {
        std::lock_guard guard(lock);
        if (++inside != 1) ++overlaps;
        --inside;
    }
    requester.join();
    std::lock_guard guard(lock);
    EXPECT_EQ(seen, 20000);
    EXPECT_EQ(overlaps, 0);
}
