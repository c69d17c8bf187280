// The hook that the real-time tests rely on must itself see allocations and locks.
#include "rtcheck/allocationhook.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace {
// Where the allocations escape to: an optimising build may otherwise remove an allocation that
// nothing reads.
void* volatile escaped = nullptr;
} // namespace

TEST(AllocationHook, CountsNewMallocAndLocksOnlyWhileArmed) {
    std::mutex mutex;
    {
        Orvanne::AllocationHook hook;
        EXPECT_EQ(hook.allocations(), 0u);
        auto owned = std::make_unique<int>(5);
        escaped = owned.get();
        void* raw = std::malloc(16);
        escaped = raw;
        std::free(raw);
        { std::lock_guard<std::mutex> guard(mutex); }
        EXPECT_GE(hook.allocations(), 2u);
        EXPECT_EQ(hook.locks(), 1u);
    }
    Orvanne::AllocationHook quiet;
    EXPECT_EQ(quiet.allocations(), 0u);
    EXPECT_EQ(quiet.locks(), 0u);
}
