// The MIDI transposer through the wrapper, as a host plays it: loaded from its container bundle
// as a MIDI processor, notes in through render events and scheduleMIDIEventBlock, transposed notes
// out through the host's MIDIOutputEventBlock at their sample times.
#include "examples/midieffect/ids.h"
#include "examples/midieffect/parameters.h"
#include "offlinehost/midioutputrecorder.h"
#include "offlinehost/offlinehost.h"
#include "offlinehost/renderschedule.h"
#include "platform/auparameter.h"
#include "platform/auparametertree.h"
#include "rtcheck/allocationhook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;
namespace MidiEffect = Orvanne::Examples::MidiEffect;

namespace {

using Message = MIDIOutputRecorder::Message;

// Each test starts with a host that is created but not yet prepared. Tests that render call
// prepare first; the one that only reads the unit's description does without it.
class MidiEffectThroughWrapper : public testing::Test {
protected:
    void SetUp() override { host = makeHost(); }

    // Uses EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so
    // cannot stand in a function that returns one.
    std::unique_ptr<OfflineHost> makeHost() {
        auto description = OfflineHost::defaultDescription();
        description.componentType = platform::kAudioUnitType_MIDIProcessor;
        auto made = OfflineHost::create(description, error);
        EXPECT_NE(made, nullptr) << error;
        return made;
    }

    void prepare() {
        // Installed before the host is prepared, since an audio unit may pick up its output block
        // when its render resources are allocated.
        host->audioUnit()->setMIDIOutputEventBlock(recorder.block());
        RenderSetup setup;
        setup.maxFrames = block;
        ASSERT_EQ(host->prepare(setup, error), true) << error;
    }

    // Sets Transpose as a host does, and lets the main thread carry it on.
    void transpose(int32 semitones) {
        auto parameter = host->unit()->parameterTree()->parameterWithAddress(MidiEffect::transposeId);
        ASSERT_NE(parameter, nullptr);
        // The parameter carries a normalized value in a 32-bit float, so the semitones are
        // converted first.
        parameter->setValue(static_cast<float>(MidiEffect::normalizedFromSemitones(semitones)));
        host->idle();
    }

    // Renders in blocks of 256 and makes the last one shorter when needed: 600 frames become 256,
    // 256 and 88. Event times in the schedule count from the host's first rendered frame, not from
    // the start of this call. A null schedule renders without events.
    void render(RenderSchedule* schedule, uint64 frames) {
        for (uint64 done = 0; done < frames; done += block) {
            const auto count = static_cast<uint32>(std::min<uint64>(block, frames - done));
            ASSERT_EQ(host->renderBlock(count, schedule ? schedule->eventsForBlock(host->position(), count) : nullptr),
                      platform::noErr);
        }
    }

