// The example effect through the wrapper, as an audio-unit host sees it: rendered by the offline
// host from the test bundle, with a 1 kHz sine of peak 0.5 as input, at 48 kHz in blocks of 512.
#include "examples/effect/parameters.h"
#include "examples/effect/programs.h"
#include "offlinehost/levels.h"
#include "offlinehost/offlinehost.h"
#include "offlinehost/renderschedule.h"
#include "offlinehost/testsignal.h"
#include "platform/auparameter.h"
#include "platform/auparametertree.h"
#include "platform/nspropertylistserialization.h"
#include "platform/nsrunloop.h"
#include "rtcheck/allocationhook.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;
using namespace Orvanne::Examples::Effect;

namespace {

// At 48 kHz one period of the 1 kHz input is 48 samples, so a block of 512 holds 10.67 periods. A
// block's RMS therefore depends a little on the phase it starts at, by up to about 0.06 dB, which
// the 0.1 dB tolerances below have to absorb.
constexpr double sampleRate = 48000;
constexpr uint32 blockFrames = 512;
constexpr double inputPeak = 0.5;
// The input's RMS level: a sine's RMS is its peak / sqrt 2.
const double inputRmsDB = toDBFS(inputPeak / std::sqrt(2.0));

// GoogleTest builds a new fixture for each test, so parameter values, scheduled events and the
// render position never carry over from one test to the next.
class EffectThroughWrapper : public ::testing::Test {
protected:
    void SetUp() override { host = makeHost(); }

    std::unique_ptr<OfflineHost> makeHost() {
        // EXPECT instead of ASSERT, because ASSERT returns without a value and so compiles only in
        // functions that return void. For the same reason prepare and render are void.
        std::string error;
        auto made = OfflineHost::create(error);
        EXPECT_NE(nullptr, made.get()) << error;
        if (made) prepare(*made);
        return made;
    }

    void prepare(OfflineHost& which) {
        RenderSetup setup;
        setup.sampleRate = sampleRate;
        setup.maxFrames = blockFrames;
        std::string error;
        ASSERT_EQ(true, which.prepare(setup, error)) << error;
        // Each host prepared here plays the same sine, which is what lets the state test compare
        // two hosts sample for sample.
        which.setInput(sine.source());
    }

    // The tree's addresses are the effect's parameter ids. The lookup goes to the fixture's own
    // host; a second host needs its own tree.
    std::shared_ptr<platform::AUParameter> parameter(ParameterId id) {
        return host->unit()->parameterTree()->parameterWithAddress(id);
    }

    // Renders blocks with the scheduled events; the output of channel 0 is kept.
    void render(int blocks) {
        for (int b = 0; b < blocks; ++b) {
            // The schedule counts in absolute samples since the start, so the position is read
            // before renderBlock moves it on.
            const uint64 start = host->position();
            ASSERT_EQ(0, host->renderBlock(blockFrames, schedule.eventsForBlock(start, blockFrames)));
            // Copied on each pass, so after several blocks only the newest one is left to measure.
            lastBlock.assign(host->output(0), host->output(0) + blockFrames);
        }
    }

    // The level change of the last rendered block against the input, in dB.
    double lastBlockGainDB() const {
        // Subtracting levels in dB is dividing amplitudes: the input's RMS is 0.354, or -9.03
        // dBFS, so an output at -15.05 dBFS gives -6.02 dB.
        return measureLevels(lastBlock.data(), lastBlock.size()).rmsDBFS() - inputRmsDB;
    }

    // The level change once the parameter ramps have settled.
    double settledGainDB() {
        // Four blocks are 2048 samples, but only the last is measured, so a ramp has three blocks,
        // 1536 samples or 32 ms, to finish.
        render(4);
        return lastBlockGainDB();
    }

    // Runs the main run loop (the wrapper's timer) until the tree shows value, 5 s at most.
    bool treeReaches(ParameterId id, float value) {
        // The comparison is exact, so callers pass the value already rounded to a 32-bit float, as
        // the tree holds it.
        return platform::NSRunLoop::mainRunLoop().runUntil([&] { return parameter(id)->value() == value; },
                                                           platform::NSRunLoop::Clock::now() + std::chrono::seconds(5));
    }

