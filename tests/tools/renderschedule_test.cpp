// RenderSchedule: records in position order, handed out per block as render-event lists.
#include "offlinehost/renderschedule.h"
#include "offlinehost/testsignal.h"

#include "rtcheck/allocationhook.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace {

// (sample time, type, first byte or parameter address) of every event of a list.
struct Seen {
    platform::AUEventSampleTime time;
    int type;
    // Wide enough for a 64-bit parameter address; a MIDI status byte is widened to fit.
    std::uint64_t what;
    bool operator==(const Seen&) const = default;
};

// A null head, which stands for a block without events, gives an empty vector.
std::vector<Seen> walk(const platform::AURenderEvent* head) {
    std::vector<Seen> seen;
    for (const auto* e = head; e; e = e->head.next) {
        // The type decides which member may be read. SysEx events take the MIDI branch too, and
        // show their 0xF0.
        const bool parameter = e->head.eventType == platform::AURenderEventParameter ||
                               e->head.eventType == platform::AURenderEventParameterRamp;
        seen.push_back({e->head.eventSampleTime, e->head.eventType,
                        parameter ? e->parameter.parameterAddress : e->MIDI.data[0]});
    }
    return seen;
}

TEST(RenderSchedule, BlocksGetTheirEventsInPositionThenAddingOrder) {
    RenderSchedule schedule;
    // Added out of order on purpose. The two records at 10 must keep the order in which they were
    // added: parameter first, then note.
    schedule.noteOn(600, 0, 64, 90)
        .parameter(10, 7, 0.5f)
        .noteOn(10, 1, 60, 100)
        .parameter(512, 8, 0.25f, 64)
        .noteOff(511, 0, 60)
        .midi(1023, {0xF0, 0x7E, 0x01, 0x02, 0xF7});
    EXPECT_EQ(schedule.size(), 6u);

    // A block includes its start and excludes its end: 511 belongs here and 512 to the next block.
    // 0x91 is a note-on, 0x90, on channel 1.
    EXPECT_EQ(walk(schedule.eventsForBlock(0, 512)),
              (std::vector<Seen>{{10, 1, 7}, {10, 8, 0x91}, {511, 8, 0x80}}));
    EXPECT_EQ(walk(schedule.eventsForBlock(512, 512)),
              (std::vector<Seen>{{512, 2, 8}, {600, 8, 0x90}, {1023, 9, 0xF0}}));
    EXPECT_EQ(schedule.eventsForBlock(1024, 512), nullptr);
    // A block of no frames has no events, whatever its position.
    EXPECT_EQ(schedule.eventsForBlock(0, 0), nullptr);
    // Asking again links afresh: nothing of the previous list hangs on.
    EXPECT_EQ(walk(schedule.eventsForBlock(600, 1)), (std::vector<Seen>{{600, 8, 0x90}}));
}

TEST(RenderSchedule, RecordsCarryTheirMessageAndParameterFields) {
    RenderSchedule schedule;
    const std::vector<uint8> sysex{0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7};
    // The address needs more than 32 bits; cut to 32 it would read as 2.
    schedule.midi(5, sysex.data(), sysex.size()).parameter(5, 0x1'0000'0002ull, 0.75f, 32);
    const platform::AURenderEvent* head = schedule.eventsForBlock(0, 64);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->MIDI.length, sysex.size());
    // The ten bytes run past the event's small data array, so they are read from the event's start
    // plus the offset.
    const auto* bytes = reinterpret_cast<const uint8*>(head) + platform::AUMIDIEventBytesOffset;
    EXPECT_EQ(std::vector<uint8>(bytes, bytes + sysex.size()), sysex);
    const platform::AURenderEvent* ramp = head->head.next;
    ASSERT_NE(ramp, nullptr);
    EXPECT_EQ(ramp->parameter.parameterAddress, 0x1'0000'0002ull);
    EXPECT_EQ(ramp->parameter.value, 0.75f);
    EXPECT_EQ(ramp->parameter.rampDurationSampleFrames, 32u);
}

TEST(RenderSchedule, EmptyAndOverlongMessagesAreNotScheduled) {
    RenderSchedule schedule;
    // One byte over the limit, the shortest message that is too long.
    const std::vector<uint8> overlong(RenderSchedule::maxMIDIBytes + 1, 0xF0);
    schedule.midi(0, {}).midi(0, overlong.data(), overlong.size()).midi(0, nullptr, 3);
    EXPECT_EQ(schedule.size(), 0u);
    schedule.noteOn(0, 17, 200, 255); // channel, note and velocity are kept in range
    EXPECT_EQ(walk(schedule.eventsForBlock(0, 1)), (std::vector<Seen>{{0, 8, 0x91}}));
    // The note is masked, not clamped: 200 becomes 72 rather than 127.
    EXPECT_EQ(schedule.eventsForBlock(0, 1)->MIDI.data[1], 200 & 0x7F);
}

TEST(RenderSchedule, HandingOutBlocksAllocatesNothing) {
    RenderSchedule schedule;
    // Two seconds with a note each quarter second give 8 notes, and an on and an off for each make
    // the 16 events counted below.
    EXPECT_EQ(addTestPhrase(schedule, 48000, 96000), 8u);
    std::size_t events = 0;
    Orvanne::AllocationHook hook;
    for (uint64 start = 0; start < 96000; start += 256)
        for (const auto* e = schedule.eventsForBlock(start, 256); e; e = e->head.next) ++events;
    EXPECT_EQ(hook.allocations(), 0u);
    EXPECT_EQ(hook.locks(), 0u);
    // Also shows that no event is lost or handed out twice where blocks meet.
    EXPECT_EQ(events, 16u);
}

TEST(TestPhrase, EveryNoteStartedIsEndedWithinTheFrames) {
    RenderSchedule schedule;
    const uint64 frames = 44100; // one second: notes at 0, 0.25, 0.5, 0.75 s
    EXPECT_EQ(addTestPhrase(schedule, 44100, frames), 4u);
    std::vector<int> open(128, 0);
    std::vector<int> started;
    // One block spans the whole second, so a note-off scheduled beyond it would be missing and
    // leave its count at 1.
    for (const auto* e = schedule.eventsForBlock(0, static_cast<uint32>(frames)); e; e = e->head.next) {
        const uint8 status = e->MIDI.data[0] & 0xF0;
        if (status == 0x90) {
            ++open[e->MIDI.data[1]];
            started.push_back(e->MIDI.data[1]);
        }
        if (status == 0x80) --open[e->MIDI.data[1]];
    }
    EXPECT_EQ(started, (std::vector<int>{60, 64, 67, 72}));
    // Zero for all 128 keys means that ons and offs balance key by key.
    EXPECT_EQ(std::count(open.begin(), open.end(), 0), 128);
}

} // namespace
