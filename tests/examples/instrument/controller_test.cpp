// The controller's note expression and MPE switch, the factory, and what both halves refuse.
#include "hostfakes.h"
#include "instrumentrig.h"

#include "hosting/nsdataibstream.h"
#include "examples/instrument/controller.h"
#include "examples/instrument/factory.h"
#include "examples/instrument/noteexpression.h"
#include "orvanne/mox/midimapping.h"
#include "orvanne/stringconvert.h"

#include <gtest/gtest.h>

using namespace instrumenttest;

// The controller has to remember whether the host took the switch. It tries at startUp, tries
// again when the host asks for the gesture mapping, and after that sends only when the parameter
// changes, whether by setNormalizedValue or by a loaded state.
TEST(InstrumentController, TheMPEParameterSwitchesTheHostsMPEInputAndSetsTheZone) {
    MPEHostContext host;
    host.ready = false; // as a wrapper before it has made its MPE input
    auto controller = makeController();
    ASSERT_EQ(resultOk, controller->startUp(static_cast<HostApplication*>(&host)));
    // No zone message yet: the zone follows only an enable that the host has taken.
    EXPECT_EQ(std::vector<std::string>{"enable on"}, host.calls);

    // The wrapper reads the gesture mapping once its MPE input exists: the switch goes again.
    host.ready = true;
    // The log is emptied before each step, so every expectation sees just the messages that step
    // caused.
    host.calls.clear();
    PhysicalUIMappingEntry entries[1] = {{physicalUIXMovement, 0}};
    PhysicalUIMappingList list{1, entries};
    // The call matters here for its side effect, the repeated switch; the mapping it writes into
    // the entry is checked in the next test.
    ASSERT_EQ(resultOk, controller->getPhysicalUIMappings(0, 0, list));
    EXPECT_EQ((std::vector<std::string>{"enable on", "zone 0 1-15"}), host.calls);
    host.calls.clear();
    controller->getPhysicalUIMappings(0, 0, list);
    EXPECT_EQ(std::vector<std::string>{}, host.calls) << "sent once it was taken";

    // Switching off sends no zone, while switching on again has to send it anew, as the next step
    // shows.
    ASSERT_EQ(resultOk, controller->setNormalizedValue(Instrument::mpeId, 0.0));
    EXPECT_EQ(std::vector<std::string>{"enable off"}, host.calls);
    host.calls.clear();
    ASSERT_EQ(resultOk, controller->setNormalizedValue(Instrument::mpeId, 1.0));
    EXPECT_EQ((std::vector<std::string>{"enable on", "zone 0 1-15"}), host.calls);

    // A state with MPE off switches it off too.
    InstrumentRig rig;
    rig.setParameter(Instrument::mpeId, 0.0);
    // The parameter change reaches the processor with a processed block. Saved without one, the
    // state would still have MPE on.
    rig.block(1);
    auto bytes = platform::NSMutableData::data();
    {
        // The writing stream is gone before the bytes are read back through a stream of their own,
        // which begins at the first byte.
        NSMutableDataIBStream stream(bytes);
        ASSERT_EQ(resultOk, rig.processor().saveState(&stream));
    }
    // MPE is on in the controller at this point, so the "enable off" below can come only from the
    // loaded state.
    host.calls.clear();
    NSDataIBStream stream(bytes);
    ASSERT_EQ(resultOk, controller->loadComponentState(&stream));
    EXPECT_EQ(std::vector<std::string>{"enable off"}, host.calls);
    // Pairs with startUp, while the host object on this stack still exists.
    controller->shutDown();
}