    // Declared before host and so destroyed after it: the host was given a source taken from this
    // object.
    SineSource sine{1000, sampleRate, inputPeak};
    RenderSchedule schedule;
    std::unique_ptr<OfflineHost> host;
    std::vector<float> lastBlock;
};

TEST_F(EffectThroughWrapper, parameterTreeShowsTheUnitsAsGroupsAndTheFlagsHostsNeed) {
    const auto tree = host->unit()->parameterTree();
    ASSERT_NE(nullptr, tree.get());
    std::vector<std::string> layout;
    // Only the top level is walked: a plain parameter gives its name, a group gives one line of
    // its name and its parameters, so the comparison below covers order and nesting at once.
    for (const auto& node : tree->children()) {
        if (auto group = std::dynamic_pointer_cast<platform::AUParameterGroup>(node)) {
            std::string line = group->displayName() + ":";
            for (const auto& child : group->allParameters()) line += " " + child->displayName();
            layout.push_back(line);
        } else {
            layout.push_back(node->displayName());
        }
    }
    EXPECT_EQ((std::vector<std::string>{"Bypass", "Lookahead", "Program", "Output: Gain Mix Output Level", "Tone: Cutoff"}),
              layout);
    EXPECT_EQ(0u, parameter(outputLevelId)->flags() & platform::kAudioUnitParameterFlag_IsWritable);
    EXPECT_NE(0u, parameter(lookaheadId)->flags() & platform::kAudioUnitParameterFlag_NonRealTime);
    EXPECT_EQ(0u, parameter(gainId)->flags() & platform::kAudioUnitParameterFlag_NonRealTime);
    // A named variable, because stringFromValue takes the value by pointer.
    const float minus6 = static_cast<float>(gainNormalized(-6.0));
    EXPECT_EQ("-6.0 dB", parameter(gainId)->stringFromValue(&minus6));
    EXPECT_FLOAT_EQ(static_cast<float>(cutoffNormalized(1200.0)), parameter(cutoffId)->valueFromString("1.2 kHz"));
}

TEST_F(EffectThroughWrapper, gainParameterSetsTheOutputLevel) {
    parameter(gainId)->setValue(static_cast<float>(gainNormalized(-6.0)));
    EXPECT_NEAR(-6.0, settledGainDB(), 0.1);
}

TEST_F(EffectThroughWrapper, hostChangeAndRenderEventEachChangeTheLevelAtTheNextBlock) {
    EXPECT_NEAR(0.0, settledGainDB(), 0.1);

    parameter(gainId)->setValue(static_cast<float>(gainNormalized(-12.0)));
    // One block only: the level must already have dropped, though the ramp need not be over.
    // settledGainDB then checks where it ends.
    render(1);
    EXPECT_LT(lastBlockGainDB(), -2.0) << "the next block already ramps down";
    EXPECT_NEAR(-12.0, settledGainDB(), 0.1);

    // The current position is the first sample of the block about to be rendered, so the event
    // falls at offset 0 of it.
    schedule.parameter(host->position(), gainId, static_cast<float>(gainNormalized(-3.0)));
    render(1);
    EXPECT_GT(lastBlockGainDB(), -10.0) << "the block of the event already ramps up";
    EXPECT_NEAR(-3.0, settledGainDB(), 0.1);
    // The tree hears of a render event from the wrapper's timer, off the render thread.
    EXPECT_TRUE(treeReaches(gainId, static_cast<float>(gainNormalized(-3.0))));
}

// The effect has a bypass parameter: shouldBypassEffect is that parameter both ways, and the
// effect bypasses itself (the gain set before no longer applies).
TEST_F(EffectThroughWrapper, shouldBypassEffectIsTheEffectsBypassParameter) {
    EXPECT_TRUE(host->unit()->bypassesThroughParameter());
    parameter(gainId)->setValue(static_cast<float>(gainNormalized(-12.0)));
    EXPECT_NEAR(-12.0, settledGainDB(), 0.1);

    host->unit()->setShouldBypassEffect(true);
    EXPECT_EQ(1.0f, parameter(bypassId)->value());
    EXPECT_NEAR(0.0, settledGainDB(), 0.1);

    // The opposite direction: the parameter is written and the property read. The gain of -12 dB
    // was kept during the bypass and applies again.
    parameter(bypassId)->setValue(0.0f);
    EXPECT_FALSE(host->unit()->shouldBypassEffect());
    EXPECT_NEAR(-12.0, settledGainDB(), 0.1);
}

TEST_F(EffectThroughWrapper, factoryPresetChangesTheSoundAndTheControllersValues) {
    const auto presets = host->unit()->factoryPresets();
    ASSERT_NE(nullptr, presets.get());
    ASSERT_EQ(static_cast<std::size_t>(programCount), presets->size());
    // Presets come in the order of the program table, so an index into one is an index into the
    // other.
    for (int32 p = 0; p < programCount; ++p)
        EXPECT_EQ(programTable()[static_cast<std::size_t>(p)].name, (*presets)[static_cast<std::size_t>(p)]->name());
    EXPECT_NEAR(0.0, settledGainDB(), 0.1);

    host->unit()->setCurrentPreset((*presets)[3]); // Quiet: -12 dB, filter open
    host->idle();
    // A preset's number is its index in the list, here 3.
    EXPECT_EQ(3, host->unit()->currentPreset()->number());
    EXPECT_FLOAT_EQ(static_cast<float>(gainNormalized(-12.0)), parameter(gainId)->value());
    // The tree's 32-bit value comes back to the controller too.
    EXPECT_FLOAT_EQ(static_cast<float>(gainNormalized(-12.0)),
                    static_cast<float>(host->unit()->editcontroller()->getNormalizedValue(gainId)));
    EXPECT_NEAR(-12.0, settledGainDB(), 0.1);

    host->unit()->setCurrentPreset((*presets)[2]); // Dark: +3 dB, 80 % mix, cutoff 800 Hz
    host->idle();
    EXPECT_FLOAT_EQ(static_cast<float>(cutoffNormalized(800.0)), parameter(cutoffId)->value());
    EXPECT_FLOAT_EQ(0.8f, parameter(mixId)->value());
    // Checked against a range: the filter shifts the phase of the wet 80 %, so it does not simply
    // add to the dry 20 %.
    const double dark = settledGainDB();
    EXPECT_LT(dark, -1.0) << "a 1 kHz tone above the 800 Hz cutoff loses level";
    EXPECT_GT(dark, -6.0);
}

TEST_F(EffectThroughWrapper, fullStateWrittenToAFileRestoresTheSameSoundInANewAudioUnit) {
    parameter(gainId)->setValue(static_cast<float>(gainNormalized(-4.5)));
    parameter(mixId)->setValue(0.7f);
    parameter(cutoffId)->setValue(static_cast<float>(cutoffNormalized(2000.0)));
    parameter(lookaheadId)->setValue(static_cast<float>(lookaheadNormalized(2.0)));
    // The processor takes parameter changes with the blocks it processes, so these are rendered
    // before the state is read.
    render(2);
    host->idle();

    const std::string path = ::testing::TempDir() + "effect-e2e-state.plist";
    platform::NSError error;
    ASSERT_EQ(true, platform::NSPropertyListSerialization::writePropertyList(
                        host->unit()->fullState(), path, platform::NSPropertyListFormat::binary, &error))
        << error.description();
    const platform::Value read = platform::NSPropertyListSerialization::propertyListWithContentsOfFile(path, &error);
    // Removed before the checks on its contents, so a failure there leaves no file behind.
    std::filesystem::remove(path);
    ASSERT_NE(nullptr, read.dictionary().get()) << error.description();
    EXPECT_NE(nullptr, read.dictionary()->objectForKey("Processor State").data().get());

    auto restored = makeHost();
    ASSERT_NE(nullptr, restored.get());
    restored->unit()->setFullState(read.dictionary());
    restored->idle();
    // Exact equality: the value must pass through the file and into the new unit without any
    // rounding.
    EXPECT_EQ(parameter(gainId)->value(), restored->unit()->parameterTree()->parameterWithAddress(gainId)->value());
    // Latency is in seconds: a lookahead of 2 ms is 96 samples at 48 kHz.
    EXPECT_DOUBLE_EQ(96.0 / sampleRate, restored->unit()->latency());

    // Both from the start, the same input: the same output, sample for sample.
    prepare(*host);
    // The first host has already rendered two blocks, so both are prepared again to begin at the
    // same position.
    prepare(*restored);
    for (int b = 0; b < 12; ++b) {
        ASSERT_EQ(0, host->renderBlock(blockFrames));
        ASSERT_EQ(0, restored->renderBlock(blockFrames));
        for (uint32 channel = 0; channel < 2; ++channel) {
            const std::vector<float> first(host->output(channel), host->output(channel) + blockFrames);
            const std::vector<float> second(restored->output(channel), restored->output(channel) + blockFrames);
            ASSERT_EQ(first, second) << "block " << b << ", channel " << channel;
            // Two silent outputs would also be equal, so the last block must carry a real level as
            // well.
            if (b == 11) {
                EXPECT_GT(measureLevels(first.data(), first.size()).rmsDBFS(), -20.0) << "a sound came out";
            }
        }
    }
}

TEST_F(EffectThroughWrapper, latencyFollowsLookaheadAndHostsAreTold) {
    std::vector<double> latencyWhenTold;
    const auto token = host->unit()->addObserver("latency", [&](const std::string&, platform::NSKeyValueChangeTiming timing) {
        // The latency is read inside the notification, at the moment a host would ask for it. The
        // notice before the change is left out.
        if (timing == platform::NSKeyValueChangeTiming::didChange) latencyWhenTold.push_back(host->unit()->latency());
    });
    EXPECT_EQ(0.0, host->unit()->latency());
    parameter(lookaheadId)->setValue(static_cast<float>(lookaheadNormalized(5.0)));
    host->idle();
    // The observer holds a reference to the local vector, while the host lives on in the fixture
    // after this function returns, so it is removed here.
    host->unit()->removeObserver(token);
    // One element means told exactly once, with the new value already in place: 5 ms is 240
    // samples.
    EXPECT_EQ(std::vector<double>{240.0 / sampleRate}, latencyWhenTold);
    EXPECT_DOUBLE_EQ(240.0 / sampleRate, host->unit()->latency());

    // Bypassed, the input comes out exactly that late.
    parameter(bypassId)->setValue(1.0f);
    render(3);
    // renderBlock has moved the position past the block, so its start is one block back: 1024
    // after three blocks. The index minus 240 therefore stays positive, which matters in unsigned
    // arithmetic.
    const uint64 blockStart = host->position() - blockFrames;
    for (uint32 i = 0; i < blockFrames; ++i)
        ASSERT_EQ(sine.sampleAt(blockStart + i - 240), host->output(0)[i]) << i;
}

TEST_F(EffectThroughWrapper, controller7ChangesTheGain) {
    // 0xB0 is a control change on the first MIDI channel, 7 the controller and 64 its value. Data
    // bytes end at 127, so the normalized gain is 64/127, about 0.504.
    schedule.midi(0, {0xB0, 7, 64});
    const double expected = toPlain(gainIndex, 64.0 / 127.0);
    EXPECT_NEAR(expected, settledGainDB(), 0.1);
    EXPECT_TRUE(treeReaches(gainId, static_cast<float>(64.0 / 127.0)));
}

TEST_F(EffectThroughWrapper, meterReachesTheTreeThroughTheTimer) {
    parameter(gainId)->setValue(static_cast<float>(gainNormalized(-6.0)));
    // 40 blocks are 20480 samples; in that time the meter can fall about 10 dB, more than the 6 dB
    // it needs.
    render(40); // the meter falls at 24 dB/s from the peak before the gain ramp: 0.43 s
    // The wrapper's timer fires every 1/60 s on the main run loop.
    const bool arrived = platform::NSRunLoop::mainRunLoop().runUntil(
        [&] { return parameter(outputLevelId)->value() > 0.0f; },
        platform::NSRunLoop::Clock::now() + std::chrono::seconds(5));
    ASSERT_EQ(true, arrived);
    // Peak 0.5 at -6 dB: 0.25, about -12 dBFS.
    EXPECT_NEAR(-12.0, toPlain(outputLevelIndex, parameter(outputLevelId)->value()), 0.1);
    // The controller must hold the same reading as the tree, so both are checked.
    EXPECT_NEAR(-12.0, toPlain(outputLevelIndex, host->unit()->editcontroller()->getNormalizedValue(outputLevelId)), 0.1);
}

TEST_F(EffectThroughWrapper, renderingAllocatesNothing) {
    for (uint64 k = 0; k < 40; ++k) {
        // Event k lands in block k at offset 7k, so the offset differs in each block. For k = 39
        // that is 273, and the MIDI event 100 later, at 373, is still inside the 512 frames.
        const uint64 at = k * blockFrames + 7 * k;
        schedule.parameter(at, gainId, static_cast<float>(k % 5) / 5.0f);
        // The highest value is 39 * 3 = 117, still a valid MIDI data byte.
        schedule.midi(at + 100, {0xB0, 7, static_cast<uint8>(k * 3)});
    }
    // lastBlock also gets its memory here; later assignments of the same size reuse it, so the
    // helper adds no allocation of its own to the count.
    render(8); // warm-up: queues grow to their size
    Orvanne::AllocationHook hook;
    // Blocks 8 to 37, each with one parameter event and one MIDI event, as 40 were scheduled.
    render(30);
    EXPECT_EQ(0u, hook.allocations());
    EXPECT_EQ(0u, hook.locks());
}

} // namespace
