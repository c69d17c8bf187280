// The MIDI transposer on its own: notes keep the pitch they started at whatever the transposition
// becomes, processBlock as hosts call it, the parameter's texts and the saved states.
#include "examples/midieffect/controller.h"
#include "examples/midieffect/notetransposer.h"
#include "examples/midieffect/parameters.h"
#include "examples/midieffect/processor.h"
#include "examples/midieffect/stateformat.h"
#include "examples/statestream.h"
#include "hosting/eventlist.h"
#include "hosting/hostapplication.h"
#include "hosting/nsdataibstream.h"
#include "hosting/parameterchanges.h"
#include "orvanne/iptr.h"
#include "rtcheck/allocationhook.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;
namespace MidiEffect = Orvanne::Examples::MidiEffect;

namespace {

// Fills the structure that belongs to the kind; anything but note on and note off is written as
// poly pressure. The values are given by position, so they depend on the order of the fields.
// Identifier 7 is the same throughout, so these tests tell notes apart by channel and key.
Event note(uint16 type, int16 channel, int16 key, int32 offset = 0) {
    Event e{};
    e.sampleOffset = offset;
    e.type = type;
    if (type == Event::noteOnEvent) e.noteOn = {channel, key, 0.0f, 0.75f, 0, 7};
    else if (type == Event::noteOffEvent) e.noteOff = {channel, key, 0.0f, 7, 0.0f};
    else e.polyPressure = {channel, key, 0.5f, 7};
    return e;
}
Event on(int16 channel, int16 key, int32 offset = 0) { return note(Event::noteOnEvent, channel, key, offset); }
Event off(int16 channel, int16 key, int32 offset = 0) { return note(Event::noteOffEvent, channel, key, offset); }
Event pressure(int16 channel, int16 key) { return note(Event::polyPressureEvent, channel, key); }

// An event as "on 0 67": kind, channel and the pitch it carries.
std::string describe(const Event& e) {
    // Kinds without a key of their own are given by number, which lets a test see that such an
    // event was passed on.
    switch (e.type) {
    case Event::noteOnEvent: return "on " + std::to_string(e.noteOn.channel) + " " + std::to_string(e.noteOn.pitch);
    case Event::noteOffEvent: return "off " + std::to_string(e.noteOff.channel) + " " + std::to_string(e.noteOff.pitch);
    case Event::polyPressureEvent:
        return "pressure " + std::to_string(e.polyPressure.channel) + " " + std::to_string(e.polyPressure.pitch);
    default: return "type " + std::to_string(e.type);
    }
}

TEST(NoteTransposer, NotesEndAtThePitchTheyStartedAtWhateverTheTranspositionBecomes) {
    // Each step: a transposition, then an event in; what comes out.
    struct Step {
        int32 semitones;
        Event in;
        std::vector<std::string> out;
    } steps[] = {
        {7, on(0, 60), {"on 0 67"}},
        {-5, on(0, 62), {"on 0 57"}},          // a new note takes the new transposition
        {-5, pressure(0, 60), {"pressure 0 67"}}, // a held note's pressure follows it
        {12, off(0, 60), {"off 0 67"}},        // and its note off ends it where it sounds
        {12, off(0, 60), {}},                  // a key that no longer sounds
        {12, on(0, 62), {"off 0 57", "on 0 74"}}, // a sounding key started again: ended first
        {12, on(1, 62), {"on 1 74"}},          // channels are kept apart
        {24, on(0, 110), {}},                  // above 127
        {24, off(0, 110), {}},
        {-24, on(0, 10), {}},                  // below 0
        {0, on(16, 60), {}},                   // no such channel
        {0, off(0, 128), {}},                  // no such key
    };
    // One transposer goes through the whole table, so the steps depend on their order. Key 60
    // starts at +7 and sounds as 67; steps three and four still expect 67 although the
    // transposition is -5 and then 12 by that time.
    MidiEffect::NoteTransposer transposer;
    for (const Step& step : steps) {
        transposer.setSemitones(step.semitones);
        // One event in can give two out, as when a sounding key is struck again: the note-off for
        // the old pitch and then the new note-on. Entries past the returned count are not to be
        // read.
        Event out[MidiEffect::NoteTransposer::maxOutputs];
        const int32 count = transposer.process(step.in, out);
        std::vector<std::string> made;
        for (int32 i = 0; i < count; ++i) made.push_back(describe(out[i]));
        EXPECT_EQ(made, step.out) << describe(step.in) << " at " << step.semitones;
    }
    // Key 62 was last started at +12 and not ended, so it counts as sounding at 74. Key 110 at +24
    // would be 134, so it did not start and has no pitch, which reads as -1.
    EXPECT_EQ(transposer.soundingPitch(0, 62), 74);
    EXPECT_EQ(transposer.soundingPitch(0, 110), -1);
    transposer.reset();
    EXPECT_EQ(transposer.soundingPitch(0, 62), -1);
}

// The processor driven as a host drives it, with its own event lists and parameter changes.
class TransposerRig {
public:
    TransposerRig()
        : plugin(static_cast<MidiEffect::Processor*>(static_cast<IComponent*>(MidiEffect::Processor::create()))) {
        EXPECT_EQ(plugin->startUp(&host), resultOk);
        // The effect has no audio busses, hence null arrangements with counts of 0.
        EXPECT_EQ(plugin->applyBusArrangements(nullptr, 0, nullptr, 0), resultOk);
        ProcessingSetup setup;
        setup.sampleRate = 48000;
        setup.maxSamplesPerBlock = 512;
        EXPECT_EQ(plugin->configureProcessing(setup), resultOk);
        // Activated before processing is enabled, after the setup has been accepted. The
        // destructor undoes these steps in the opposite order.
        EXPECT_EQ(plugin->activate(1), resultOk);
        EXPECT_EQ(plugin->enableProcessing(1), resultOk);
        // The process data keeps pointing at the rig's own lists, so this is done once. The tests
        // refill the lists between blocks, and block sets the frame count.
        data.inputEvents = &input;
        data.outputEvents = &output;
        data.inputParameterChanges = &changes;
    }
    // Runs while the members still exist. The host is declared after the plug-in and so is
    // destroyed before it, which means the plug-in has to be shut down here and not left to its
    // own pointer.
    ~TransposerRig() {
        plugin->enableProcessing(0);
        plugin->activate(0);
        plugin->shutDown();
    }

