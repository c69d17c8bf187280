// shouldBypassEffect: the plug-in's bypass parameter when it has one; otherwise the wrapper's own
// bypass in the render path: the input delayed by the latency, seamless through every switch, the
// plug-in's tail let out and then no processBlock, parameter changes kept for its return, and no
// allocation or lock on the way.
#include "renderhost.h"
#include "wrapperfixture.h"

#include "platform/nsrunloop.h"
#include "rtcheck/allocationhook.h"
#include "testsupport/mockcomponent.h"
#include "testsupport/mockcontroller.h"
#include "testsupport/mockpresets.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace wrappertest {
namespace {

constexpr std::uint32_t blockFrames = 64;
constexpr std::uint32_t latency = 37;

class Bypass : public WrapperTest {};

// The stereo effect without its bypass parameter (102).
testsupport::PluginConfig effectWithoutBypassParameter() {
    testsupport::PluginConfig config = testsupport::stereoEffectConfig();
    auto& parameters = config.controller.parameters;
    parameters.erase(std::remove_if(parameters.begin(), parameters.end(),
                                    [](const ParameterInfo& info) { return info.flags & ParameterInfo::flagBypass; }),
                     parameters.end());
    config.component.latencySamples = latency;
    return config;
}

// The test signal at absolute frame t of channel c: never the same twice within a test.
float signal(double t, std::uint32_t c) {
    return static_cast<float>(std::sin(t * 0.0173 + c) * 0.5 + std::fmod(t, 11.0) * 0.01);
}

// A pull block that gives every input channel the test signal at the call's time.
platform::AURenderPullInputBlock signalPull() {
    return platform::makeBlock<platform::AURenderPullInputBlock>(
        [](platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp* timestamp,
           platform::AUAudioFrameCount frames, platform::NSInteger, platform::AudioBufferList* list) -> platform::OSStatus {
            for (std::uint32_t j = 0; j < list->mNumberBuffers; ++j) {
                auto* data = static_cast<float*>(list->buffer(j).mData);
                for (std::uint32_t f = 0; f < frames; ++f) data[f] = signal(timestamp->mSampleTime + f, j);
            }
            return platform::noErr;
        });
}

// A plug-in that is a pure delay of `latency` frames, as it reports: its output is the input of
// `latency` frames before. Render-safe: its lines are made here.
testsupport::ProcessCallback delayingPlugIn() {
    struct Lines {
        std::vector<float> samples[2] = {std::vector<float>(latency), std::vector<float>(latency)};
        std::uint32_t at = 0;
    };
    return [lines = std::make_shared<Lines>()](ProcessData& data) -> ResultCode {
        const int32 channels = std::min({data.inputs[0].numChannels, data.outputs[0].numChannels, 2});
        for (int32 f = 0; f < data.numSamples; ++f) {
            for (int32 c = 0; c < channels; ++c) {
                const float in = data.inputs[0].channelBuffers32[c][f];
                data.outputs[0].channelBuffers32[c][f] = lines->samples[c][lines->at];
                lines->samples[c][lines->at] = in;
            }
            lines->at = (lines->at + 1) % latency;
        }
        return resultOk;
    };
}

// A plug-in whose output is 0.25 whatever comes in.
ResultCode constantOutput(ProcessData& data) {
    for (int32 c = 0; c < data.outputs[0].numChannels; ++c)
        for (int32 f = 0; f < data.numSamples; ++f) data.outputs[0].channelBuffers32[c][f] = 0.25f;
    return resultOk;
}

// Renders block after block of the test signal, as a host does.
class SignalHost {
public:
    explicit SignalHost(AUv3Wrapper& unit) : unit(unit) {
        call.frames = blockFrames;
        call.pull = signalPull();
    }
    // One block; its output channel c is samples(c).
    platform::OSStatus render(const platform::AURenderEvent* events = nullptr) {
        call.events = events;
        call.sampleTime = static_cast<double>(blocks++) * blockFrames;
        return renderThroughHost(unit, output.prepare(blockFrames), call);
    }
    std::vector<float> samples(std::uint32_t c) const { return output.samples(c, blockFrames); }
    // The input delayed by the latency, for the block rendered last.
    std::vector<float> delayedInput(std::uint32_t c) const {
        std::vector<float> expected(blockFrames);
        for (std::uint32_t f = 0; f < blockFrames; ++f) {
            const double t = call.sampleTime + f - latency;
            expected[f] = t < 0 ? 0.0f : signal(t, c);
        }
        return expected;
    }
    int blocks = 0;

private:
    AUv3Wrapper& unit;
    RenderCall call;
    HostOutput output = HostOutput::nullBuffers(2);
};

TEST_F(Bypass, WithABypassParameterShouldBypassEffectIsThatParameter) {
    auto unit = makeWrapper(testsupport::stereoEffectConfig());
    EXPECT_TRUE(unit->bypassesThroughParameter());
    auto* controller = plugin->controller();
    const auto bypass = unit->parameterTree()->parameterWithAddress(102);
    int told = 0;
    const auto token = unit->addObserver("shouldBypassEffect", [&](const std::string&, platform::NSKeyValueChangeTiming timing) {
        if (timing == platform::NSKeyValueChangeTiming::didChange) ++told;
    });

    // Set by the host: tree, processor and edit controller hear it, as from any host change.
    takeProcessorChanges(*unit);
    unit->setShouldBypassEffect(true);
    EXPECT_TRUE(unit->shouldBypassEffect());
    EXPECT_EQ(bypass->value(), 1.0f);
    EXPECT_EQ(takeProcessorChanges(*unit), (std::vector<Change>{{102, 1.0}}));
    EXPECT_TRUE(runMainLoopUntil([&] { return controller->normalizedValue(102) == 1.0; }));
    EXPECT_EQ(told, 1);

    // Changed by the plug-in's editor, or by the host through the tree: the property follows.
    controller->componentHandler()->beginEdit(102);
    controller->componentHandler()->performEdit(102, 0.0);
    controller->componentHandler()->endEdit(102);
    EXPECT_FALSE(unit->shouldBypassEffect());
    EXPECT_TRUE(runMainLoopUntil([&] { return told == 2; })) << "observers hear the plug-in's change";
    bypass->setValue(1.0f);
    EXPECT_TRUE(unit->shouldBypassEffect());
    EXPECT_TRUE(runMainLoopUntil([&] { return told == 3; })) << "and the host's, through the tree";

    // The wrapper's own bypass stays out of it: the plug-in renders as ever.
    ASSERT_TRUE(unit->allocateRenderResourcesAndReturnError(nullptr));
    SignalHost host(*unit);
    for (int k = 0; k < 8; ++k) ASSERT_EQ(host.render(), platform::noErr);
    EXPECT_EQ(plugin->component()->processCallCount(), 8);
    unit->removeObserver(token);
}

TEST_F(Bypass, WithoutABypassParameterTheOutputIsTheInputDelayedByTheLatencyThroughEverySwitch) {
    // A plug-in that is itself a delay of its latency: processed or bypassed, and in every fade
    // between, the host hears the same input at the same time, each sample once.
    testsupport::PluginConfig config = effectWithoutBypassParameter();
    config.component.onProcess = delayingPlugIn();
    auto unit = makeWrapper(config);
    EXPECT_FALSE(unit->bypassesThroughParameter());
    ASSERT_TRUE(unit->allocateRenderResourcesAndReturnError(nullptr));
    SignalHost host(*unit);

    // On, off, on while the line still drains, off in the middle of the fade.
    const std::set<int> switches{10, 30, 33, 34, 45};
    for (int k = 0; k < 60; ++k) {
        SCOPED_TRACE("block " + std::to_string(k));
        if (switches.count(k)) unit->setShouldBypassEffect(!unit->shouldBypassEffect());
        ASSERT_EQ(host.render(), platform::noErr);
        for (std::uint32_t c = 0; c < 2; ++c) {
            const std::vector<float> heard = host.samples(c);
            const std::vector<float> expected = host.delayedInput(c);
            for (std::uint32_t f = 0; f < blockFrames; ++f) ASSERT_NEAR(heard[f], expected[f], 1e-6f) << "frame " << f;
        }
    }
    EXPECT_TRUE(unit->shouldBypassEffect());
    EXPECT_EQ(plugin->violations(), std::vector<std::string>());
}

TEST_F(Bypass, BypassedPastItsTailThePlugInIsNotProcessedAndGetsTheChangesWhenItReturns) {
    testsupport::PluginConfig config = effectWithoutBypassParameter();
    config.component.tailSamples = 100;
    config.component.onProcess = constantOutput;
    auto unit = makeWrapper(config);
    ASSERT_TRUE(unit->allocateRenderResourcesAndReturnError(nullptr));
    SignalHost host(*unit);
    auto* component = plugin->component();
    for (int k = 0; k < 4; ++k) ASSERT_EQ(host.render(), platform::noErr);
    EXPECT_EQ(host.samples(0), std::vector<float>(blockFrames, 0.25f));

    // Fade in (128), latency (37), tail (100) and the tail's fade out (128): 393 frames, which
    // take 7 blocks of 64; then the plug-in rests and the output is the dry input alone, exactly.
    unit->setShouldBypassEffect(true);
    const auto before = component->processCallCount();
    for (int k = 0; k < 7; ++k) ASSERT_EQ(host.render(), platform::noErr);
    EXPECT_EQ(component->processCallCount(), before + 7);
    unit->parameterTree()->parameterWithAddress(100)->setValue(0.75f);
    for (int k = 0; k < 20; ++k) {
        ASSERT_EQ(host.render(), platform::noErr);
        for (std::uint32_t c = 0; c < 2; ++c) ASSERT_EQ(host.samples(c), host.delayedInput(c)) << "block " << k;
    }
    EXPECT_EQ(component->processCallCount(), before + 7);

    // Back on: the first block carries the change made while it rested; the plug-in's own output
    // is all that is heard once the delay line has drained.
    unit->setShouldBypassEffect(false);
    ASSERT_EQ(host.render(), platform::noErr);
    EXPECT_EQ(component->processCallCount(), before + 8);
    EXPECT_EQ(component->lastProcessRecord().parameterPoints(), (std::vector<testsupport::ParameterPoint>{{100, 0, 0.75}}));
    for (int k = 0; k < 3; ++k) ASSERT_EQ(host.render(), platform::noErr);
    EXPECT_EQ(host.samples(1), std::vector<float>(blockFrames, 0.25f));
    EXPECT_EQ(plugin->violations(), std::vector<std::string>());
}

TEST_F(Bypass, AnInstrumentBypassedFallsSilentOnceItsTailIsOut) {
    testsupport::PluginConfig config = testsupport::instrumentConfig();
    config.component.onProcess = constantOutput;
    auto unit = makeWrapper(config, "02");
    ASSERT_FALSE(unit->bypassesThroughParameter());
    ASSERT_TRUE(unit->allocateRenderResourcesAndReturnError(nullptr));
    SignalHost host(*unit);
    unit->setShouldBypassEffect(true);
    // No latency, no tail: the two fades, 256 frames.
    for (int k = 0; k < 4; ++k) ASSERT_EQ(host.render(), platform::noErr);
    const auto calls = plugin->component()->processCallCount();
    EXPECT_EQ(calls, 4);
    for (int k = 0; k < 4; ++k) ASSERT_EQ(host.render(), platform::noErr);
    EXPECT_EQ(plugin->component()->processCallCount(), calls);
    EXPECT_EQ(host.samples(0), std::vector<float>(blockFrames, 0.0f));
}

TEST_F(Bypass, ANoteThatEndsWhileThePlugInRestsEndsInItsFirstBlockBack) {
    testsupport::PluginConfig config = testsupport::instrumentConfig();
    config.component.onProcess = constantOutput;
    auto unit = makeWrapper(config, "02");
    ASSERT_TRUE(unit->allocateRenderResourcesAndReturnError(nullptr));
    SignalHost host(*unit);
    RenderEvents held;
    held.midi(10, {0x90, 60, 100});
    ASSERT_EQ(host.render(held.head()), platform::noErr);
    unit->setShouldBypassEffect(true);
    for (int k = 0; k < 6; ++k) ASSERT_EQ(host.render(), platform::noErr); // past the fades: resting
    const auto calls = plugin->component()->processCallCount();

    // While it rests the held note ends and another starts and ends; a third starts.
    RenderEvents meanwhile;
    meanwhile.midi(5, {0x80, 60, 0}).midi(7, {0x90, 62, 90}).midi(9, {0x80, 62, 0}).midi(11, {0x90, 64, 80});
    ASSERT_EQ(host.render(meanwhile.head()), platform::noErr);
    ASSERT_EQ(plugin->component()->processCallCount(), calls);

    unit->setShouldBypassEffect(false);
    ASSERT_EQ(host.render(), platform::noErr);
    ASSERT_EQ(plugin->component()->processCallCount(), calls + 1);
    std::vector<std::pair<int, int>> heard; // type and pitch, each at offset 0
    for (const Event& e : plugin->component()->lastProcessRecord().inputEvents()) {
        EXPECT_EQ(e.sampleOffset, 0);
        heard.emplace_back(e.type, e.type == Event::noteOffEvent ? e.noteOff.pitch : e.noteOn.pitch);
    }
    EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{Event::noteOffEvent, 60}, {Event::noteOffEvent, 62}}))
        << "the note offs, and no note that started while it rested";
}

TEST_F(Bypass, SwitchingAndStayingBypassedAllocatesAndLocksNothing) {
    testsupport::PluginConfig config = effectWithoutBypassParameter();
    config.component.tailSamples = 300;
    config.component.onProcess = delayingPlugIn();
    auto unit = makeWrapper(config);
    ASSERT_TRUE(unit->allocateRenderResourcesAndReturnError(nullptr));
    SignalHost host(*unit);
    ASSERT_EQ(host.render(), platform::noErr); // the first block may set up lazily

    int failures = 0;
    std::size_t allocations = 0;
    std::size_t locks = 0;
    {
        Orvanne::AllocationHook hook;
        for (int k = 0; k < 200; ++k) {
            // What setShouldBypassEffect hands the render path (its change notification, which
            // may lock, is the main thread's business).
            if (k % 50 == 10) AUv3WrapperTestSeam::engine(*unit).bypass.request(k % 100 == 10);
            if (host.render() != platform::noErr) ++failures;
        }
        allocations = hook.allocations();
        locks = hook.locks();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
}

} // namespace
} // namespace wrappertest
