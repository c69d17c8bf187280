// The answers a test configures reach the caller as configured: absurd counts, failures on demand,
// state bytes, text conversions.
#include "hostfakes.h"

#include "testsupport/mockcomponent.h"
#include "testsupport/mockcontroller.h"
#include "testsupport/mockplugin.h"
#include "testsupport/mockpresets.h"

#include "orvanne/iptr.h"
#include "testsupport/bytes.h"

#include <gtest/gtest.h>

#include <climits>

using namespace Orvanne;
using namespace Orvanne::Mox;
using namespace testsupport;

namespace {

using Blobs = std::vector<std::vector<std::uint8_t>>;


// A stereo effect's component and controller, created through the factory.
struct Effect {
    // Goes the way a host does: get the factory, then ask it for both classes by id. The results
    // are not checked here.
    explicit Effect(PluginConfig config) : plugin(MockPlugin::create(std::move(config))) {
        IPtr<FUnknown> module(plugin->makeFactory());
        FUnknownPtr<IPluginFactory> factory(module);
        void* object = nullptr;
        factory->createObject(stereoEffectComponentClass.data, IComponent::iid.data, &object);
        // The void pointer came back for IComponent's id, so it must be cast to exactly that type;
        // the controller below follows the same rule.
        component = IPtr<IComponent>(static_cast<IComponent*>(object));
        factory->createObject(stereoEffectControllerClass.data, IEditController::iid.data, &object);
        controller = IPtr<IEditController>(static_cast<IEditController*>(object));
    }

    // Declared first and so destroyed last, after the two interface pointers have let go of their
    // objects. Tests also use it to change the configuration while the objects are alive.
    std::shared_ptr<MockPlugin> plugin;
    IPtr<IComponent> component;
    IPtr<IEditController> controller;
};

} // namespace

// The counts set here are claims made apart from the lists behind them, so a host can be told of a
// million buses while describing one past the list still fails.
TEST(MockAnswers, AbsurdCountsAndFailuresArriveAsConfigured) {
    PluginConfig config = stereoEffectConfig();
    config.factory.classCount = 1000;
    config.component.audioInputCount = -1;
    config.component.audioOutputCount = 1'000'000;
    config.component.eventInputCount = INT_MIN;
    // A second output whose 6 channels contradict its stereo arrangement. The two failures make
    // both describing it and asking for its arrangement fail.
    config.component.audioOutputs.push_back({"Broken", arrangementStereo, 6, busTypeAux, 0, resultFalse, resultFalse});
    config.controller.parameterCount = -5;
    // Index 1 exists among the four parameters but fails on demand. That differs from index 4,
    // which is past the end and gives another result.
    config.controller.failingParameterIndices = {1};
    config.controller.unitCount = 1 << 30;
    config.controller.programListCount = -1;
    // The claimed number of programs grows while the list still has its three names, so index 2 is
    // the last that exists and index 3 is refused.
    config.controller.programLists[0].programCount = 1'000'000;
    config.controller.programLists[0].failingPrograms = {2};
    config.controller.answersNoteExpression = true;
    config.controller.noteExpressionCount = INT_MAX;
    Effect effect(config);
    FUnknownPtr<IAudioProcessor> processor(effect.component);
    FUnknownPtr<IUnitInfo> units(effect.controller);
    FUnknownPtr<INoteExpressionController> expressions(effect.controller);
    // The rows below call through these three pointers, so the test has to stop here if one is
    // missing.
    ASSERT_NE(processor.get(), nullptr);
    ASSERT_NE(units.get(), nullptr);
    ASSERT_NE(expressions.get(), nullptr);

    BusRecord bus{};
    ParameterInfo parameter{};
    ProgramListRecord list{};
    UnitInfo unit{};
    SpeakerArrangement arrangement = 0;
    NoteExpressionInfoRecord expression{};
    String128 name{};
    struct Row {
        const char* what;
        int64_t answer;
        int64_t expected;
    };
    // The braces evaluate the rows in written order, and some depend on it: the channel count
    // reads the bus that the row before filled, and the program count reads the list described
    // just above it. Such pairs have to stay together.
    const Row rows[] = {
        {"audio inputs", effect.component->countBuses(mediaTypeAudio, directionInput), -1},
        {"audio outputs", effect.component->countBuses(mediaTypeAudio, directionOutput), 1'000'000},
        {"event inputs", effect.component->countBuses(mediaTypeEvent, directionInput), INT_MIN},
        {"event outputs (no override)", effect.component->countBuses(mediaTypeEvent, directionOutput), 0},
        {"unknown media type", effect.component->countBuses(7, directionInput), 0},
        {"describe a real bus", effect.component->describeBus(mediaTypeAudio, directionOutput, 0, bus), resultOk},
        {"its channel count", bus.channelCount, 2},
        {"describe a failing bus", effect.component->describeBus(mediaTypeAudio, directionOutput, 1, bus), resultFalse},
        {"describe beyond the list", effect.component->describeBus(mediaTypeAudio, directionOutput, 5, bus),
         resultInvalidArgument},
        {"describe a negative index", effect.component->describeBus(mediaTypeAudio, directionInput, -1, bus),
         resultInvalidArgument},
        {"failing arrangement", processor->busArrangement(directionOutput, 1, arrangement), resultFalse},
        {"parameters", effect.controller->countParameters(), -5},
        {"failing parameter", effect.controller->describeParameter(1, parameter), resultFalse},
        {"parameter beyond the list", effect.controller->describeParameter(4, parameter), resultInvalidArgument},
        {"units", units->countUnits(), 1 << 30},
        {"unit beyond the list", units->describeUnit(3, unit), resultInvalidArgument},
        {"program lists", units->countProgramLists(), -1},
        {"describe program list", units->describeProgramList(0, list), resultOk},
        {"its program count", list.programCount, 1'000'000},
        {"failing program name", units->programName(100, 2, name), resultFalse},
        {"program beyond the names", units->programName(100, 3, name), resultInvalidArgument},
        {"unknown program list", units->programName(7, 0, name), resultInvalidArgument},
        {"note expressions", expressions->getNoteExpressionTypeCount(0, 0), INT_MAX},
        {"note expression beyond the list", expressions->getNoteExpressionTypeInfo(0, 0, 0, expression),
         resultInvalidArgument},
    };
    // A failed row is named by its text and does not keep the later rows from being checked.
    for (const Row& row : rows) EXPECT_EQ(row.answer, row.expected) << row.what;

    // The extra bus reports the channel count it was given, not its arrangement's.
    effect.plugin->config().component.audioOutputs[1].describeResult = resultOk;
    // The component was created before this change, so the call also shows that the mock reads its
    // configuration when asked, not once at creation.
    ASSERT_EQ(effect.component->describeBus(mediaTypeAudio, directionOutput, 1, bus), resultOk);
    EXPECT_EQ(bus.channelCount, 6);
    EXPECT_EQ(bus.busType, busTypeAux);
}