    void add(Event event) { EXPECT_EQ(input.addEvent(event), resultOk); }
    // Queues a change for the next block; nothing moves until that block is processed. Both calls
    // report an index through the same variable, first that of the queue and then that of the
    // point, and neither is needed afterwards.
    void transpose(int32 semitones, int32 offset = 0) {
        int32 index = 0;
        IParamValueQueue* queue = changes.addParameterData(MidiEffect::transposeId, index);
        queue->addPoint(offset, MidiEffect::normalizedFromSemitones(semitones), index);
    }
    // One block; what came out, as "on 0 67 @12" (the offset after @).
    std::vector<std::string> block(int32 frames = 256) {
        data.numSamples = frames;
        output.clear();
        EXPECT_EQ(plugin->processBlock(data), resultOk);
        // Input and changes are emptied after the block, so the next one sees just what is added
        // from here on. The output is emptied before a block instead, and can still be read once
        // the call returns.
        input.clear();
        changes.clearQueue();
        std::vector<std::string> made;
        for (int32 i = 0; i < output.getEventCount(); ++i) {
            const Event* e = output.getEventByIndex(i);
            // The bus is written as well, so a full entry reads "on 0 48 @10 bus 0".
            made.push_back(describe(*e) + " @" + std::to_string(e->sampleOffset) + " bus " +
                           std::to_string(e->busIndex));
        }
        return made;
    }

