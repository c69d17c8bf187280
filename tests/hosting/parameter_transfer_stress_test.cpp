// One producer and one consumer thread pass a large number of changes through a ring of 500
// parameters. Each change encodes its sequence number in all three fields, so a torn slot (fields
// from two different changes) or a stale read is caught; the producer records which changes it
// published and the consumer which it saw, and the two records must match exactly.
#include "hosting/parameterchangetransfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace {

constexpr uint32 changeCount = 1'000'000; // about a second even under ThreadSanitizer

double valueOf(uint32 sequence) { return sequence * 0.5 + 0.25; }
int32 offsetOf(uint32 sequence) { return static_cast<int32>(sequence ^ 0x5A5A5u); }

} // namespace

TEST(ParameterTransferStress, EveryPublishedChangeArrivesOnceInOrderAndWhole) {
    ParameterChangeTransfer ring(500);
    std::vector<uint8_t> published(changeCount, 0); // written by the producer only
    std::vector<uint8_t> seen(changeCount, 0);      // written by the consumer only
    uint32 torn = 0;
    uint32 outOfOrder = 0;
    uint32 duplicates = 0;

    std::atomic<bool> producerDone{false};
    std::thread consumer([&] {
        int64 last = -1;
        ParameterId id = 0;
        double value = 0;
        int32 offset = 0;
        while (true) {
            if (!ring.getNextChange(id, value, offset)) {
                if (producerDone.load(std::memory_order_acquire)) {
                    // One last look: changes published just before the flag was set.
                    if (!ring.getNextChange(id, value, offset)) break;
                } else {
                    std::this_thread::yield();
                    continue;
                }
            }
            if (id >= changeCount || value != valueOf(id) || offset != offsetOf(id)) {
                ++torn;
                continue;
            }
            if (static_cast<int64>(id) <= last) ++outOfOrder;
            last = id;
            if (seen[id]++) ++duplicates;
        }
    });

    uint32 refused = 0;
    for (uint32 sequence = 0; sequence < changeCount; ++sequence) {
        if (ring.tryAddChange(sequence, valueOf(sequence), offsetOf(sequence)))
            published[sequence] = 1;
        else
            ++refused;
        // Bursts fill the ring now and then, so that refusals happen; pauses let it drain.
        if (sequence % 4096 == 0) std::this_thread::yield();
    }
    producerDone.store(true, std::memory_order_release);
    consumer.join();

    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_EQ(duplicates, 0u);
    uint32 publishedCount = 0;
    uint32 mismatches = 0;
    for (uint32 sequence = 0; sequence < changeCount; ++sequence) {
        publishedCount += published[sequence];
        if (published[sequence] != seen[sequence]) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u) << "seen must be exactly the published changes";
    EXPECT_EQ(publishedCount + refused, changeCount);
    EXPECT_GT(publishedCount, 0u);
    RecordProperty("refused", static_cast<int>(refused));
}

TEST(ParameterTransferStress, ProducerThatRetriesDeliversEveryChange) {
    // The same traffic with a producer that waits for room: nothing may be lost.
    constexpr uint32 count = changeCount / 4;
    ParameterChangeTransfer ring(500);
    uint64 sum = 0;
    uint32 received = 0;
    uint32 wrong = 0;
    std::thread consumer([&] {
        ParameterId id = 0;
        double value = 0;
        int32 offset = 0;
        while (received < count) {
            if (!ring.getNextChange(id, value, offset)) {
                std::this_thread::yield();
                continue;
            }
            if (id != received || value != valueOf(id) || offset != offsetOf(id)) ++wrong;
            sum += id;
            ++received;
        }
    });
    for (uint32 sequence = 0; sequence < count; ++sequence)
        while (!ring.tryAddChange(sequence, valueOf(sequence), offsetOf(sequence))) std::this_thread::yield();
    consumer.join();
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(received, count);
    EXPECT_EQ(sum, static_cast<uint64>(count) * (count - 1) / 2);
}

TEST(ParameterTransferStress, TransferToEndsWhileTheProducerKeepsPublishing) {
    // A producer that never stops: each call takes at most the ring's capacity and returns.
    ParameterChangeTransfer ring(500);
    ParameterChanges changes(1000);
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        for (uint32 sequence = 0; !stop.load(std::memory_order_relaxed); ++sequence)
            ring.tryAddChange(sequence % 1000, valueOf(sequence), static_cast<int32>(sequence / 1000));
    });
    int32 mostTaken = 0;
    for (uint32 total = 0; total < changeCount / 4;) {
        changes.clearQueue();
        ring.transferChangesTo(changes);
        int32 taken = 0;
        for (int32 i = 0; i < changes.getParameterCount(); ++i) taken += changes.getParameterData(i)->getPointCount();
        mostTaken = std::max(mostTaken, taken);
        total += static_cast<uint32>(taken);
    }
    stop.store(true, std::memory_order_relaxed);
    producer.join();
    EXPECT_LE(mostTaken, ring.slotCount() - 1);
}
