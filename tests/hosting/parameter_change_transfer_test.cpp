// The parameter change ring on one thread: capacity, loss when full, moving changes into and out
// of parameter change sets, capacity changes, and the real-time guarantee.
#include "hosting/parameterchangetransfer.h"
#include "rtcheck/allocationhook.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace {

using Change = std::tuple<ParameterId, double, int32>;

// Takes until the ring answers false, so the ring is empty afterwards. Tests use it both to
// compare the content in order and to move the read index on. It ends only because nothing
// publishes while it runs.
std::vector<Change> drain(ParameterChangeTransfer& ring) {
    std::vector<Change> taken;
    ParameterId id = 0;
    double value = 0;
    int32 offset = 0;
    while (ring.getNextChange(id, value, offset)) taken.emplace_back(id, value, offset);
    return taken;
}

using Points = std::vector<std::pair<int32, double>>;

// A null queue gives an empty list, because the loop condition tests the pointer before it asks
// for the point count. A missing queue then shows up as a failed comparison instead of a crash.
Points pointsOf(IParamValueQueue* queue) {
    Points points;
    for (int32 i = 0; queue && i < queue->getPointCount(); ++i) {
        int32 offset = 0;
        double value = 0;
        queue->getPoint(i, offset, value);
        points.emplace_back(offset, value);
    }
    return points;
}

} // namespace

TEST(ParameterChangeTransfer, TwoParametersGiveFourSlotsThatHoldThreeChanges) {
    // The ring makes two slots for each parameter and keeps one of them empty to tell full from
    // empty, so 2 parameters give 4 slots and room for 3 changes.
    ParameterChangeTransfer ring(2);
    EXPECT_EQ(ring.slotCount(), 4);
    EXPECT_EQ(ring.tryAddChange(1, 0.1, 10), true);
    EXPECT_EQ(ring.tryAddChange(2, 0.2, 20), true);
    // addChange gives no answer, so only the later drain shows whether a change got in: 3 takes
    // the last free place, 5 finds none.
    ring.addChange(3, 0.3, 30);
    EXPECT_EQ(ring.tryAddChange(4, 0.4, 40), false);
    ring.addChange(5, 0.5, 50); // lost as well

    EXPECT_EQ(drain(ring), (std::vector<Change>{{1, 0.1, 10}, {2, 0.2, 20}, {3, 0.3, 30}}));
    // These start values match no change added above, so a failing getNextChange that still wrote
    // to its outputs would be seen.
    ParameterId id = 77;
    double value = 7.5;
    int32 offset = 77;
    EXPECT_EQ(ring.getNextChange(id, value, offset), false);
    EXPECT_EQ(std::make_tuple(id, value, offset), std::make_tuple(77u, 7.5, 77)) << "outputs untouched";
}

TEST(ParameterChangeTransfer, TakingOneFromAFullRingMakesRoomForOne) {
    ParameterChangeTransfer ring(2);
    for (ParameterId id = 1; id <= 3; ++id) ring.addChange(id, 0.0, 0);
    ParameterId id = 0;
    double value = 0;
    int32 offset = 0;
    ASSERT_EQ(ring.getNextChange(id, value, offset), true);
    EXPECT_EQ(id, 1u);
    // Taking change 1 frees exactly one place: 4 gets it and 5 is refused, which is why 5 is
    // missing from the expected order below.
    EXPECT_EQ(ring.tryAddChange(4, 0.0, 0), true);
    EXPECT_EQ(ring.tryAddChange(5, 0.0, 0), false);
    // Several laps around the four slots keep the order.
    std::vector<ParameterId> seen;
    // Each turn takes one change and adds one, so three stay pending throughout. The 24 turns are
    // six laps of the four slots; they take 2, 3, 4 and 6 to 26, and leave 27, 28 and 29 for the
    // final drain.
    for (ParameterId next = 6; next < 30; ++next) {
        ASSERT_EQ(ring.getNextChange(id, value, offset), true);
        seen.push_back(id);
        ASSERT_EQ(ring.tryAddChange(next, 0.0, 0), true);
    }
    for (const Change& change : drain(ring)) seen.push_back(std::get<0>(change));
    std::vector<ParameterId> expected;
    for (ParameterId n = 2; n < 30; ++n)
        if (n != 5) expected.push_back(n);
    EXPECT_EQ(seen, expected);
}

