// The controller and the processor as a host drives them: programs, the lookahead message before
// the latency restart, the MIDI mapping, the factory and calls a host should not make.
#include "effecttestsupport.h"

#include "examples/effect/effectfactory.h"
#include "examples/effect/effectids.h"
#include "examples/effect/programs.h"
#include "examples/programchange.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace effecttest;
using Orvanne::Examples::normalizedFromProgram;

namespace {

// A program as a host sends it: program / count in 32-bit floats.
ParamValue hostProgramValue(int32 program) { return static_cast<float>(program) / static_cast<float>(programCount); }

} // namespace

// Chooses each program on the controller and, separately, through the processor's parameter
// changes. Both sides work out the values for themselves, so the test compares each with the same
// program table entry.
TEST(EffectPrograms, eachProgramSetsItsValuesOnBothSides) {
    EffectPair pair;
    startProcessing(*pair.processor, *pair.processor);
    StereoBlock block(64);
    // Counts down so that program 0 follows program 1 and is a real change rather than a repeat of
    // the current program.
    for (int32 p = programCount - 1; p >= 0; --p) {
        const Program& program = programTable()[static_cast<std::size_t>(p)];
        // Cleared in each round, because the comparison below expects exactly one restart call
        // carrying the parameter values flag and no other.
        pair.handler.restarts.clear();
        ASSERT_EQ(resultOk, pair.controller->setNormalizedValue(programId, hostProgramValue(p)));
        EXPECT_EQ(std::vector<int32>{restartParameterValues}, pair.handler.restarts) << program.name;
        // Compared exactly: the controller must keep the double for program p, not the rounded
        // 32-bit float it was given.
        EXPECT_EQ(normalizedFromProgram(p, programCount), pair.controller->getNormalizedValue(programId));
        EXPECT_DOUBLE_EQ(gainNormalized(program.gainDB), pair.controller->getNormalizedValue(gainId)) << program.name;
        EXPECT_DOUBLE_EQ(mixNormalized(program.mixPercent), pair.controller->getNormalizedValue(mixId));
        EXPECT_DOUBLE_EQ(cutoffNormalized(program.cutoffHz), pair.controller->getNormalizedValue(cutoffId));

        // The processor gets the program through its own block; setting it on the controller above
        // does not stand in for that.
        block.change(programId, hostProgramValue(p));
        ASSERT_EQ(resultOk, block.process(*pair.processor));
        EXPECT_DOUBLE_EQ(gainNormalized(program.gainDB), pair.processor->normalizedValue(gainIndex)) << program.name;
        EXPECT_DOUBLE_EQ(mixNormalized(program.mixPercent), pair.processor->normalizedValue(mixIndex));
        EXPECT_DOUBLE_EQ(cutoffNormalized(program.cutoffHz), pair.processor->normalizedValue(cutoffIndex));
    }
}

// A full synchronisation repeats the program's value with every other value; the edits made
// since the program was chosen must survive it, whatever order the queues come in.
TEST(EffectPrograms, processorKeepsEditsWhenTheSameProgramArrivesAgain) {
    auto processor = makeProcessor();
    startProcessing(*processor, *processor);
    StereoBlock block(64);
    block.change(programId, hostProgramValue(1));
    block.process(*processor);
    block.change(gainId, gainNormalized(-20.0));
    block.process(*processor);
    // The same value as in the first block. Since the program has not changed, its gain must not
    // replace the -20 dB set in between.
    block.change(programId, hostProgramValue(1));
    block.process(*processor);
    EXPECT_DOUBLE_EQ(gainNormalized(-20.0), processor->normalizedValue(gainIndex));

    // A new program and an explicit value in one block: the explicit value wins.
    block.change(gainId, gainNormalized(-3.0));
    // Queued after the gain, so a processor that applied changes simply in queue order would lose
    // the -3 dB.
    block.change(programId, hostProgramValue(3));
    block.process(*processor);
    EXPECT_DOUBLE_EQ(gainNormalized(-3.0), processor->normalizedValue(gainIndex));
    // The cutoff had no explicit value in this block and therefore comes from program 3, which
    // shows that the program itself was applied.
    EXPECT_DOUBLE_EQ(cutoffNormalized(programTable()[3].cutoffHz), processor->normalizedValue(cutoffIndex));
}