TEST(InstrumentController, ItListsItsNoteExpressionAndMapsTheMPEGestures) {
    auto controller = makeController();
    // Note expression exists on event bus 0, with channels 0 and 15 as the ends of the accepted
    // range. Outside it the count is 0, which tells a host that there is nothing to ask for.
    EXPECT_EQ(4, controller->getNoteExpressionTypeCount(0, 0));
    EXPECT_EQ(4, controller->getNoteExpressionTypeCount(0, 15));
    EXPECT_EQ(0, controller->getNoteExpressionTypeCount(1, 0));
    EXPECT_EQ(0, controller->getNoteExpressionTypeCount(0, 16));

    struct Expected {
        NoteExpressionTypeId type;
        std::string title;
        double minimum, maximum, defaultValue;
    };
    // Rows stand in the order of the controller's indices, so tuning is index 1, which the query
    // after setTuningRange relies on. Limits are in plain units: tuning runs over 48 semitones
    // either way, not from 0 to 1.
    const Expected expected[] = {
        {noteExpressionVolume, "Volume", 0, 1, 1},
        {noteExpressionTuning, "Tuning", -48, 48, 0},
        {noteExpressionBrightness, "Brightness", 0, 1, 0},
        {noteExpressionExpression, "Pressure", 0, 1, 0},
    };
    for (int32 i = 0; i < 4; ++i) {
        NoteExpressionInfoRecord info{};
        ASSERT_EQ(resultOk, controller->getNoteExpressionTypeInfo(0, 3, i, info));
        EXPECT_EQ(expected[i].type, info.typeId);
        EXPECT_EQ(expected[i].title, Mox::StringConvert::convert(info.title));
        EXPECT_EQ(expected[i].minimum, info.valueDesc.minimum);
        EXPECT_EQ(expected[i].maximum, info.valueDesc.maximum);
        EXPECT_EQ(expected[i].defaultValue, info.valueDesc.defaultValue);
    }

    RecordingHandler handler;
    controller->attachComponentHandler(&handler);
    // Of the three calls only this one is accepted, so exactly one restart may reach the handler.
    // A refused range must not make the host read the expressions again.
    ASSERT_EQ(true, controller->setTuningRange(2));
    EXPECT_EQ(false, controller->setTuningRange(0));
    EXPECT_EQ(false, controller->setTuningRange(97));
    EXPECT_EQ(std::vector<int32>{restartNoteExpression}, handler.restarts);
    NoteExpressionInfoRecord tuning{};
    controller->getNoteExpressionTypeInfo(0, 0, 1, tuning);
    // Read after the two refusals, so this also shows that 0 and 97 left the accepted range of 2
    // in place.
    EXPECT_EQ(-2.0, tuning.valueDesc.minimum);
    EXPECT_EQ(2.0, tuning.valueDesc.maximum);
    // The handler is declared after the controller and so is destroyed first; detaching keeps the
    // controller from holding a pointer to a dead object.
    controller->attachComponentHandler(nullptr);

    // The controller writes its answers into this array through the list. The last entry carries a
    // gesture it does not map: that entry is marked invalid, yet the call as a whole succeeds and
    // the other three are still filled in.
    PhysicalUIMappingEntry entries[4] = {{physicalUIPressure, 0}, {physicalUIXMovement, 0}, {physicalUIYMovement, 0},
                                         {7, 0}};
    PhysicalUIMappingList list{4, entries};
    ASSERT_EQ(resultOk, controller->getPhysicalUIMappings(0, 0, list));
    EXPECT_EQ(noteExpressionExpression, entries[0].noteExpressionType);
    EXPECT_EQ(noteExpressionTuning, entries[1].noteExpressionType);
    EXPECT_EQ(noteExpressionBrightness, entries[2].noteExpressionType);
    EXPECT_EQ(noteExpressionInvalid, entries[3].noteExpressionType);
}