TEST(ParameterChangeTransfer, WithoutStorageIgnoresEverything) {
    // Zero and negative maximums give no slots, and neither does the largest int32, since twice
    // that number does not fit in an int32.
    for (int32 maxParameters : {0, -3, std::numeric_limits<int32>::max(), std::numeric_limits<int32>::min()}) {
        SCOPED_TRACE(maxParameters);
        ParameterChangeTransfer ring(maxParameters);
        EXPECT_EQ(ring.slotCount(), 0);
        EXPECT_EQ(ring.tryAddChange(1, 0.5, 0), false);
        ring.addChange(1, 0.5, 0);
        EXPECT_EQ(drain(ring).size(), 0u);
        ParameterChanges changes(0);
        // With no slots there is nothing to read, so the transfer has to return at once and leave
        // the set empty.
        ring.transferChangesTo(changes);
        EXPECT_EQ(changes.getParameterCount(), 0);
    }
}

TEST(ParameterChangeTransfer, TransferToGroupsByParameterAndLaterValueWinsAtOneOffset) {
    ParameterChangeTransfer ring(500);
    // Queues appear in the order in which their parameters first come out of the ring, not by
    // identifier: 9 gets index 0 and 4 gets index 1. Within a queue the points are sorted by
    // offset, so the change of 4 at offset 8 lands before the earlier one at 32.
    ring.addChange(9, 0.1, 0);
    ring.addChange(9, 0.2, 0);
    ring.addChange(4, 0.7, 32);
    ring.addChange(9, 0.3, 16);
    ring.addChange(4, 0.8, 8);

    ParameterChanges changes(0);
    ring.transferChangesTo(changes);
    ASSERT_EQ(changes.getParameterCount(), 2);
    EXPECT_EQ(changes.getParameterData(0)->getParameterId(), 9u);
    EXPECT_EQ(pointsOf(changes.getParameterData(0)), (Points{{0, 0.2}, {16, 0.3}}));
    EXPECT_EQ(changes.getParameterData(1)->getParameterId(), 4u);
    EXPECT_EQ(pointsOf(changes.getParameterData(1)), (Points{{8, 0.8}, {32, 0.7}}));
    EXPECT_EQ(drain(ring).size(), 0u);

    // The set is not cleared by the ring: a second transfer adds to it.
    ring.addChange(4, 0.9, 8);
    // The point at offset 8 changes from 0.8 to 0.9 while the one at 32 stays from the first
    // transfer. A caller that wants the changes of one block alone has to call clearQueue first.
    ring.transferChangesTo(changes);
    EXPECT_EQ(pointsOf(changes.getParameterData(1)), (Points{{8, 0.9}, {32, 0.7}}));
}

TEST(ParameterChangeTransfer, TransferFromAddsQueueByQueueInOffsetOrder) {
    ParameterChanges changes(0);
    int32 index = 0;
    IParamValueQueue* first = changes.addParameterData(11, index);
    first->addPoint(20, 0.2, index);
    // Added after offset 20 but sorted before it by the queue, so the ring receives offset 10
    // first.
    first->addPoint(10, 0.1, index);
    changes.addParameterData(12, index); // a queue without points adds nothing
    IParamValueQueue* third = changes.addParameterData(13, index);
    third->addPoint(5, 0.5, index);
    third->addPoint(6, 0.6, index);

    ParameterChangeTransfer ring(500);
    ring.transferChangesFrom(changes);
    // Offsets rise only within one parameter. The change of 13 at offset 5 comes after the change
    // of 11 at offset 20, so a reader must not expect one rising order over the whole ring.
    EXPECT_EQ(drain(ring), (std::vector<Change>{{11, 0.1, 10}, {11, 0.2, 20}, {13, 0.5, 5}, {13, 0.6, 6}}));
    EXPECT_EQ(changes.getParameterCount(), 3) << "the set is left as it was";
}

