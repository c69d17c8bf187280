// Parameter value queues and the per-block set of queues.
#include "hosting/parameterchanges.h"
#include "rtcheck/allocationhook.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace {

using Points = std::vector<std::pair<int32, double>>;

Points pointsOf(IParamValueQueue& queue) {
    Points points;
    for (int32 i = 0; i < queue.getPointCount(); ++i) {
        // Both outputs start at -1, so a getPoint that answers ok without writing them gives a
        // wrong pair. The check is an EXPECT because gtest's ASSERT macros cannot be used in a
        // function that returns a value.
        int32 offset = -1;
        double value = -1;
        EXPECT_EQ(queue.getPoint(i, offset, value), resultOk);
        points.emplace_back(offset, value);
    }
    return points;
}

} // namespace

TEST(ParameterValueQueue, KeepsPointsSortedAndOverwritesTheSameOffset) {
    ParameterValueQueue queue(7);
    // The expected index is the point's place at the moment it is added. 10 starts at 0, then 5
    // goes in front of it, so the second 10 is found at 1 and overwritten. After 20 and 0 the
    // offsets are 0, 5, 10, 20, so 15 lands at 3 and the second 5 is found at 1. Seven calls leave
    // five points.
    const struct {
        int32 offset;
        double value;
        int32 expectedIndex;
    } steps[] = {{10, 0.1, 0}, {5, 0.2, 0}, {10, 0.3, 1}, {20, 0.4, 2}, {0, 0.5, 0}, {15, 0.6, 3}, {5, 0.7, 1}};
    for (const auto& step : steps) {
        int32 index = -1;
        EXPECT_EQ(queue.addPoint(step.offset, step.value, index), resultOk);
        EXPECT_EQ(index, step.expectedIndex) << "offset " << step.offset;
    }
    EXPECT_EQ(pointsOf(queue), (Points{{0, 0.5}, {5, 0.7}, {10, 0.3}, {15, 0.6}, {20, 0.4}}));
    EXPECT_EQ(queue.getParameterId(), 7u);
}

TEST(ParameterValueQueue, GetPointOutOfRangeAnswersFalseAndLeavesOutputs) {
    ParameterValueQueue queue(1);
    int32 index = 0;
    queue.addPoint(3, 0.25, index);
    // With one point only index 0 is valid; 1 is the first index past the end.
    for (int32 bad : {-1, 1, 1000}) {
        int32 offset = 99;
        double value = 9.5;
        EXPECT_EQ(queue.getPoint(bad, offset, value), resultFalse) << bad;
        EXPECT_EQ(offset, 99);
        EXPECT_EQ(value, 9.5);
    }
}

TEST(ParameterValueQueue, AnswersItsInterfacesOnly) {
    auto* queue = new ParameterValueQueue(1);
    void* answer = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(queue->queryInterface(IParamValueQueue::iid.data, &answer), resultOk);
    EXPECT_EQ(answer, static_cast<IParamValueQueue*>(queue));
    EXPECT_EQ(queue->queryInterface(FUnknown::iid.data, &answer), resultOk);
    // One reference comes from construction and one from each of the two successful queries. The
    // failing queries below add none, so three releases bring the count to zero.
    EXPECT_EQ(queue->__funknownRefCount, 3);
    EXPECT_EQ(queue->queryInterface(IParameterChanges::iid.data, &answer), resultNoInterface);
    // A refused query also clears the caller's pointer, which until here still held the answer of
    // the previous query.
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(queue->queryInterface(IParamValueQueue::iid.data, nullptr), resultInvalidArgument);
    EXPECT_EQ(queue->release(), 2u);
    EXPECT_EQ(queue->release(), 1u);
    // The test has no delete of its own: the object's life ends with its last reference, and the
    // pointer must not be used after this line.
    EXPECT_EQ(queue->release(), 0u);
}