TEST(InstrumentController, TheMIDIMappingDrivesPitchBendVolumeAndBrightnessFromEveryChannel) {
    auto controller = makeController();
    // The mapping is asked of the object through an interface pointer, as a host would do it,
    // rather than by a C++ conversion from the concrete controller.
    FUnknownPtr<IMidiMapping> mapping(static_cast<IEditController*>(controller.get()));
    // Has to stop the test on failure, because the loop below calls through this pointer.
    ASSERT_EQ(true, static_cast<bool>(mapping));

    constexpr ParameterId none = 999; // left as it was by every refusal
    struct Case {
        int32 bus;
        int16 channel;
        int16 controller;
        ParameterId expected;
    };
    // The accepted rows cover low and high channels for each of the three controllers. The refused
    // ones include numbers that careless narrowing would let through: keeping just the low four
    // bits would turn channel 16 into 0 and channel 300 into 12, both valid.
    const Case cases[] = {
        {0, 0, controllerPitchBend, Instrument::pitchBendId},
        {0, 15, controllerPitchBend, Instrument::pitchBendId},
        {0, 0, 7, Instrument::volumeId},
        {0, 9, 7, Instrument::volumeId},
        {0, 15, 74, Instrument::brightnessId},
        {0, 3, 74, Instrument::brightnessId},
        {0, 0, controllerChannelPressure, none}, // pressure is note expression only
        {0, 0, 1, none},                         // modulation wheel
        {0, 0, 0, none},
        {0, 0, 127, none},
        {0, 0, 130, none},
        {0, 0, -1, none},
        {0, 0, 32767, none},
        {0, 16, controllerPitchBend, none},
        {0, -1, 7, none},
        {0, 300, 74, none},
        {1, 0, controllerPitchBend, none},
        {-1, 0, 7, none},
        {1000000, 0, 74, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bus " + std::to_string(c.bus) + " channel " + std::to_string(c.channel) + " controller " +
                     std::to_string(c.controller));
        // Set afresh for each row, so an id written by an earlier row cannot make this one pass.
        ParameterId id = none;
        // The expected id also selects the expected result. Channel 15 with controller 74 wants
        // resultOk and brightnessId; channel 16 with pitch bend wants resultFalse and an id still
        // at 999.
        EXPECT_EQ(c.expected == none ? resultFalse : resultOk,
                  mapping->getControllerAssignment(c.bus, c.channel, c.controller, id));
        EXPECT_EQ(c.expected, id);
    }
}