    IPtr<MidiEffect::Processor> plugin;
    HostApplication host;
    EventList input{128};
    EventList output{128};
    ParameterChanges changes{4};
    ProcessData data{};
};

TEST(MidiEffectProcessBlock, TransposesTheInputOntoTheOutputAtTheSameOffsets) {
    TransposerRig rig;
    rig.transpose(-12);
    rig.add(on(0, 60, 10));
    Event otherBus = on(0, 61, 11);
    // The effect listens to bus 0. This note must leave no trace, and indeed nothing for key 61 is
    // expected below.
    otherBus.busIndex = 1;
    rig.add(otherBus);
    Event expression{};
    expression.type = Event::noteExpressionValueEvent;
    expression.sampleOffset = 20;
    rig.add(expression);
    // The note comes down an octave, from 60 to 48. The note expression event, kind 4, is passed
    // on at its own offset rather than dropped.
    EXPECT_EQ(rig.block(), (std::vector<std::string>{"on 0 48 @10 bus 0", "type 4 @20 bus 0"}));

    // The transposition moves while the note is held: it ends where it started.
    rig.transpose(5);
    rig.add(off(0, 60, 3));
    rig.add(on(0, 60, 4));
    EXPECT_EQ(rig.block(), (std::vector<std::string>{"off 0 48 @3 bus 0", "on 0 65 @4 bus 0"}));

    // An inactive output bus drops what is made, but the note still counts as sounding; an
    // inactive input bus passes nothing.
    EXPECT_EQ(rig.plugin->setBusActive(mediaTypeEvent, directionOutput, 0, 0), resultOk);
    // The transposition is still +5 from the block before, so this note counts as sounding at 75
    // although nobody hears it.
    rig.add(on(0, 70));
    EXPECT_EQ(rig.block(), std::vector<std::string>());
    EXPECT_EQ(rig.plugin->setBusActive(mediaTypeEvent, directionOutput, 0, 1), resultOk);
    EXPECT_EQ(rig.plugin->setBusActive(mediaTypeEvent, directionInput, 0, 0), resultOk);
    // With the input bus off this note-off does not reach the transposer, so key 70 stays held.
    // The same event sent again with the bus back on is the one that ends it, at 75.
    rig.add(off(0, 70));
    EXPECT_EQ(rig.block(), std::vector<std::string>());
    EXPECT_EQ(rig.plugin->setBusActive(mediaTypeEvent, directionInput, 0, 1), resultOk);
    rig.add(off(0, 70));
    EXPECT_EQ(rig.block(), (std::vector<std::string>{"off 0 75 @0 bus 0"}));

    // Stopping forgets every held note; bad blocks are refused or skipped harmlessly.
    EXPECT_EQ(rig.plugin->enableProcessing(0), resultOk);
    // Key 60 was started again above and not ended, so it had a pitch to forget; -1 is not just
    // the answer for an unused key.
    EXPECT_EQ(rig.plugin->transposer().soundingPitch(0, 60), -1);
    EXPECT_EQ(rig.plugin->enableProcessing(1), resultOk);
    rig.data.numSamples = -1;
    EXPECT_EQ(rig.plugin->processBlock(rig.data), resultInvalidArgument);
    // No lists, no busses and 0 frames: a block with nothing to do, and accepted as such, unlike
    // the negative frame count.
    ProcessData empty{};
    EXPECT_EQ(rig.plugin->processBlock(empty), resultOk);
}

TEST(MidiEffectProcessBlock, AllocatesAndLocksNothing) {
    TransposerRig rig;
    // Does the same work as the rig's own block but builds no strings, since those would allocate
    // under the hook. It returns the result so that the check can wait until the counting is over.
    auto block = [&rig](int i) {
        // Sweeps the whole range: i = 0 gives -24, 48 gives +24 and 49 starts again at -24.
        rig.transpose(i % 49 - 24, 5);
        // Keys run from 40 to 79 and are not released. From i = 40 on, each note-on therefore
        // strikes a key that is still sounding, so the path that makes two events from one is
        // measured too.
        Event event = on(0, static_cast<int16>(40 + i % 40));
        rig.input.addEvent(event);
        rig.data.numSamples = 128;
        rig.output.clear();
        const ResultCode result = rig.plugin->processBlock(rig.data);
        rig.input.clear();
        rig.changes.clearQueue();
        return result;
    };
    block(0); // the parameter queue takes its first points
    int failures = 0;
    std::size_t allocations = 0;
    std::size_t locks = 0;
    {
        Orvanne::AllocationHook hook;
        for (int i = 1; i <= 100; ++i)
            if (block(i) != resultOk) ++failures;
        allocations = hook.allocations();
        locks = hook.locks();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
}

TEST(MidiEffectParameters, TransposeReadsAndShowsWholeSemitones) {
    // The text is read with or without a sign, unit or spaces around it. 2.6 is rounded to 3, and
    // 99 is held to 24 instead of being refused. Text without a number gives resultFalse. On the
    // way back a plus sign is shown for positive values, no sign for 0, and the unit is left out.
    struct Case {
        const char16_t* text;
        ResultCode result;
        int32 semitones;
        const char16_t* shown;
    } cases[] = {
        {u"+7", resultOk, 7, u"+7"},    {u"-12 st", resultOk, -12, u"-12"}, {u"0", resultOk, 0, u"0"},
        {u" 2.6 ", resultOk, 3, u"+3"}, {u"99", resultOk, 24, u"+24"},      {u"-99st", resultOk, -24, u"-24"},
        {u"up", resultFalse, 0, nullptr},
    };
    for (const Case& c : cases) {
        ParamValue value = -1;
        ASSERT_EQ(MidiEffect::textValue(MidiEffect::transposeId, c.text, value), c.result);
        // A refused text leaves no value to convert, so the other columns of that row are not
        // used.
        if (c.result != resultOk) continue;
        EXPECT_EQ(MidiEffect::semitonesFromNormalized(value), c.semitones);
        char16_t shown[128];
        ASSERT_EQ(MidiEffect::valueText(MidiEffect::transposeId, value, shown), resultOk);
        EXPECT_EQ(std::u16string(shown), c.shown);
    }
    ParamValue value = 0;
    // An unknown parameter is told apart from unreadable text: resultInvalidArgument here,
    // resultFalse for "up".
    EXPECT_EQ(MidiEffect::textValue(1, u"1", value), resultInvalidArgument);
    // -24 to +24 is spread evenly over 0 to 1, so the middle is no transposition.
    EXPECT_EQ(MidiEffect::semitonesFromNormalized(0.5), 0);
    // A value that is not a number has no defined conversion to an integer in C++, so it needs a
    // fixed answer: the lowest step.
    EXPECT_EQ(MidiEffect::semitonesFromNormalized(std::nan("")), MidiEffect::lowestTranspose);
    // Every step survives the trip through a 32-bit float, as hosts carry values.
    for (int32 s = MidiEffect::lowestTranspose; s <= MidiEffect::highestTranspose; ++s)
        EXPECT_EQ(MidiEffect::semitonesFromNormalized(static_cast<float>(MidiEffect::normalizedFromSemitones(s))), s);
}

// Expects the writing to succeed, so a failure shows here and not later as a blob that
// mysteriously will not load.
std::shared_ptr<platform::NSMutableData> written(const std::function<bool(IBStream*)>& write) {
    auto bytes = platform::NSMutableData::data();
    NSMutableDataIBStream stream(bytes);
    EXPECT_EQ(write(&stream), true);
    return bytes;
}

TEST(MidiEffectState, BothHalvesRoundTripAndRefuseWhatIsNotTheirs) {
    TransposerRig rig;
    rig.transpose(-7);
    // Carries the queued change into the processor; saved without this block, the state would
    // still hold the old transposition.
    rig.block();
    auto processorState = written([&](IBStream* s) { return rig.plugin->saveState(s) == resultOk; });

    TransposerRig other;
    {
        NSDataIBStream stream(processorState);
        ASSERT_EQ(other.plugin->loadState(&stream), resultOk);
    }
    // The processor holds the normalized value, so it is converted back and compared in whole
    // semitones.
    EXPECT_EQ(MidiEffect::semitonesFromNormalized(other.plugin->transposeValue()), -7);

    IPtr<MidiEffect::Controller> controller(
        static_cast<MidiEffect::Controller*>(static_cast<Mox::IEditController*>(MidiEffect::Controller::create())));
    {
        NSDataIBStream stream(processorState);
        // The same blob that restored the other processor also sets the controller, which keeps a
        // host's display in step with what is played.
        ASSERT_EQ(controller->loadComponentState(&stream), resultOk);
    }
    EXPECT_EQ(MidiEffect::semitonesFromNormalized(controller->getNormalizedValue(MidiEffect::transposeId)), -7);
    auto controllerState = written([&](IBStream* s) { return controller->saveState(s) == resultOk; });
    {
        NSDataIBStream stream(controllerState);
        EXPECT_EQ(controller->loadState(&stream), resultOk);
    }

    // Refused, value kept: the other half's blob, a value out of range, a short blob, nothing.
    const auto outOfRange = written([](IBStream* s) { return MidiEffect::writeProcessorState(s, 1.5); });
    auto shortBlob = written([](IBStream* s) {
        Examples::StateWriter writer(s);
        // A correct tag and version with no value after them, so it is the missing data that must
        // cause the refusal.
        writer.header("OMPr", 1);
        return writer.ok();
    });
    // The blobs go one after another into the processor restored to -7, and the value is checked
    // after each. The last one has no bytes at all.
    for (const auto& bad : {controllerState, outOfRange, shortBlob, platform::NSMutableData::data()}) {
        NSDataIBStream stream(bad);
        EXPECT_EQ(other.plugin->loadState(&stream), resultFalse);
        EXPECT_EQ(MidiEffect::semitonesFromNormalized(other.plugin->transposeValue()), -7);
    }
    {
        NSDataIBStream stream(processorState);
        // The controller accepted these same bytes through loadComponentState above. As its own
        // state they are refused, so the two halves cannot be mixed up.
        EXPECT_EQ(controller->loadState(&stream), resultFalse);
    }
    EXPECT_EQ(other.plugin->loadState(nullptr), resultInvalidArgument);
}

} // namespace
