// processBlock as hosts call it, well and badly: nothing crashes, nothing allocates or locks.
#include "instrumentrig.h"

#include "examples/programchange.h"
#include "examples/instrument/parameters.h"
#include "examples/instrument/programs.h"
#include "rtcheck/allocationhook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace instrumenttest;

namespace {

// The range is half-open, so the frame at to is not looked at and an empty range counts as silent.
// The comparison is exact: the faintest nonzero sample fails it. The caller must keep to within
// the vector.
bool allZero(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    return std::all_of(samples.begin() + static_cast<long>(from), samples.begin() + static_cast<long>(to),
                       [](float s) { return s == 0.0f; });
}

} // namespace

TEST(InstrumentProcessBlock, EventsPlayAtTheirOffsetClampedIntoTheBlock) {
    struct Case {
        int32 offset;
        int32 firstSoundingFrame; // the frame after the note starts (a sine starts at 0)
    };
    // In a 256-frame block, -20 is pulled up to frame 0 and 5000 down to frame 255. The sine's
    // first sample is itself 0, so sound shows one frame later: at 1 and at 256. That last frame
    // is the first one of the next block, which is why two blocks are joined below.
    for (const Case c : {Case{100, 101}, Case{-20, 1}, Case{5000, 256}}) {
        SCOPED_TRACE("offset " + std::to_string(c.offset));
        InstrumentRig rig(48000, 256);
        rig.add(noteOnEvent(c.offset, 69, 1));
        ASSERT_EQ(resultOk, rig.block(256));
        std::vector<float> both(rig.left());
        ASSERT_EQ(resultOk, rig.block(256));
        both.insert(both.end(), rig.left().begin(), rig.left().end());
        EXPECT_EQ(true, allZero(both, 0, static_cast<std::size_t>(c.firstSoundingFrame)));
        // One frame of slack past the first sounding frame. For offset 5000 this reads index 257,
        // the second frame of the second block.
        EXPECT_NE(0.0f, both[static_cast<std::size_t>(c.firstSoundingFrame) + 1]);
        EXPECT_EQ(rig.left(), rig.right()) << "both channels carry the voices";
    }
}

TEST(InstrumentProcessBlock, OddBlocksAreHandledWithoutHarm) {
    InstrumentRig rig(48000, 256);
    // No frames: the events still take effect.
    rig.add(noteOnEvent(0, 60, 1));
    EXPECT_EQ(resultOk, rig.block(0));
    EXPECT_EQ(1, rig.processor().voices().activeCount());

    // Unknown event kinds, other buses, a note-off without a note-on.
    Event data = noteOnEvent(0, 61, 2);
    data.type = Event::dataEvent;
    Event unknown = noteOnEvent(0, 62, 3);
    unknown.type = 99;
    Event otherBus = noteOnEvent(0, 63, 4);
    otherBus.busIndex = 1;
    // A pitch of 300 is beyond the 0 to 127 of MIDI keys. None of the events added below may start
    // a voice, so the count stays at the one note from the empty block, and the stray note-off
    // must not end that note either.
    Event badPitch = noteOnEvent(0, 300, 5);
    rig.add(data);
    rig.add(unknown);
    rig.add(otherBus);
    rig.add(badPitch);
    rig.add(noteOffEvent(0, 70, 42));
    EXPECT_EQ(resultOk, rig.block(256));
    EXPECT_EQ(1, rig.processor().voices().activeCount());

    // More notes than voices in one block.
    for (int16 i = 0; i < 100; ++i) rig.add(noteOnEvent(i, static_cast<int16>(i % 128), 100 + i));
    // A hundred note-ons at offsets 0 to 99 meet 16 voices, so the pool has to reuse voices
    // several times within the block.
    EXPECT_EQ(resultOk, rig.block(256));
    EXPECT_EQ(16, rig.processor().voices().activeCount());

    // Missing pieces of the process data.
    ProcessData saved = rig.data;
    rig.data.inputEvents = nullptr;
    rig.data.inputParameterChanges = nullptr;
    rig.data.outputParameterChanges = nullptr;
    EXPECT_EQ(resultOk, rig.block(256));
    rig.data.outputs = nullptr;
    EXPECT_EQ(resultOk, rig.block(256));
    // Put back so that the next step tests a bus count of 0 by itself, with a valid pointer beside
    // it.
    rig.data.outputs = saved.outputs;
    rig.data.numOutputs = 0;
    EXPECT_EQ(resultOk, rig.block(256));
    rig.data = saved;
    float* noChannels[2] = {nullptr, nullptr};
    AudioBusBuffers empty;
    empty.numChannels = 2;
    empty.channelBuffers32 = noChannels;
    rig.data.outputs = &empty;
    EXPECT_EQ(resultOk, rig.block(256));
    rig.data = saved;
    rig.data.outputs[0].numChannels = 10000; // a count the host's two pointers do not back
    EXPECT_EQ(resultOk, rig.block(256));
    EXPECT_NE(std::vector<float>(256, 0.0f), rig.left()) << "the two real channels are still played";
    // The saved copy holds the pointer to the bus, not the bus's own fields, so assigning it back
    // would leave the count at 10000. It has to be reset by hand.
    rig.data.outputs[0].numChannels = 2;

    // Refused outright.
    rig.data.symbolicSampleSize = sampleSize64;
    EXPECT_EQ(resultInvalidArgument, rig.block(256));
    rig.data = saved;
    EXPECT_EQ(resultInvalidArgument, rig.block(-1));
    // A normal block after the two refusals shows that they left the processor usable.
    EXPECT_EQ(resultOk, rig.block(256));
}