TEST(InstrumentController, MisuseIsRefusedWithAResultCode) {
    auto controller = makeController();
    auto processor = makeProcessor();
    ParameterInfo parameter{};
    UnitInfo unit{};
    ProgramListRecord list{};
    String128 name{};
    int32 unitId = 0;
    NoteExpressionInfoRecord expression{};
    // Claims two entries but has no array, so the pointer must be checked and not just the count.
    PhysicalUIMappingList noEntries{2, nullptr};
    PhysicalUIMappingEntry entry{};
    // Claims 100000 entries where one exists. The count itself has to be refused, since walking
    // the list would run past entry.
    PhysicalUIMappingList tooMany{100000, &entry};
    BusRecord bus{};
    SpeakerArrangement arrangement = 0;
    SpeakerArrangement stereo = arrangementStereo;
    SpeakerArrangement surround = arrangement51;
    SpeakerArrangement twoOutputs[2] = {arrangementStereo, arrangementStereo};
    // Each of the three setups is wrong in one respect only: no sample rate, no block size, or
    // 64-bit samples with an otherwise valid rate and size. Which check refused it is then
    // certain.
    ProcessingSetup noRate;
    noRate.sampleRate = 0;
    noRate.maxSamplesPerBlock = 512;
    ProcessingSetup noBlock;
    noBlock.sampleRate = 48000;
    noBlock.maxSamplesPerBlock = 0;
    ProcessingSetup wide;
    wide.sampleRate = 48000;
    wide.maxSamplesPerBlock = 512;
    wide.symbolicSampleSize = sampleSize64;

    struct Case {
        const char* call;
        ResultCode answer;
        ResultCode expected;
    };
    // The calls run while this array is being initialised, top to bottom and on the same two
    // objects; the loop afterwards only compares. The codes follow a rule: resultInvalidArgument
    // for a malformed request, such as sample size 7 or null outputs, and resultFalse for a
    // well-formed one the instrument does not support, such as 64-bit samples or 5.1.
    const Case cases[] = {
        {"controller queryInterface null", controller->queryInterface(IEditController::iid.data, nullptr), resultInvalidArgument},
        {"MIDI mapping queryInterface null", controller->queryInterface(IMidiMapping::iid.data, nullptr), resultInvalidArgument},
        {"controller startUp null", controller->startUp(nullptr), resultInvalidArgument},
        {"describeParameter -1", controller->describeParameter(-1, parameter), resultInvalidArgument},
        {"describeParameter 7", controller->describeParameter(7, parameter), resultInvalidArgument},
        {"setNormalizedValue unknown", controller->setNormalizedValue(7, 0.5), resultInvalidArgument},
        {"describeUnit 3", controller->describeUnit(3, unit), resultInvalidArgument},
        {"describeProgramList 1", controller->describeProgramList(1, list), resultInvalidArgument},
        {"programName other list", controller->programName(2, 0, name), resultInvalidArgument},
        {"programName 4", controller->programName(Instrument::programListId, 4, name), resultInvalidArgument},
        {"programName null", controller->programName(Instrument::programListId, 0, nullptr), resultInvalidArgument},
        {"selectUnit 9", controller->selectUnit(9), resultInvalidArgument},
        {"unitForChannel audio", controller->unitForChannel(mediaTypeAudio, directionOutput, 0, 0, unitId), resultInvalidArgument},
        {"unitForChannel 16", controller->unitForChannel(mediaTypeEvent, directionInput, 0, 16, unitId), resultInvalidArgument},
        {"expression info 4", controller->getNoteExpressionTypeInfo(0, 0, 4, expression), resultInvalidArgument},
        {"expression info bus 1", controller->getNoteExpressionTypeInfo(1, 0, 0, expression), resultInvalidArgument},
        {"mapping without entries", controller->getPhysicalUIMappings(0, 0, noEntries), resultInvalidArgument},
        {"mapping absurd count", controller->getPhysicalUIMappings(0, 0, tooMany), resultInvalidArgument},
        {"controller notify null", controller->notify(nullptr), resultInvalidArgument},
        {"controller connectTo null", controller->connectTo(nullptr), resultInvalidArgument},
        {"processor queryInterface null", processor->queryInterface(IComponent::iid.data, nullptr), resultInvalidArgument},
        {"processor startUp null", processor->startUp(nullptr), resultInvalidArgument},
        {"controllerClassId null", processor->controllerClassId(nullptr), resultInvalidArgument},
        {"describeBus audio input", processor->describeBus(mediaTypeAudio, directionInput, 0, bus), resultInvalidArgument},
        {"describeBus output 1", processor->describeBus(mediaTypeAudio, directionOutput, 1, bus), resultInvalidArgument},
        {"describeBus event -1", processor->describeBus(mediaTypeEvent, directionInput, -1, bus), resultInvalidArgument},
        {"setBusActive media 5", processor->setBusActive(5, directionInput, 0, 1), resultInvalidArgument},
        {"busArrangement input", processor->busArrangement(directionInput, 0, arrangement), resultInvalidArgument},
        {"arrangements null outputs", processor->applyBusArrangements(nullptr, 0, nullptr, 1), resultInvalidArgument},
        {"arrangements negative", processor->applyBusArrangements(nullptr, -1, &stereo, 1), resultInvalidArgument},
        {"arrangements with an input", processor->applyBusArrangements(&stereo, 1, &stereo, 1), resultFalse},
        {"arrangements 5.1", processor->applyBusArrangements(nullptr, 0, &surround, 1), resultFalse},
        {"arrangements two outputs", processor->applyBusArrangements(nullptr, 0, twoOutputs, 2), resultFalse},
        {"64-bit samples", processor->canProcessSampleSize(sampleSize64), resultFalse},
        {"sample size 7", processor->canProcessSampleSize(7), resultInvalidArgument},
        {"setup without rate", processor->configureProcessing(noRate), resultInvalidArgument},
        {"setup without block", processor->configureProcessing(noBlock), resultInvalidArgument},
        {"setup 64-bit", processor->configureProcessing(wide), resultFalse},
        {"processor notify null", processor->notify(nullptr), resultInvalidArgument},
        {"processor disconnect unknown", processor->disconnectFrom(controller.get()), resultInvalidArgument},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.answer) << c.call;

    // Starts at 0, so stereo must come from the processor, the same one that has just refused 5.1,
    // two outputs and an input.
    SpeakerArrangement after = 0;
    ASSERT_EQ(resultOk, processor->busArrangement(directionOutput, 0, after));
    EXPECT_EQ(arrangementStereo, after) << "refused arrangements change nothing";
    // A null view is how the controller says that it has no editor of its own.
    EXPECT_EQ(nullptr, controller->createEditorView("editor"));
}