// Follows the component through a failed save, a load and a second save, then has the controller
// refuse a load. Recording a state and taking it over are separate: a refused state is recorded
// but does not become current.
TEST(MockAnswers, SavedStateIsWhatWasLastLoadedAndAFailedSaveStillWrites) {
    PluginConfig config = stereoEffectConfig();
    config.component.saveStateResult = resultInternalError;
    Effect effect(config);

    hostfakes::MemoryStream saved;
    EXPECT_EQ(effect.component->saveState(&saved), resultInternalError);
    EXPECT_EQ(saved.bytes, bytesOf("CSTATE")) << "wrote its bytes, then failed";

    hostfakes::MemoryStream incoming(bytesOf("NEWSTATE"));
    EXPECT_EQ(effect.component->loadState(&incoming), resultOk);
    effect.plugin->config().component.saveStateResult = resultOk;
    // A fresh stream, so its bytes come from this save alone. They must be the loaded ones, not
    // the CSTATE from the configuration.
    hostfakes::MemoryStream again;
    EXPECT_EQ(effect.component->saveState(&again), resultOk);
    EXPECT_EQ(again.bytes, bytesOf("NEWSTATE"));

    effect.plugin->config().controller.loadStateResult = resultFalse;
    hostfakes::MemoryStream refused(bytesOf("X"));
    EXPECT_EQ(effect.controller->loadState(&refused), resultFalse);
    EXPECT_EQ(effect.plugin->controller()->loadedStates(), Blobs{bytesOf("X")}) << "recorded all the same";
    EXPECT_EQ(effect.plugin->controller()->currentState(), bytesOf("ESTATE")) << "a refused state is not taken";
    // A missing stream is answered with an error code, though saving is not configured to fail
    // here.
    EXPECT_EQ(effect.controller->saveState(nullptr), resultInvalidArgument);
}

TEST(MockAnswers, ParameterValuesAndTextsAreRecordedAndConverted) {
    PluginConfig config = stereoEffectConfig();
    config.controller.valueTextUnit = "dB";
    Effect effect(config);
    // The same object as effect.controller, seen as the mock, which gives access to the calls it
    // recorded.
    MockController& mock = *effect.plugin->controller();

    // 0.5 is the default that stereoEffectConfig() gives to Gain, parameter 100.
    EXPECT_EQ(effect.controller->getNormalizedValue(100), 0.5) << "starts at the default";
    EXPECT_EQ(effect.controller->setNormalizedValue(100, 0.75), resultOk);
    EXPECT_EQ(effect.controller->setNormalizedValue(999, 0.1), resultInvalidArgument);
    EXPECT_EQ(mock.normalizedValue(100), 0.75);
    // The refused call for the unknown id 999 is in the list too: calls are recorded whether or
    // not they succeed.
    EXPECT_EQ(mock.setNormalizedValueCalls(), (std::vector<ParameterValueCall>{{100, 0.75}, {999, 0.1}}));

    String128 text{};
    ASSERT_EQ(effect.controller->valueToString(100, 0.25, text), resultOk);
    // The text is the normalized number followed by a space and the configured unit; 0.25 is not
    // converted to a decibel scale.
    EXPECT_EQ(std::u16string(text), u"0.25 dB");
    ParamValue value = -1;
    // The unit behind the number is accepted, so a text in the form valueToString() produces can
    // be read back. A text without a number gives resultFalse, yet is recorded as well.
    EXPECT_EQ(effect.controller->stringToValue(100, u"0.4 dB", value), resultOk);
    EXPECT_EQ(value, 0.4);
    EXPECT_EQ(effect.controller->stringToValue(100, u"loud", value), resultFalse);
    EXPECT_EQ(mock.stringToValueTexts(), (std::vector<std::u16string>{u"0.4 dB", u"loud"}));

    effect.plugin->config().controller.valueToStringResult = resultFalse;
    // The z is a marker: if it is still there after the failed call, the mock wrote nothing to the
    // caller's buffer.
    String128 untouched{u'z', 0};
    EXPECT_EQ(effect.controller->valueToString(100, 0.25, untouched), resultFalse);
    EXPECT_EQ(std::u16string(untouched), u"z");
}