// The host reads the latency inside restartComponent, before any render call: the processor must
// already know the new lookahead by then.
TEST(EffectLatency, processorKnowsTheNewLatencyWhenTheHostIsToldToReadIt) {
    // The pair connects controller and processor, so the lookahead can reach the processor as a
    // message without a block being processed.
    EffectPair pair;
    startProcessing(*pair.processor, *pair.processor, 48000);
    std::vector<uint32> latencyAtRestart;
    // Runs inside the controller's restart call and reads the latency at that very moment. Reading
    // it after setNormalizedValue returned would not show whether the message went out first.
    pair.handler.onRestart = [&](int32 flags) {
        if (flags & restartLatency) latencyAtRestart.push_back(pair.processor->latencySamples());
    };
    ASSERT_EQ(resultOk, pair.controller->setNormalizedValue(lookaheadId, lookaheadNormalized(3.0)));
    // 3 ms at 48000 Hz is 0.003 * 48000 = 144 samples. A single entry also proves that the latency
    // was announced once.
    EXPECT_EQ(std::vector<uint32>{144}, latencyAtRestart);
    EXPECT_EQ(std::vector<int32>{restartLatency}, pair.handler.restarts);

    // The same value again, also as the 32-bit float a host hands back, tells nobody.
    pair.controller->setNormalizedValue(lookaheadId, lookaheadNormalized(3.0));
    // Rounding to a float can alter the last digits, so an exact comparison in the controller
    // could take this for a new value and cause a needless restart.
    pair.controller->setNormalizedValue(lookaheadId, static_cast<float>(lookaheadNormalized(3.0)));
    EXPECT_EQ(1u, pair.handler.restarts.size());

    // A loaded component state with another lookahead: the host reads the latency again.
    auto other = makeProcessor();
    StereoBlock block(16);
    // Gives a second, unconnected processor 10 ms, so that its saved state differs from the 3 ms
    // the controller holds.
    block.change(lookaheadId, lookaheadNormalized(10.0));
    block.process(*other);
    const Blob state = saved([&](IBStream* s) { return other->saveState(s); });
    ASSERT_EQ(resultOk, pair.controller->loadComponentState(readerOf(state)));
    // The list still holds the first restart; loading the state adds exactly one more.
    EXPECT_EQ((std::vector<int32>{restartLatency, restartLatency}), pair.handler.restarts);
}

TEST(EffectLatency, unconnectedControllerStillAnnouncesAndProcessorTakesOnlyItsMessage) {
    auto controller = makeController();
    RecordingHandler handler;
    controller->attachComponentHandler(&handler);
    EXPECT_EQ(resultOk, controller->setNormalizedValue(lookaheadId, 1.0));
    EXPECT_EQ(std::vector<int32>{restartLatency}, handler.restarts);
    // The handler is declared after the controller and is destroyed before it, so the controller
    // must let go of it here.
    controller->attachComponentHandler(nullptr);

    HostApplication host;
    auto processor = makeProcessor();
    EXPECT_EQ(resultInvalidArgument, processor->notify(nullptr));
    // Builds a message as a host would, with an id and one float attribute, and returns the
    // processor's answer. The message is made afresh for each call, so no attribute carries over
    // from the one before.
    auto sendToProcessor = [&](const char* id, const char* attribute, double value) {
        void* made = nullptr;
        host.createInstance(IMessage::iid.data, IMessage::iid.data, &made);
        IPtr<IMessage> message(static_cast<IMessage*>(made));
        message->setMessageID(id);
        message->getAttributes()->setFloat(attribute, value);
        return processor->notify(message);
    };
    EXPECT_EQ(resultFalse, sendToProcessor("Other", lookaheadValueAttribute, 0.5));
    EXPECT_EQ(resultFalse, sendToProcessor(lookaheadMessageId, "other", 0.5));
    // The attribute holds a normalized value, so 1.5 is outside 0..1 and is refused, not clamped.
    EXPECT_EQ(resultFalse, sendToProcessor(lookaheadMessageId, lookaheadValueAttribute, 1.5));
    // Still 0 after the three refused messages: none of them changed the lookahead in part.
    EXPECT_EQ(0u, processor->latencySamples());
    EXPECT_EQ(resultOk, sendToProcessor(lookaheadMessageId, lookaheadValueAttribute, 0.5));
    EXPECT_EQ(441u, processor->latencySamples()); // 10 ms at the default 44100 Hz
}