TEST(ParameterChanges, SameIdentifierJoinsOneQueueAndClearedQueuesAreReused) {
    ParameterChanges changes(0);
    int32 index = -1;
    IParamValueQueue* first = changes.addParameterData(42, index);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(index, 0);
    first->addPoint(0, 0.5, index);

    int32 again = -1;
    EXPECT_EQ(changes.addParameterData(42, again), first);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(changes.getParameterCount(), 1);
    EXPECT_EQ(first->getPointCount(), 1) << "a queue found again keeps its points";

    // Clearing sets the used count to zero but keeps the queue objects. The pointer taken for 42
    // is handed out again for 43 below, with a new identifier and no points, so a queue pointer
    // must not be kept across a clear.
    changes.clearQueue();
    EXPECT_EQ(changes.getParameterCount(), 0);
    EXPECT_EQ(changes.getParameterData(0), nullptr);
    int32 reusedIndex = -1;
    IParamValueQueue* reused = changes.addParameterData(43, reusedIndex);
    EXPECT_EQ(reused, first);
    EXPECT_EQ(reusedIndex, 0);
    EXPECT_EQ(reused->getParameterId(), 43u);
    EXPECT_EQ(reused->getPointCount(), 0);

    int32 secondIndex = -1;
    IParamValueQueue* second = changes.addParameterData(44, secondIndex);
    EXPECT_NE(second, first);
    EXPECT_EQ(secondIndex, 1);
    EXPECT_EQ(changes.getParameterData(1), second);
    EXPECT_EQ(changes.getParameterData(-1), nullptr);
    EXPECT_EQ(changes.getParameterData(2), nullptr);
}

TEST(ParameterChanges, SetMaxParametersMakesSparesAndTrimsUsedCount) {
    ParameterChanges changes(0);
    changes.setMaxParameters(3);
    EXPECT_EQ(changes.getParameterCount(), 0);
    // The spares are there: taking three parameters allocates no queue.
    {
        Orvanne::AllocationHook hook;
        int32 index = 0;
        // Each new identifier needs a queue and an entry in the lookup, so both must have been
        // given room by setMaxParameters before the hook starts.
        for (ParameterId id : {1u, 2u, 3u}) changes.addParameterData(id, index);
        EXPECT_EQ(hook.allocations(), 0u);
    }
    EXPECT_EQ(changes.getParameterCount(), 3);

    changes.setMaxParameters(-1);
    EXPECT_EQ(changes.getParameterCount(), 3) << "a negative maximum changes nothing";
    // Trimming keeps the queues with the lowest indices: parameter 1 at index 0 stays, 2 and 3 are
    // no longer in use.
    changes.setMaxParameters(1);
    EXPECT_EQ(changes.getParameterCount(), 1);
    EXPECT_EQ(changes.getParameterData(0)->getParameterId(), 1u);
    EXPECT_EQ(changes.getParameterData(1), nullptr);
}