TEST(InstrumentController, TheFactoryMakesBothHalvesWhichFindAndConnectToEachOther) {
    IPtr<IPluginFactory2> factory(static_cast<IPluginFactory2*>(Instrument::createFactory()));
    ASSERT_EQ(2, factory->classCount());
    ClassInfoRecord first{};
    ASSERT_EQ(resultOk, factory->describeClassExtended(0, first));
    // Compared as text, since comparing two character arrays directly would compare their
    // addresses. Class 0 has to be the audio module, because the next step creates it as a
    // processor.
    EXPECT_EQ(std::string(audioModuleClassCategory), first.category);

    void* made = nullptr;
    // The object comes back as a void pointer to the interface named by the iid. The cast below
    // must name that same interface; going to any other type from void would give a wrong pointer.
    ASSERT_EQ(resultOk, factory->createObject(first.classId, IAudioProcessor::iid.data, &made));
    IPtr<IAudioProcessor> processor(static_cast<IAudioProcessor*>(made));
    FUnknownPtr<IComponent> component(processor.get());
    ASSERT_EQ(true, static_cast<bool>(component));
    TUID controllerClass{};
    // The controller's class id is taken from the processor and not from the factory's second
    // entry, which proves that the id the processor reports is one the factory can create.
    ASSERT_EQ(resultOk, component->controllerClassId(controllerClass));
    ASSERT_EQ(resultOk, factory->createObject(controllerClass, IEditController::iid.data, &made));
    IPtr<IEditController> controller(static_cast<IEditController*>(made));

    // The bus layout is one audio output, no audio input and one event input: notes in, sound out.
    EXPECT_EQ(1, component->countBuses(mediaTypeAudio, directionOutput));
    EXPECT_EQ(0, component->countBuses(mediaTypeAudio, directionInput));
    EXPECT_EQ(1, component->countBuses(mediaTypeEvent, directionInput));
    BusRecord output{};
    ASSERT_EQ(resultOk, component->describeBus(mediaTypeAudio, directionOutput, 0, output));
    EXPECT_EQ(2, output.channelCount);
    SpeakerArrangement arrangement = 0;
    // The channel count comes from IComponent and the arrangement from IAudioProcessor; the two
    // answers have to agree, 2 channels and stereo.
    ASSERT_EQ(resultOk, processor->busArrangement(directionOutput, 0, arrangement));
    EXPECT_EQ(arrangementStereo, arrangement);

    FUnknownPtr<IConnectionPoint> processorPoint(processor.get());
    FUnknownPtr<IConnectionPoint> controllerPoint(controller.get());
    // A connection is one-sided: each half records its own peer, so a host makes two calls and
    // later undoes both.
    EXPECT_EQ(resultOk, controllerPoint->connectTo(processorPoint));
    EXPECT_EQ(resultOk, processorPoint->connectTo(controllerPoint));
    // Even the peer already held is refused a second time, with resultFalse; the existing
    // connection stays, as the successful disconnect below shows.
    EXPECT_EQ(resultFalse, processorPoint->connectTo(controllerPoint)) << "one peer at a time";
    EXPECT_EQ(resultOk, controllerPoint->disconnectFrom(processorPoint));
    EXPECT_EQ(resultOk, processorPoint->disconnectFrom(controllerPoint));
}
