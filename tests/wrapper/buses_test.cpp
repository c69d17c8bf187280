// Buses, channel capabilities, arrangements and render buffers.
#include "wrapperfixture.h"

#include "platform/nsbundle.h"
#include "testsupport/mockcomponent.h"
#include "testsupport/mockpresets.h"
#include "wrapper/moxbundle.h"

using namespace Orvanne;
using namespace Orvanne::Mox;
using testsupport::BusConfig;
using testsupport::PluginConfig;

namespace wrappertest {
namespace {

// Starts from the stereo effect preset and replaces only its audio buses, so the controller and
// every other setting stay as the preset has them. An empty list leaves no bus in that direction:
// busLayout({}, {arrangementStereo}) has the shape of an instrument.
PluginConfig busLayout(std::vector<SpeakerArrangement> inputs, std::vector<SpeakerArrangement> outputs) {
    PluginConfig config = testsupport::stereoEffectConfig();
    config.component.audioInputs.clear();
    config.component.audioOutputs.clear();
    for (SpeakerArrangement a : inputs) config.component.audioInputs.push_back(BusConfig{"In", a});
    for (SpeakerArrangement a : outputs) config.component.audioOutputs.push_back(BusConfig{"Out", a});
    return config;
}

class Buses : public WrapperTest {};

TEST_F(Buses, EachPlugInBusBecomesAPlatformBusWithItsNameAndChannelLimit) {
    // Three buses in all with three different channel counts (1 in, 2 and 6 out), so a mixed-up
    // index or direction shows in the checks below.
    auto config = busLayout({arrangementMono}, {arrangementStereo, arrangement51});
    config.component.audioOutputs[0].name = "Main Out";
    auto wrapper = makeWrapper(config);
    ASSERT_EQ(wrapper->inputBusses()->count(), 1u);
    ASSERT_EQ(wrapper->outputBusses()->count(), 2u);
    const auto main = (*wrapper->outputBusses())[0];
    EXPECT_EQ(main->name(), "Main Out");
    EXPECT_EQ(main->format()->channelCount(), 2u);
    EXPECT_EQ(main->maximumChannelCount(), 2u);
    EXPECT_EQ(main->format()->sampleRate(), 44100.0);
    EXPECT_EQ((*wrapper->outputBusses())[1]->format()->channelCount(), 6u);
    EXPECT_EQ((*wrapper->inputBusses())[0]->format()->channelCount(), 1u);
    EXPECT_EQ(plugin->component()->busActivations().size(), 3u) << "every plug-in bus is activated";
    EXPECT_EQ(AUv3WrapperTestSeam::engine(*wrapper).processData.numOutputs, 2);
    EXPECT_EQ(AUv3WrapperTestSeam::midiMapping(*wrapper), nullptr) << "the stereo effect's controller has no mapping";
    // The counterpart of the check above: the instrument preset's controller does have a mapping.
    // It comes last because it makes a second wrapper, and the checks before it read the first
    // one's plug-in.
    EXPECT_NE(AUv3WrapperTestSeam::midiMapping(*makeWrapper(testsupport::instrumentConfig())), nullptr);
}

// Per row: plug-in layout, "SupportedNumChannels", accepted, arrangements passed to the plug-in.
struct CapabilityCase {
    const char* name;
    std::vector<SpeakerArrangement> inputs;
    std::vector<SpeakerArrangement> outputs;
    // Digits read in pairs, input channels first, then output channels: mono in and stereo out
    // passes with "12" and fails with "22". A missing input is not held against the input digit,
    // so an instrument passes with "12" as well as with "02".
    const char* capabilities;
    bool accepted;
};

// In the "2221" row the first input and output make 1 in, 2 out, which neither 22 nor 21 allows.
// The second output, mono and without an input, would fit 21, but one fitting pair of buses does
// not make up for a refused one.
const CapabilityCase capabilityCases[] = {
    {"stereo effect, 22", {arrangementStereo}, {arrangementStereo}, "22", true},
    {"mono in, stereo out, 12", {arrangementMono}, {arrangementStereo}, "12", true},
    {"mono in, stereo out, 22", {arrangementMono}, {arrangementStereo}, "22", false},
    {"instrument, 02", {}, {arrangementStereo}, "02", true},
    {"instrument, 12", {}, {arrangementStereo}, "12", true},
    {"two outputs, one input, 22", {arrangementStereo}, {arrangementStereo, arrangementStereo}, "22", true},
    {"odd digit count ignores the last", {arrangementStereo}, {arrangementStereo}, "221", true},
    {"first pair refused, last accepted", {arrangementMono}, {arrangementStereo, arrangementMono}, "2221", false},
    {"no capabilities", {arrangementStereo}, {arrangementStereo}, "", false},
};

TEST_F(Buses, ChannelConfigurationIsCheckedPairByPairAndArrangementsAreAlwaysPassed) {
    for (const CapabilityCase& row : capabilityCases) {
        SCOPED_TRACE(row.name);
        auto wrapper = makeWrapper(busLayout(row.inputs, row.outputs), row.capabilities);
        EXPECT_EQ(AUv3WrapperTestSeam::validateChannelConfig(*wrapper), row.accepted);
        // The calls are read after validateChannelConfig, and the last one is compared, so that it
        // is the validation's own arrangements that count.
        const auto calls = plugin->component()->arrangementCalls();
        ASSERT_FALSE(calls.empty()) << "arrangements reach the plug-in also when refused";
        EXPECT_EQ(calls.back().inputs, row.inputs);
        EXPECT_EQ(calls.back().outputs, row.outputs);
    }
}

TEST_F(Buses, ArrangementsFollowTheHostsFormatsAndARefusalByThePlugInRefuses) {
    auto wrapper = makeWrapper(busLayout({arrangement51}, {arrangement51}), "66");
    const auto bus = (*wrapper->outputBusses())[0];
    // The bus begins with the 6 channels of 5.1, which is also its upper limit: 4 fits, while 8
    // below must fail.
    ASSERT_TRUE(bus->setFormat(platform::AVAudioFormat::initStandardFormatWithSampleRate(44100, 4), nullptr));
    EXPECT_FALSE(bus->setFormat(platform::AVAudioFormat::initStandardFormatWithSampleRate(44100, 8), nullptr))
        << "never more channels than the plug-in's arrangement";
    // The result is not looked at here; the call is needed because it hands the plug-in the
    // arrangements that the next check reads.
    AUv3WrapperTestSeam::validateChannelConfig(*wrapper);
    EXPECT_EQ(plugin->component()->arrangementCalls().back().outputs, (std::vector<SpeakerArrangement>{0}))
        << "4 channels have no arrangement of their own";

    // Changes the mock's answer while the wrapper is already using it. The output then goes back
    // to 6 channels so that "66" fits again and the refusal can only come from the plug-in.
    plugin->config().component.applyBusArrangementsResult = resultFalse;
    ASSERT_TRUE(bus->setFormat(platform::AVAudioFormat::initStandardFormatWithSampleRate(44100, 6), nullptr));
    EXPECT_FALSE(AUv3WrapperTestSeam::validateChannelConfig(*wrapper));
}

TEST_F(Buses, ABusWithoutArrangementIsAbsentButStillActivatedAndNeverIndexedPast) {
    auto config = busLayout({arrangementStereo}, {arrangementStereo, arrangementStereo});
    // The two outputs fail in different ways: the first gives no arrangement and so loses its
    // platform bus, the second only fails to describe itself and keeps one.
    config.component.audioOutputs[0].arrangementResult = resultFalse;
    config.component.audioOutputs[1].describeResult = resultFalse;
    auto wrapper = makeWrapper(config, "2202");
    ASSERT_EQ(wrapper->outputBusses()->count(), 1u) << "no platform bus for the first output";
    // Platform index 0 is the plug-in's output 1 here, because the first output has no platform
    // bus. Code that goes from one numbering to the other must not assume that the indices match.
    EXPECT_EQ((*wrapper->outputBusses())[0]->name(), "") << "a failed description keeps the default name";
    EXPECT_EQ(plugin->component()->busActivations().size(), 3u);
    // Output 0 of the plug-in has no platform bus: it counts as absent, and output 1 keeps its
    // own bus: (2 in, 0 out) then (0 in, 2 out).
    EXPECT_TRUE(AUv3WrapperTestSeam::validateChannelConfig(*wrapper));
    // The list keeps a place for each plug-in output: 0 for the absent one, then 0x3, two speaker
    // bits for two channels.
    EXPECT_EQ(plugin->component()->arrangementCalls().back().outputs, (std::vector<SpeakerArrangement>{0, 0x3}));

    AUv3WrapperTestSeam::allocateBusBuffers(*wrapper);
    // Buffers are indexed by the plug-in's bus number, not the platform's, so the absent output
    // keeps an empty entry and output 1 finds its two channels at index 1.
    ASSERT_EQ(AUv3WrapperTestSeam::engine(*wrapper).outputBusBuffers.size(), 2u) << "one entry per plug-in bus";
    EXPECT_EQ(AUv3WrapperTestSeam::engine(*wrapper).outputBusBuffers[0].workingBufferList, nullptr);
    EXPECT_EQ(AUv3WrapperTestSeam::engine(*wrapper).outputBusBuffers[0].channelCount(), 0u);
    EXPECT_EQ(AUv3WrapperTestSeam::engine(*wrapper).outputBusBuffers[1].channelCount(), 2u);
}

TEST_F(Buses, RenderBuffersFollowTheFormatsAndInstrumentsGetAStereoInput) {
    auto wrapper = makeWrapper(testsupport::instrumentConfig(), "02");
    AUv3WrapperTestSeam::allocateBusBuffers(*wrapper);
    ASSERT_EQ(AUv3WrapperTestSeam::engine(*wrapper).outputBusBuffers.size(), 1u);
    ASSERT_EQ(AUv3WrapperTestSeam::engine(*wrapper).inputBusBuffers.size(), 1u) << "the extra stereo input of an instrument";
    EXPECT_EQ(AUv3WrapperTestSeam::engine(*wrapper).inputBusBuffers[0].channelCount(), 2u);
    const auto& out = AUv3WrapperTestSeam::engine(*wrapper).outputBusBuffers[0];
    EXPECT_EQ(out.frameCapacity, wrapper->maximumFramesToRender());
    ASSERT_NE(out.sharedBufferList, nullptr);
    EXPECT_EQ(out.sharedBufferList->mNumberBuffers, 2u);
    // Each channel has a buffer of its own holding 4-byte float samples, so its size is the frame
    // count times 4, not times 8 for the two channels.
    EXPECT_EQ(out.sharedBufferList->mBuffers[0].mDataByteSize, wrapper->maximumFramesToRender() * 4);
}

TEST_F(Buses, MisbehavingBusAnswersNeverCrash) {
    struct Case {
        const char* name;
        // The bus counts the component claims, set apart from the buses it can really describe.
        std::optional<int32> inputs;
        std::optional<int32> outputs;
    };
    for (const Case& c : {Case{"negative", -5, -1}, Case{"huge", 1 << 30, 100000}, Case{"more than described", 1, 7}}) {
        SCOPED_TRACE(c.name);
        auto config = testsupport::stereoEffectConfig();
        config.component.audioInputCount = c.inputs;
        config.component.audioOutputCount = c.outputs;
        auto wrapper = makeWrapper(config);
        ASSERT_TRUE(wrapper);
        // One limit for all rows: a claim of 100000 outputs must not turn into that many platform
        // buses.
        EXPECT_LE(wrapper->outputBusses()->count(), 7u);
        // No particular answer is expected; the call and the one after it have only to get through
        // with the false counts.
        AUv3WrapperTestSeam::validateChannelConfig(*wrapper);
        AUv3WrapperTestSeam::allocateBusBuffers(*wrapper);
        EXPECT_LE(AUv3WrapperTestSeam::engine(*wrapper).outputBusBuffers.size(), 64u);
    }
}

TEST_F(Buses, WithoutAProcessingComponentTheConfigurationIsRefused) {
    auto wrapper = makeWrapperWithoutPlugin();
    EXPECT_FALSE(AUv3WrapperTestSeam::validateChannelConfig(*wrapper));
    // The second way to lack a component: the plug-in is there but does not hand one out. Both
    // ways must end in a refusal, not in a null access.
    auto broken = testsupport::stereoEffectConfig();
    broken.component.answersComponent = false;
    auto withoutComponent = makeWrapper(broken);
    EXPECT_FALSE(AUv3WrapperTestSeam::validateChannelConfig(*withoutComponent));
}

TEST_F(Buses, TwoWrappersInOneProcessShareTheModuleLoadedOnce) {
    // Both wrappers stay alive to the end of the test, so the module is in use by two at once when
    // its entry calls are counted.
    auto first = makeWrapper(testsupport::stereoEffectConfig());
    auto second = makeWrapper(testsupport::stereoEffectConfig());
    ASSERT_TRUE(AUv3WrapperTestSeam::processor(*first));
    ASSERT_TRUE(AUv3WrapperTestSeam::processor(*second));
    // The counter lives in the loaded module and is looked up by its exported name. The cast must
    // match the function's real signature, since nothing checks it.
    auto entryCalls = reinterpret_cast<int (*)()>(
        platform::CFBundleGetFunctionPointerForName(MOXBundle::shared().bundle, "testModuleEntryCalls"));
    ASSERT_NE(entryCalls, nullptr);
    EXPECT_EQ(entryCalls(), 1);
}

} // namespace
} // namespace wrappertest
