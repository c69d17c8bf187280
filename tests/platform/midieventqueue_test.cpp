// Scheduled MIDI reaches the next render's event list: in order, as type 8 or 9 events that hold
// their bytes, in front of the host's own events, from any number of threads.
#include "platform/midieventqueue.h"

#include "rtcheck/allocationhook.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <thread>
#include <vector>

using namespace platform;

namespace {

// Schedules messages on a SingleReaderMultipleWriterMIDIQueue and checks the linked event list
// that drainInto returns for a render. That call takes the block's start time and the host's own
// events, and a message it has delivered does not come back in the next drain. Most checks copy
// the list into Delivered values, so type, time, cable and bytes compare in one step. The last two
// tests cover what a render thread depends on: no allocation or lock, and correct delivery while
// several threads write.
struct Delivered {
    AURenderEventType type;
    AUEventSampleTime time;
    std::uint8_t cable;
    std::vector<std::uint8_t> bytes;

    bool operator==(const Delivered&) const = default;
};

// Follows head.next and copies each event's bytes out. Every event is read as e->MIDI, so the part
// walked may hold MIDI events only; a null head gives an empty vector.
std::vector<Delivered> collect(const AURenderEvent* head, const AURenderEvent* stopAt = nullptr) {
    std::vector<Delivered> out;
    for (const AURenderEvent* e = head; e && e != stopAt; e = e->head.next) {
        const AUMIDIEvent& m = e->MIDI;
        out.push_back({m.eventType, m.eventSampleTime, m.cable, std::vector<std::uint8_t>(m.data, m.data + m.length)});
    }
    return out;
}

// The bytes vector dies when this returns, so the queue must have made its own copy by then for
// the later comparisons to hold.
bool schedule(SingleReaderMultipleWriterMIDIQueue& queue, AUEventSampleTime time, std::vector<std::uint8_t> bytes,
              std::uint8_t cable = 0) {
    return queue.schedule(time, cable, bytes.data(), bytes.size());
}

TEST(MIDIEventQueue, DeliversMessagesInOrderWithTheirBytes) {
    SingleReaderMultipleWriterMIDIQueue queue(8, 128);
    // 0xF0, the 98 values 0 to 97 and 0xF7 make 100 bytes, within the 128 the queue is built for.
    std::vector<std::uint8_t> sysex{0xF0};
    for (int i = 0; i < 98; ++i) sysex.push_back(static_cast<std::uint8_t>(i));
    sysex.push_back(0xF7);

    ASSERT_EQ(schedule(queue, 100, {0x90, 60, 100}), true);
    ASSERT_EQ(schedule(queue, 101, sysex, 2), true);
    ASSERT_EQ(schedule(queue, 102, {0xC0, 5}, 3), true);
    ASSERT_EQ(schedule(queue, 103, {0xF8}), true);

    // The first byte decides the type: 0xF0 gives a system-exclusive event, while the single byte
    // 0xF8 stays an ordinary MIDI event. Lengths arrive unpadded, as 3, 100, 2 and 1.
    const std::vector<Delivered> expected{
        {AURenderEventMIDI, 100, 0, {0x90, 60, 100}},
        {AURenderEventMIDISysEx, 101, 2, sysex},
        {AURenderEventMIDI, 102, 3, {0xC0, 5}},
        {AURenderEventMIDI, 103, 0, {0xF8}},
    };
    EXPECT_EQ(collect(queue.drainInto(0, nullptr)), expected);
    EXPECT_EQ(queue.drainInto(0, nullptr), nullptr);
}

TEST(MIDIEventQueue, ImmediateTimesBecomeTimesInTheReceivingBlock) {
    // Offsets from 0 up to but not including 2^31 past AUEventSampleTimeImmediate count from the
    // block's start, so an offset of 5 in a block at 5000 gives 5005. One step outside either end,
    // the time passes through unchanged.
    constexpr AUEventSampleTime kRange = AUEventSampleTime{1} << 31;
    struct Case {
        AUEventSampleTime scheduled;
        AUEventSampleTime delivered;
    } cases[] = {
        {AUEventSampleTimeImmediate, 5000},
        {AUEventSampleTimeImmediate + 5, 5005},
        {AUEventSampleTimeImmediate + kRange - 1, 5000 + kRange - 1},
        {AUEventSampleTimeImmediate + kRange, AUEventSampleTimeImmediate + kRange},
        {AUEventSampleTimeImmediate - 1, AUEventSampleTimeImmediate - 1},
        {4990, 4990},
        {0, 0},
        // Far from the immediate range, where the distance to it does not fit the type.
        {INT64_MAX, INT64_MAX},
        {INT64_MAX - kRange, INT64_MAX - kRange},
        {INT64_MIN, INT64_MIN},
    };
    SingleReaderMultipleWriterMIDIQueue queue;
    for (const auto& c : cases) {
        ASSERT_EQ(schedule(queue, c.scheduled, {0x80, 60, 0}), true);
        // Each case is drained before the next is scheduled, so head is that case's event. The
        // time 4990 lies before the block's start at 5000 and is still not moved.
        const AURenderEvent* head = queue.drainInto(5000, nullptr);
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(head->head.eventSampleTime, c.delivered) << c.scheduled;
    }
}

TEST(MIDIEventQueue, MessagesComeInFrontOfTheHostsEvents) {
    AURenderEvent hostEvents[2]{};
    hostEvents[0].parameter = {&hostEvents[1], 0, AURenderEventParameter, {}, 0, 7, 0.5f};
    hostEvents[1].parameter = {nullptr, 0, AURenderEventParameterRamp, {}, 64, 8, 1.0f};

    SingleReaderMultipleWriterMIDIQueue queue;
    EXPECT_EQ(queue.drainInto(0, hostEvents), hostEvents); // nothing pending: the host's list

    ASSERT_EQ(schedule(queue, 0, {0x90, 60, 1}), true);
    ASSERT_EQ(schedule(queue, 0, {0x90, 61, 1}), true);
    const AURenderEvent* head = queue.drainInto(0, hostEvents);
    std::vector<int> types;
    for (const AURenderEvent* e = head; e; e = e->head.next) types.push_back(e->head.eventType);
    // Type 8 is the queue's MIDI event, 1 and 2 are the host's parameter and ramp. The last queued
    // message must therefore link to hostEvents[0].
    EXPECT_EQ(types, (std::vector<int>{8, 8, 1, 2}));
    // The host's events are linked to, not relinked: their own next pointers stay as the host set
    // them.
    EXPECT_EQ(hostEvents[0].head.next, &hostEvents[1]);
    EXPECT_EQ(hostEvents[1].head.next, nullptr);
}

TEST(MIDIEventQueue, RefusesWhatItCannotHold) {
    SingleReaderMultipleWriterMIDIQueue queue(3, 8); // 4 messages of at most 8 bytes
    EXPECT_EQ(queue.capacity(), 4u);
    EXPECT_EQ(queue.maxMessageBytes(), 8u);
    const std::uint8_t bytes[9] = {0xF0, 1, 2, 3, 4, 5, 6, 7, 0xF7};
    // Nine bytes are one over the limit. The first eight alone are accepted below without a
    // closing 0xF7, so here the length decides and not the content.
    EXPECT_EQ(queue.schedule(0, 0, bytes, 9), false);
    EXPECT_EQ(queue.schedule(0, 0, bytes, 0), false);
    EXPECT_EQ(queue.schedule(0, 0, nullptr, 3), false);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(queue.schedule(i, 0, bytes, 8), true) << i;
    EXPECT_EQ(queue.schedule(4, 0, bytes, 3), false); // full
    EXPECT_EQ(collect(queue.drainInto(0, nullptr)).size(), 4u);
    // Draining gave the slots back, so the queue that was full takes messages again.
    EXPECT_EQ(queue.schedule(5, 0, bytes, 3), true);
}

TEST(MIDIEventQueue, WrapsAroundAcrossManyRenders) {
    SingleReaderMultipleWriterMIDIQueue queue(4, 3);
    // Both counters run on across renders. Ten rounds of 0+1+2+3+4 messages make 100 in all, so
    // next stays below 128 and remains a valid data byte.
    std::uint8_t next = 0;
    std::uint8_t expected = 0;
    for (int render = 0; render < 50; ++render) {
        const int count = render % 5; // 0 to 4 messages per render: the ring's ends move around
        for (int i = 0; i < count; ++i, ++next) ASSERT_EQ(schedule(queue, 0, {0xB0, next, 0}), true);
        const auto delivered = collect(queue.drainInto(0, nullptr));
        ASSERT_EQ(delivered.size(), static_cast<std::size_t>(count)) << render;
        for (const auto& d : delivered) EXPECT_EQ(d.bytes[1], expected++);
    }
}

TEST(MIDIEventQueue, NeitherSchedulingNorDrainingAllocatesOrLocks) {
    SingleReaderMultipleWriterMIDIQueue queue;
    const std::uint8_t note[3] = {0x90, 60, 100};
    std::uint8_t sysex[200] = {0xF0};
    queue.schedule(0, 0, note, 3); // warm-up
    queue.drainInto(0, nullptr);

    // Created after the queue is built and warmed up, so its counts leave out the construction.
    Orvanne::AllocationHook hook;
    for (int i = 0; i < 50; ++i) {
        queue.schedule(AUEventSampleTimeImmediate, 0, note, 3);
        queue.schedule(i, 1, sysex, sizeof sysex);
    }
    int drained = 0;
    // Counts by walking the links, because collect would allocate vectors while the hook is
    // counting. The total of 100 also shows that all 50 notes and 50 long messages were accepted.
    for (const AURenderEvent* e = queue.drainInto(0, nullptr); e; e = e->head.next) ++drained;
    EXPECT_EQ(hook.allocations(), 0u);
    EXPECT_EQ(hook.locks(), 0u);
    EXPECT_EQ(drained, 100);
}

// Four writers schedule numbered messages (every 16th one a system-exclusive message carrying
// the same number) while a reader drains them as a render thread would. Each writer's messages
// must arrive complete, once, and in its order.
TEST(MIDIEventQueue, SeveralWritersOneReader) {
    constexpr int kWriters = 4;
    constexpr int kPerWriter = 3000;
    // 12000 messages go through room for 64, so writers can find the queue full and the ring is
    // reused many times.
    SingleReaderMultipleWriterMIDIQueue queue(64, 32);
    std::atomic<int> finishedWriters{0};

    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&queue, &finishedWriters, w] {
            for (int n = 0; n < kPerWriter; ++n) {
                // The number is split into two 7-bit data bytes: 2999 becomes hi 23 and lo 55, and
                // 23 * 128 + 55 gives 2999 again.
                const auto hi = static_cast<std::uint8_t>(n >> 7);
                const auto lo = static_cast<std::uint8_t>(n & 0x7F);
                const std::uint8_t channelMessage[3] = {static_cast<std::uint8_t>(0x90 | w), hi, lo};
                std::uint8_t sysex[32] = {0xF0, static_cast<std::uint8_t>(w), hi, lo};
                // The filling depends on n, so bytes left over from another message would be
                // noticed by the reader.
                for (int i = 4; i < 31; ++i) sysex[i] = static_cast<std::uint8_t>((n + i) & 0x7F);
                sysex[31] = 0xF7;
                const bool isSysex = n % 16 == 0;
                // A refused message is tried again with the same n before the next one is made,
                // which keeps each writer's order.
                while (!(isSysex ? queue.schedule(n, static_cast<std::uint8_t>(w), sysex, sizeof sysex)
                                 : queue.schedule(n, static_cast<std::uint8_t>(w), channelMessage, 3)))
                    std::this_thread::yield(); // full: the reader will make room
            }
            // Counted only after this writer's last message is in the queue; the reader's decision
            // to stop rests on that.
            finishedWriters.fetch_add(1);
        });
    }

    // These three are plain variables: the reader thread alone changes them, and the main thread
    // looks at them only after reader.join().
    std::array<int, kWriters> nextExpected{};
    int received = 0;
    int faults = 0;
    std::thread reader([&] {
        Orvanne::AllocationHook hook;
        for (;;) {
            // Read before draining: once every writer is done, a drain that finds nothing is the last.
            const bool writersDone = finishedWriters.load() == kWriters;
            int got = 0;
            for (const AURenderEvent* e = queue.drainInto(0, nullptr); e; e = e->head.next, ++got) {
                const AUMIDIEvent& m = e->MIDI;
                const std::uint8_t* bytes = m.data; // a system-exclusive message runs past data[3]
                const int w = m.cable;
                int n;
                if (m.eventType == AURenderEventMIDISysEx) {
                    n = (bytes[2] << 7) | bytes[3];
                    bool intact = m.length == 32 && bytes[1] == w && bytes[31] == 0xF7;
                    // The loop stops at the first wrong byte, so a damaged message counts as one
                    // fault here.
                    for (int i = 4; i < 31 && intact; ++i) intact = bytes[i] == ((n + i) & 0x7F);
                    if (!intact) ++faults;
                } else {
                    n = (bytes[1] << 7) | bytes[2];
                    if (m.eventType != AURenderEventMIDI || m.length != 3 || (bytes[0] & 0x0F) != w) ++faults;
                }
                // The test of w comes first because it guards the index into nextExpected. After a
                // lost message the expected number stands still, so all later messages of that
                // writer count as faults too.
                if (w >= kWriters || n != nextExpected[w] || m.eventSampleTime != n) ++faults;
                else ++nextExpected[w];
                ++received;
            }
            // An empty drain ends the loop only if the writers were already done before it;
            // otherwise a message could have come in just after the drain.
            if (got == 0) {
                if (writersDone) break;
                std::this_thread::yield();
            }
        }
        EXPECT_EQ(hook.allocations(), 0u);
        EXPECT_EQ(hook.locks(), 0u);
    });
    for (auto& t : writers) t.join();
    reader.join();

    EXPECT_EQ(faults, 0);
    EXPECT_EQ(received, kWriters * kPerWriter);
    for (int w = 0; w < kWriters; ++w) EXPECT_EQ(nextExpected[w], kPerWriter) << w;
}

} // namespace
