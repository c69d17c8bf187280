// The ring's index arithmetic, as a table: no threads, no storage.
#include "hosting/ringpositions.h"

#include <gtest/gtest.h>

using Orvanne::int32;
using Orvanne::Mox::RingPositions;

TEST(RingPositions, WrapEmptyFullAndPendingForEveryCase) {
    const struct Case {
        int32 slots, read, write;
        int32 next; // next(write)
        bool empty, full;
        int32 pending;
    } cases[] = {
        // slots read write  next  empty  full   pending
        {4, 0, 0, 1, true, false, 0},
        {4, 0, 1, 2, false, false, 1},
        {4, 0, 2, 3, false, false, 2},
        {4, 0, 3, 0, false, true, 3},  // one slot stays empty: 3 of 4 is full
        {4, 1, 0, 1, false, true, 3},  // write wrapped, sits just behind read
        {4, 2, 1, 2, false, true, 3},
        {4, 3, 1, 2, false, false, 2}, // pending across the wrap: slots 3 and 0
        {4, 3, 3, 0, true, false, 0},  // empty at the last slot; next wraps
        {4, 2, 0, 1, false, false, 2},
        {2, 0, 1, 0, false, true, 1},
        {2, 1, 1, 0, true, false, 0},
        {1, 0, 0, 0, true, true, 0},   // a single slot can never hold anything
        {0, 0, 0, 0, true, true, 0},   // no storage: always empty, always full
        {1000, 999, 999, 0, true, false, 0},
        {1000, 0, 999, 0, false, true, 999},
        {1000, 500, 499, 500, false, true, 999},
    };
    for (const Case& c : cases) {
        const RingPositions positions(c.slots);
        SCOPED_TRACE(testing::Message() << "slots " << c.slots << " read " << c.read << " write " << c.write);
        EXPECT_EQ(positions.next(c.write), c.next);
        EXPECT_EQ(positions.isEmpty(c.read, c.write), c.empty);
        EXPECT_EQ(positions.isFull(c.read, c.write), c.full);
        EXPECT_EQ(positions.pendingCount(c.read, c.write), c.pending);
    }
}

TEST(RingPositions, CapacityIsOneLessThanTheSlots) {
    EXPECT_EQ(RingPositions(1000).capacity(), 999);
    EXPECT_EQ(RingPositions(1).capacity(), 0);
    EXPECT_EQ(RingPositions(0).capacity(), 0);
    EXPECT_EQ(RingPositions(-4).slotCount(), 0);
    EXPECT_EQ(RingPositions(-4).capacity(), 0);
}