TEST(EffectMidiMapping, controller7OfEveryChannelIsGainAndNothingElseIsMapped) {
    auto controller = makeController();
    // MIDI channels count from 0 here, so 0..15 are all sixteen.
    for (int16 channel = 0; channel < 16; ++channel) {
        ParameterId id = 0;
        EXPECT_EQ(resultOk, controller->getControllerAssignment(0, channel, 7, id)) << channel;
        EXPECT_EQ(static_cast<ParameterId>(gainId), id);
    }
    struct Case {
        int32 bus;
        int16 channel;
        int16 controllerNumber;
    };
    // Other controllers, numbers past the 0..127 of MIDI controllers, a second bus, and channels
    // just outside either end of 0..15.
    for (const Case& c : {Case{0, 0, 1}, Case{0, 0, 10}, Case{0, 0, 128}, Case{0, 0, 129}, Case{1, 0, 7},
                          Case{0, 16, 7}, Case{0, -1, 7}}) {
        // An arbitrary start value; a refusal must leave the caller's id untouched.
        ParameterId id = 12345;
        EXPECT_EQ(resultFalse, controller->getControllerAssignment(c.bus, c.channel, c.controllerNumber, id));
        EXPECT_EQ(12345u, id);
    }
    int32 unit = -5;
    // Channel 15 is the last valid one. Units are tied to channels for the event input, so the
    // same question about an audio bus is refused.
    EXPECT_EQ(resultOk, controller->unitForChannel(mediaTypeEvent, directionInput, 0, 15, unit));
    EXPECT_EQ(rootUnitId, unit);
    EXPECT_EQ(resultFalse, controller->unitForChannel(mediaTypeAudio, directionInput, 0, 0, unit));
}

TEST(EffectFactory, offersTheProcessorFirstAndItsController) {
    // Walks the path a host takes: list the classes, create the processor, ask it for its
    // controller's class id, and create that from the same factory.
    IPtr<IPluginFactory2> factory(static_cast<IPluginFactory2*>(createEffectFactory()));
    ASSERT_EQ(2, factory->classCount());
    ClassInfoRecord info{};
    ASSERT_EQ(resultOk, factory->describeClassExtended(0, info));
    EXPECT_EQ(0, std::strcmp(audioModuleClassCategory, info.category));
    void* made = nullptr;
    ASSERT_EQ(resultOk, factory->createObject(info.classId, IAudioProcessor::iid.data, &made));
    IPtr<IAudioProcessor> processor(static_cast<IAudioProcessor*>(made));
    FUnknownPtr<IComponent> component(processor);
    TUID controllerClass{};
    ASSERT_EQ(resultOk, component->controllerClassId(controllerClass));
    ASSERT_EQ(resultOk, factory->describeClassExtended(1, info));
    // The id the processor names must be the one listed second; if they differed, a host could not
    // find the controller for this processor.
    EXPECT_EQ(0, std::memcmp(controllerClass, info.classId, sizeof(TUID)));
    EXPECT_EQ(0, std::strcmp(componentControllerClassCategory, info.category));
    ASSERT_EQ(resultOk, factory->createObject(controllerClass, IEditController::iid.data, &made));
    IPtr<IEditController> controller(static_cast<IEditController*>(made));
    // A host discovers optional features by querying for them, so each interface must be reachable
    // from the pointer the factory returned.
    EXPECT_EQ(true, FUnknownPtr<IUnitInfo>(controller).get() != nullptr);
    EXPECT_EQ(true, FUnknownPtr<IMidiMapping>(controller).get() != nullptr);
    EXPECT_EQ(true, FUnknownPtr<IConnectionPoint>(controller).get() != nullptr);
    EXPECT_EQ(true, FUnknownPtr<IConnectionPoint>(processor).get() != nullptr);
}