    // Also the maximum that prepare announces, so no call to renderBlock in render asks for more
    // frames than were agreed.
    static constexpr uint32 block = 256;
    std::string error;
    // Declared before host and therefore destroyed after it, so the block given to the audio unit
    // does not outlive the recorder behind it.
    MIDIOutputRecorder recorder;
    std::unique_ptr<OfflineHost> host;
};

TEST_F(MidiEffectThroughWrapper, IsAMIDIProcessorWithOneMIDIOutputAndNoAudio) {
    const auto& unit = host->audioUnit();
    EXPECT_EQ(unit->componentDescription().componentType, platform::kAudioUnitType_MIDIProcessor);
    EXPECT_EQ(unit->inputBusses()->count(), 0u);
    EXPECT_EQ(unit->outputBusses()->count(), 0u);
    ASSERT_EQ(unit->MIDIOutputNames()->count(), 1u);
    ASSERT_NE(unit->MIDIOutputNames()->objectAtIndex(0).string(), nullptr);
    EXPECT_EQ(*unit->MIDIOutputNames()->objectAtIndex(0).string(), "Transposed Notes");
    const auto transposeParameter = unit->parameterTree()->parameterWithAddress(MidiEffect::transposeId);
    ASSERT_NE(transposeParameter, nullptr);
    // With a null pointer the parameter gives the text of its current value, which is no
    // transposition in a new unit.
    EXPECT_EQ(transposeParameter->stringFromValue(nullptr), "0");
}

TEST_F(MidiEffectThroughWrapper, NotesComeOutTransposedAtTheirSampleTimes) {
    prepare();
    transpose(7);
    RenderSchedule schedule;
    // The three times fall into different blocks: 300 is frame 44 of the second and 700 is frame
    // 188 of the third. A wrong block start would show in the recorded times.
    schedule.noteOn(10, 0, 60, 100).noteOff(300, 0, 60).noteOn(700, 3, 48, 64);
    render(&schedule, 4 * block);
    // Through the unit's MIDI scheduling too, as a host's MIDI thread sends it: at the next render.
    const std::uint8_t noteOff[] = {0x83, 48, 0};
    (*host->audioUnit()->scheduleMIDIEventBlock())(platform::AUEventSampleTimeImmediate + 20, 0, 3, noteOff);
    render(nullptr, block);

    // Seven semitones turn 60 into 67 and 48 into 55. Velocities and channels come through
    // unchanged: 0x93 and 0x83 are note on and note off on channel 3. The last message was sent
    // for 20 frames into the fifth block, so it is stamped 1024 + 20 = 1044.
    EXPECT_EQ(recorder.messages(), (std::vector<Message>{{10, 0, {0x90, 67, 100}},
                                                         {300, 0, {0x80, 67, 0}},
                                                         {700, 0, {0x93, 55, 64}},
                                                         {4 * block + 20, 0, {0x83, 55, 0}}}));
    EXPECT_EQ(recorder.dropped(), 0u);
}

TEST_F(MidiEffectThroughWrapper, AHeldNoteEndsAtItsPitchAfterTheTranspositionChanged) {
    prepare();
    transpose(-12);
    RenderSchedule schedule;
    schedule.noteOn(0, 0, 72, 90);
    render(&schedule, block);
    transpose(5);
    schedule.clear();
    // The position is now 256, the end of the first block, so these events are due at 259 and 260.
    // The note-off must still give 72 - 12 = 60, while the new note gives 72 + 5 = 77.
    schedule.noteOff(host->position() + 3, 0, 72).noteOn(host->position() + 4, 0, 72, 90);
    render(&schedule, block);
    // All Notes Off, as a host's stop sends it, ends the note at the pitch it sounds.
    schedule.clear();
    schedule.midi(host->position() + 1, {0xB0, 123, 0});
    render(&schedule, block);

    EXPECT_EQ(recorder.messages(), (std::vector<Message>{{0, 0, {0x90, 60, 90}},
                                                         {block + 3, 0, {0x80, 60, 0}},
                                                         {block + 4, 0, {0x90, 77, 90}},
                                                         {2 * block + 1, 0, {0x80, 77, 0}}}));
}

TEST_F(MidiEffectThroughWrapper, RenderingWithMIDIInAndOutAllocatesNothing) {
    prepare();
    transpose(3);
    RenderSchedule schedule;
    // The whole schedule is built before the hook exists, because building it allocates. Each note
    // starts and ends inside its own block, on keys 40 to 79.
    for (uint64 i = 0; i < 200; ++i) {
        const auto key = static_cast<uint8>(40 + i % 40);
        schedule.noteOn(i * block + 5, 0, key, 100).noteOff(i * block + 100, 0, key);
    }
    render(&schedule, block); // the first block may set up lazily
    std::size_t allocations = 0;
    std::size_t locks = 0;
    {
        Orvanne::AllocationHook hook;
        // The recorder is called during these blocks, so its own storing of messages is measured
        // along with the plug-in and the wrapper.
        render(&schedule, 199 * block);
        allocations = hook.allocations();
        locks = hook.locks();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
    // Two messages from each of 200 blocks. Without this check, a run in which no notes came
    // through would also have allocated nothing.
    EXPECT_EQ(recorder.messages().size(), 400u);
}

TEST_F(MidiEffectThroughWrapper, TheFullStateKeepsTheTransposition) {
    prepare();
    transpose(-5);
    render(nullptr, block); // the processor, whose state is saved, takes the change with the next block
    const auto state = host->audioUnit()->fullState();
    ASSERT_NE(state, nullptr);

    auto other = makeHost();
    ASSERT_NE(other, nullptr);
    // The state goes in before this host is prepared, and the rendering below shows that it is
    // still in force afterwards.
    other->audioUnit()->setFullState(state);
    other->idle();
    EXPECT_EQ(MidiEffect::semitonesFromNormalized(
                  other->unit()->parameterTree()->parameterWithAddress(MidiEffect::transposeId)->value()),
              -5);
    MIDIOutputRecorder otherRecorder;
    other->audioUnit()->setMIDIOutputEventBlock(otherRecorder.block());
    RenderSetup setup;
    ASSERT_EQ(other->prepare(setup, error), true) << error;
    RenderSchedule schedule;
    schedule.noteOn(0, 0, 60, 100);
    ASSERT_EQ(other->renderBlock(64, schedule.eventsForBlock(0, 64)), platform::noErr);
    // 60 - 5 = 55 shows that the processor took the state too; the check on the parameter tree
    // covers only the value that the host displays.
    EXPECT_EQ(otherRecorder.messages(), (std::vector<Message>{{0, 0, {0x90, 55, 100}}}));
}

} // namespace