TEST(ParameterChangeTransfer, TransferFromStopsPublishingWhenTheRingIsFull) {
    ParameterChanges changes(0);
    int32 index = 0;
    IParamValueQueue* queue = changes.addParameterData(1, index);
    // Ten points meet a ring that holds three. The earliest offsets 0, 1 and 2 get in and the
    // other seven are lost without any answer to the caller.
    for (int32 offset = 0; offset < 10; ++offset) queue->addPoint(offset, 0.0, index);
    ParameterChangeTransfer ring(2);
    ring.transferChangesFrom(changes);
    std::vector<int32> offsets;
    for (const Change& change : drain(ring)) offsets.push_back(std::get<2>(change));
    EXPECT_EQ(offsets, (std::vector<int32>{0, 1, 2}));
}

TEST(ParameterChangeTransfer, SameCapacityKeepsPendingChanges) {
    ParameterChangeTransfer ring(2);
    ring.addChange(1, 0.1, 0);
    // Asking for the capacity the ring already has must leave both storage and indices alone, or
    // the pending change would vanish.
    ring.setMaxParameters(2);
    EXPECT_EQ(drain(ring), (std::vector<Change>{{1, 0.1, 0}}));
}

TEST(ParameterChangeTransfer, NewCapacityAfterUseDropsPendingAndStartsAfresh) {
    // Walk both indices to the last slot of four, leave one change pending, then shrink to two
    // slots: the old indices would point past the new storage.
    ParameterChangeTransfer ring(2);
    // Each lap adds and takes one change, which moves both indices one slot on: after three laps
    // they stand at slot 3. The change added next is pending there, a position that two slots no
    // longer have.
    for (int lap = 0; lap < 3; ++lap) {
        ring.addChange(1, 0.0, 0);
        drain(ring);
    }
    ring.addChange(2, 0.2, 0);
    ring.setMaxParameters(1);
    EXPECT_EQ(ring.slotCount(), 2);
    EXPECT_EQ(drain(ring).size(), 0u) << "pending changes of the old storage are dropped";
    EXPECT_EQ(ring.tryAddChange(3, 0.3, 3), true);
    EXPECT_EQ(ring.tryAddChange(4, 0.4, 4), false) << "two slots hold one change";
    EXPECT_EQ(drain(ring), (std::vector<Change>{{3, 0.3, 3}}));

    ring.setMaxParameters(0);
    EXPECT_EQ(ring.slotCount(), 0);
    EXPECT_EQ(ring.tryAddChange(5, 0.5, 5), false);

    ring.setMaxParameters(500);
    EXPECT_EQ(ring.slotCount(), 1000);
    // Serves as the offset of the next change and as the count of accepted ones. The loop ends at
    // the first refusal, with 999 changes in 1000 slots.
    int32 published = 0;
    while (ring.tryAddChange(6, 0.6, published)) ++published;
    EXPECT_EQ(published, 999);
}

TEST(ParameterChangeTransfer, RenderSideOperationsNeverAllocateOrLock) {
    ParameterChangeTransfer ring(500);
    ParameterChanges input(0);
    ParameterChanges output(0);
    int32 index = 0;
    // The output set is filled before any measuring, because making its queues may allocate. It
    // holds 8 parameters with 4 points each, so a transfer brings 32 changes, far below the ring's
    // 999.
    for (ParameterId id = 0; id < 8; ++id) {
        IParamValueQueue* queue = output.addParameterData(id, index);
        for (int32 offset = 0; offset < 4; ++offset) queue->addPoint(offset, 0.25 * offset, index);
    }
    auto block = [&] {
        for (ParameterId id = 0; id < 8; ++id)
            for (int32 offset = 0; offset < 4; ++offset) ring.addChange(id, 0.5, offset);
        input.clearQueue();
        ring.transferChangesTo(input);
        ring.transferChangesFrom(output);
        ParameterId id = 0;
        double value = 0;
        int32 offset = 0;
        // Empties the ring again, so that each block starts from the same state and no change is
        // refused in later rounds.
        while (ring.getNextChange(id, value, offset)) {
        }
    };
    block(); // warm-up: the input set makes its queues
    Orvanne::AllocationHook hook;
    for (int i = 0; i < 5; ++i) block();
    EXPECT_EQ(hook.allocations(), 0u);
    EXPECT_EQ(hook.locks(), 0u);
    // Shows that the measured blocks really moved changes; counts of zero would mean nothing if
    // the transfers had done no work.
    EXPECT_EQ(input.getParameterCount(), 8);
}