TEST(ParameterChanges, EveryParameterFindsItsOwnQueueWhileTheLookupGrows) {
    // Identifiers that differ only in their high bits, small ones and the largest: the lookup
    // grows several times from a set made without room.
    std::vector<ParameterId> ids;
    for (ParameterId k = 0; k < 100; ++k) ids.push_back(k << 24);
    // Starts at 1 because the loop above already added identifier 0. Together with the largest
    // identifier this makes 100 + 99 + 1 = 200 different parameters.
    for (ParameterId k = 1; k < 100; ++k) ids.push_back(k);
    ids.push_back(0xFFFFFFFFu);
    ParameterChanges changes(0);
    for (size_t i = 0; i < ids.size(); ++i) {
        int32 index = -1;
        // The same variable receives the queue's index and then the point's index. addPoint runs
        // last, so the check below sees the point's place in its queue.
        changes.addParameterData(ids[i], index)->addPoint(0, 0.5, index);
        ASSERT_EQ(index, 0) << "a new queue is empty";
    }
    // Two identifiers that wrongly shared a queue would leave this count below 200.
    ASSERT_EQ(changes.getParameterCount(), static_cast<int32>(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) {
        int32 index = -1;
        IParamValueQueue* queue = changes.addParameterData(ids[i], index);
        // A queue keeps the index it got when it was first added, however often the lookup has
        // grown since.
        EXPECT_EQ(index, static_cast<int32>(i)) << "id " << ids[i];
        EXPECT_EQ(queue, changes.getParameterData(static_cast<int32>(i)));
        EXPECT_EQ(queue->getPointCount(), 1);
    }
    EXPECT_EQ(changes.getParameterCount(), static_cast<int32>(ids.size())) << "finding made no queue";
}

TEST(ParameterChanges, AClearedOrTrimmedParameterGetsAFreshQueue) {
    ParameterChanges changes(4);
    int32 index = -1;
    for (ParameterId id : {10u, 11u, 12u}) changes.addParameterData(id, index)->addPoint(0, 0.5, index);

    // The last queue found (12) and the table's entries belong to the old block.
    changes.clearQueue();
    // Parameter 12 had index 2 and one point before the clear. An answer taken from the old state
    // would bring these back; the right one is index 0 without points.
    IParamValueQueue* queue = changes.addParameterData(12, index);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(queue->getPointCount(), 0);
    changes.addParameterData(10, index);
    EXPECT_EQ(index, 1);
    changes.addParameterData(11, index);
    EXPECT_EQ(index, 2);

    // Trimming keeps 12 and 10; 11 is gone and comes back as a new queue.
    changes.setMaxParameters(2);
    ASSERT_EQ(changes.getParameterCount(), 2);
    changes.addParameterData(10, index);
    EXPECT_EQ(index, 1);
    queue = changes.addParameterData(11, index);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(queue->getParameterId(), 11u);
    // Index 2 is also where 11 stood before the trim, so the index alone proves little. The count
    // rising from 2 to 3 shows that 11 was really added again.
    EXPECT_EQ(changes.getParameterCount(), 3);
}

TEST(ParameterChanges, ReuseAfterWarmUpNeverAllocatesOrLocks) {
    ParameterChanges changes(0);
    auto fillBlock = [&changes] {
        changes.clearQueue();
        for (ParameterId id = 0; id < 20; ++id) {
            int32 index = 0;
            IParamValueQueue* queue = changes.addParameterData(id, index);
            // Offsets run from 128 down to 0, so each new point belongs in front of all earlier
            // ones and the sorted storage has to move them every time. Nine points per queue
            // result.
            for (int32 offset = 8; offset >= 0; --offset) queue->addPoint(offset * 16, 0.1 * offset, index);
        }
    };
    fillBlock(); // warm-up: queues and their point storage grow here
    // Has to come after the warm-up, whose allocations are expected and must not be counted.
    Orvanne::AllocationHook hook;
    for (int block = 0; block < 3; ++block) fillBlock();
    EXPECT_EQ(hook.allocations(), 0u);
    EXPECT_EQ(hook.locks(), 0u);
    EXPECT_EQ(changes.getParameterCount(), 20);
    EXPECT_EQ(changes.getParameterData(19)->getPointCount(), 9);
}

TEST(ParameterChanges, AnswersItsInterfacesOnly) {
    auto* changes = new ParameterChanges(1);
    void* answer = nullptr;
    EXPECT_EQ(changes->queryInterface(IParameterChanges::iid.data, &answer), resultOk);
    EXPECT_EQ(answer, static_cast<IParameterChanges*>(changes));
    EXPECT_EQ(changes->queryInterface(IParamValueQueue::iid.data, &answer), resultNoInterface);
    EXPECT_EQ(answer, nullptr);
    // Construction and the one successful query make two references; the refused query added none.
    EXPECT_EQ(changes->release(), 1u);
    EXPECT_EQ(changes->release(), 0u);
}