TEST(InstrumentProcessBlock, SilenceFlagsTellWhetherAnythingSounded) {
    InstrumentRig rig(48000, 256);
    rig.block(256);
    // One bit for each channel: 3 is binary 11, left and right both silent.
    EXPECT_EQ(3u, rig.data.outputs[0].silenceFlags);
    rig.add(noteOnEvent(0, 60, 1));
    rig.block(256);
    EXPECT_EQ(0u, rig.data.outputs[0].silenceFlags);
    rig.add(noteOffEvent(0, 60, 1));
    // 4800 frames are 100 ms, enough for the default release to run out. The block after it must
    // be silent from its first frame for both flags to return.
    rig.render(48000 / 10);
    rig.block(256);
    EXPECT_EQ(3u, rig.data.outputs[0].silenceFlags);
}

TEST(InstrumentProcessBlock, RenderingAllocatesNothingAndTakesNoLock) {
    InstrumentRig rig(48000, 256);
    // Warm-up: the host's parameter queues reach their size.
    rig.add(noteOnEvent(0, 60, 1));
    rig.setParameter(Instrument::programId, Examples::normalizedFromProgram(1, Instrument::programCount));
    rig.setParameter(Instrument::volumeId, 0.5);
    rig.block(256);
    rig.setParameter(Instrument::programId, Examples::normalizedFromProgram(0, Instrument::programCount));
    rig.block(256);

    std::size_t allocations = 0;
    std::size_t locks = 0;
    {
        // The counts are copied out while the hook lives and checked after it is gone, so that
        // whatever the test framework does to report a failure is not counted.
        Orvanne::AllocationHook hook;
        for (int32 i = 0; i < 20; ++i) {
            Event on = noteOnEvent(i, static_cast<int16>(40 + i), 10 + i);
            Event bend = expressionEvent(i + 1, noteExpressionTuning, 10 + i, 0.5);
            Event press = pressureEvent(i + 2, 0, 10 + i, 0.5f);
            Event off = noteOffEvent(200, static_cast<int16>(40 + i), 10 + i);
            rig.add(on);
            rig.add(bend);
            rig.add(press);
            rig.add(off);
            rig.setParameter(Instrument::programId, Examples::normalizedFromProgram(i % 4, Instrument::programCount));
            rig.setParameter(Instrument::brightnessId, 0.05 * i);
            // Steps through 0, 0.25, 0.5, 0.75 and 1, so the wheel reaches both ends and the
            // centre while notes sound.
            rig.setParameter(Instrument::pitchBendId, (i % 5) * 0.25); // the voices glide
            rig.block(256);
        }
        allocations = hook.allocations();
        locks = hook.locks();
    }
    EXPECT_EQ(0u, allocations);
    EXPECT_EQ(0u, locks);
}