// Calls a misbehaving host may make: each answers with a result code and changes nothing.
TEST(EffectMisuse, badArgumentsAreRefusedWithResultCodes) {
    auto processor = makeProcessor();
    auto controller = makeController();
    EXPECT_EQ(resultInvalidArgument, processor->queryInterface(IComponent::iid.data, nullptr));
    EXPECT_EQ(resultInvalidArgument, controller->queryInterface(IEditController::iid.data, nullptr));
    // Points at itself to start non-null; the failed query must set it to null.
    void* none = &none;
    EXPECT_EQ(resultNoInterface, processor->queryInterface(IEditController::iid.data, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(resultInvalidArgument, processor->startUp(nullptr));
    EXPECT_EQ(resultInvalidArgument, controller->startUp(nullptr));
    EXPECT_EQ(resultInvalidArgument, processor->controllerClassId(nullptr));
    EXPECT_EQ(resultInvalidArgument, processor->loadState(nullptr));
    EXPECT_EQ(resultInvalidArgument, processor->saveState(nullptr));
    EXPECT_EQ(resultInvalidArgument, controller->loadState(nullptr));
    EXPECT_EQ(resultInvalidArgument, controller->loadComponentState(nullptr));
    EXPECT_EQ(resultInvalidArgument, controller->saveState(nullptr));
    EXPECT_EQ(resultInvalidArgument, processor->connectTo(nullptr));
    // The two were never connected, so there is no such peer to let go of.
    EXPECT_EQ(resultInvalidArgument, controller->disconnectFrom(processor.get()));
    EXPECT_EQ(resultInvalidArgument, controller->notify(nullptr));

    BusRecord bus{};
    // Index 1 is one past the only audio input; the cases below try a kind of bus that does not
    // exist, an unknown media type and a negative index.
    EXPECT_EQ(resultInvalidArgument, processor->describeBus(mediaTypeAudio, directionInput, 1, bus));
    EXPECT_EQ(resultInvalidArgument, processor->describeBus(mediaTypeEvent, directionOutput, 0, bus));
    EXPECT_EQ(resultInvalidArgument, processor->describeBus(7, directionInput, 0, bus));
    EXPECT_EQ(resultInvalidArgument, processor->setBusActive(mediaTypeAudio, directionOutput, -1, 1));
    // An arbitrary marker that must survive the refused call.
    SpeakerArrangement arrangement = 77;
    EXPECT_EQ(resultInvalidArgument, processor->busArrangement(directionOutput, 1, arrangement));
    EXPECT_EQ(77u, arrangement);

    ParameterInfo info{};
    EXPECT_EQ(resultInvalidArgument, controller->describeParameter(-1, info));
    // The count itself is the first index past the end, which catches a bounds check that is off
    // by one.
    EXPECT_EQ(resultInvalidArgument, controller->describeParameter(controller->countParameters(), info));
    UnitInfo unit{};
    EXPECT_EQ(resultInvalidArgument, controller->describeUnit(controller->countUnits(), unit));
    EXPECT_EQ(resultInvalidArgument, controller->selectUnit(42));
    // Selecting a real unit right after the refused 42 shows that the refusal did not block later
    // selections.
    EXPECT_EQ(resultOk, controller->selectUnit(toneUnitId));
    EXPECT_EQ(toneUnitId, controller->selectedUnit());

    const ParamValue gainBefore = controller->getNormalizedValue(gainId);
    EXPECT_EQ(resultInvalidArgument, controller->setNormalizedValue(999, 0.5));
    // NaN has no nearest valid value and is refused, whereas the 7.0 below is clamped to 1.0 and
    // accepted.
    EXPECT_EQ(resultInvalidArgument, controller->setNormalizedValue(gainId, std::nan("")));
    EXPECT_EQ(gainBefore, controller->getNormalizedValue(gainId));
    EXPECT_EQ(resultOk, controller->setNormalizedValue(gainId, 7.0));
    EXPECT_EQ(1.0, controller->getNormalizedValue(gainId));
    // The getter has no result code to return, so an unknown id reads as 0.0.
    EXPECT_EQ(0.0, controller->getNormalizedValue(999));
    // The editor view is created for the name "editor"; other names and null give no view.
    EXPECT_EQ(nullptr, controller->createEditorView("other"));
    EXPECT_EQ(nullptr, controller->createEditorView(nullptr));
}

// Only stereo in and stereo out, in 32-bit samples; the setup is refused while active.
TEST(EffectMisuse, refusesOtherLayoutsSampleSizesAndSetups) {
    auto processor = makeProcessor();
    SpeakerArrangement stereo = arrangementStereo;
    SpeakerArrangement mono = arrangementMono;
    SpeakerArrangement surround = arrangement51;
    SpeakerArrangement two[2] = {arrangementStereo, arrangementStereo};
    EXPECT_EQ(resultOk, processor->applyBusArrangements(&stereo, 1, &stereo, 1));
    // Layout refusals answer resultFalse, meaning the host may try another layout, and not
    // resultInvalidArgument.
    EXPECT_EQ(resultFalse, processor->applyBusArrangements(&mono, 1, &stereo, 1));
    EXPECT_EQ(resultFalse, processor->applyBusArrangements(&stereo, 1, &surround, 1));
    EXPECT_EQ(resultFalse, processor->applyBusArrangements(two, 2, &stereo, 1));
    EXPECT_EQ(resultFalse, processor->applyBusArrangements(nullptr, 0, &stereo, 1));
    // A count of 1 with null arrays: the pointers must be checked before the first arrangement is
    // read.
    EXPECT_EQ(resultFalse, processor->applyBusArrangements(nullptr, 1, nullptr, 1));
    EXPECT_EQ(resultOk, processor->canProcessSampleSize(sampleSize32));
    EXPECT_EQ(resultFalse, processor->canProcessSampleSize(sampleSize64));

    struct Setup {
        int32 sampleSize;
        double rate;
        int32 maxBlock;
    };
    // One fault for each case: 64-bit samples, a rate of zero, below zero, NaN or far too high,
    // and an empty block size.
    for (const Setup& s : {Setup{sampleSize64, 48000, 512}, Setup{sampleSize32, 0, 512}, Setup{sampleSize32, -1, 512},
                           Setup{sampleSize32, std::nan(""), 512}, Setup{sampleSize32, 1e9, 512},
                           Setup{sampleSize32, 48000, 0}}) {
        ProcessingSetup setup;
        setup.symbolicSampleSize = s.sampleSize;
        setup.sampleRate = s.rate;
        setup.maxSamplesPerBlock = s.maxBlock;
        EXPECT_EQ(resultFalse, processor->configureProcessing(setup)) << s.rate;
    }
    // The default rate is still in place, so a refused setup is not stored even in part.
    EXPECT_EQ(44100.0, processor->configuredSampleRate());
    ProcessingSetup good;
    good.sampleRate = 96000;
    good.maxSamplesPerBlock = 256;
    EXPECT_EQ(resultOk, processor->configureProcessing(good));
    // Once active, the processor relies on what it prepared for this setup, so a change has to
    // wait until it is inactive again.
    processor->activate(true);
    good.sampleRate = 48000;
    EXPECT_EQ(resultFalse, processor->configureProcessing(good));
    // Still the rate of the accepted setup, not the 48000 just refused.
    EXPECT_EQ(96000.0, processor->configuredSampleRate());
}
