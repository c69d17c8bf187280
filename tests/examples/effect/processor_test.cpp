// processBlock as a host calls it: levels, bypass and latency, changes at their offsets, the meter,
// real-time safety and the inputs of a host that gets things wrong.
#include "effecttestsupport.h"

#include "rtcheck/allocationhook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace effecttest;

namespace {

constexpr double rate = 48000;

double levelDB(double linear) { return 20 * std::log10(linear); }

// Output level relative to the input, in dB, of a 1 kHz sine after the ramps have settled.
double gainThrough(EffectProcessor& processor, StereoBlock& block) {
    for (int i = 0; i < 4; ++i) {
        block.sine(1000, 0.5, rate);
        block.process(processor);
    }
    double in = 0, out = 0;
    for (int i = 0; i < 4; ++i) {
        block.sine(1000, 0.5, rate);
        block.process(processor);
        in += rms(block.in[0], 0, block.in[0].size());
        out += rms(block.out[1], 0, block.out[1].size());
    }
    return levelDB(out / in);
}

} // namespace

TEST(EffectProcessing, outputFollowsTheGainWithTheFilterOpen) {
    for (double dB : {-6.0, 0.0, 6.0, -24.0, 12.0}) {
        auto processor = makeProcessor();
        startProcessing(*processor, *processor, rate);
        StereoBlock block(512);
        block.change(gainId, gainNormalized(dB));
        EXPECT_NEAR(dB, gainThrough(*processor, block), 0.05) << dB;
    }
}

TEST(EffectProcessing, mixBlendsTheFilteredSignalWithTheDrySignal) {
    auto processor = makeProcessor();
    startProcessing(*processor, *processor, rate);
    StereoBlock block(512);
    block.change(gainId, gainNormalized(-60.0));
    block.change(mixId, 0.5);
    // Half of the dry signal, and the wet half almost nothing: -6 dB.
    EXPECT_NEAR(-6.02, gainThrough(*processor, block), 0.05);
}

TEST(EffectProcessing, lowPassTakesTheHighsAboveItsCutoff) {
    auto processor = makeProcessor();
    startProcessing(*processor, *processor, rate);
    StereoBlock block(512);
    block.change(cutoffId, cutoffNormalized(250.0));
    // Two octaves above the cutoff a 12 dB/octave low-pass is down by about 24 dB.
    const double through = gainThrough(*processor, block);
    EXPECT_LT(through, -22.0);
    EXPECT_GT(through, -26.0);
}

// Bypassed, the input comes out untouched but as late as the reported latency; with mix 0 the dry
// signal is exactly as late.
TEST(EffectProcessing, bypassPlaysTheInputDelayedByTheReportedLatency) {
    for (double bypass : {1.0, 0.0}) {
        auto processor = makeProcessor();
        startProcessing(*processor, *processor, rate);
        StereoBlock block(512);
        block.change(lookaheadId, lookaheadNormalized(1.0));
        block.change(bypassId, bypass);
        block.change(mixId, bypass > 0.5 ? 1.0 : 0.0);
        block.change(gainId, gainNormalized(-20.0));
        block.change(cutoffId, cutoffNormalized(300.0));
        std::vector<float> input, output;
        for (int b = 0; b < 4; ++b) {
            block.sine(440, 0.7, rate);
            block.process(*processor);
            input.insert(input.end(), block.in[0].begin(), block.in[0].end());
            output.insert(output.end(), block.out[0].begin(), block.out[0].end());
        }
        const uint32 latency = processor->latencySamples();
        ASSERT_EQ(48u, latency);
        for (std::size_t i = 1024; i < output.size(); ++i)
            ASSERT_EQ(input[i - latency], output[i]) << "bypass " << bypass << ", sample " << i;
    }
}

TEST(EffectProcessing, changesTakeEffectAtTheirSampleOffsets) {
    auto processor = makeProcessor();
    startProcessing(*processor, *processor, rate);
    StereoBlock block(512);
    std::fill(block.in[0].begin(), block.in[0].end(), 0.5f);
    std::fill(block.in[1].begin(), block.in[1].end(), 0.5f);
    for (int i = 0; i < 4; ++i) block.process(*processor); // the filter settles on the constant
    block.change(gainId, gainNormalized(-60.0), 300);
    block.change(mixId, 1.0, 100); // no change: must not disturb anything
    block.process(*processor);
    EXPECT_NEAR(0.5, block.out[0][299], 1e-5);
    EXPECT_LT(block.out[0][300], block.out[0][299]);
    EXPECT_GT(block.out[0][300], 0.49f); // a ramp, not a jump
    block.process(*processor);
    EXPECT_NEAR(0.0005, block.out[0][511], 1e-6); // -60 dB once the ramp is over
}

// A steady sine of peak 0.5 reads -6.0 dB on the meter, written at the block's last sample; a
// meter that does not move is not sent again.
TEST(EffectProcessing, meterSendsTheOutputPeakAsAnOutputParameterChange) {
    auto processor = makeProcessor();
    startProcessing(*processor, *processor, rate);
    StereoBlock block(480);
    block.sine(1000, 0.5, rate);
    ASSERT_EQ(resultOk, processor->processBlock(block.data));
    ASSERT_EQ(1, block.outChanges.getParameterCount());
    IParamValueQueue* queue = block.outChanges.getParameterData(0);
    EXPECT_EQ(static_cast<ParameterId>(outputLevelId), queue->getParameterId());
    ASSERT_EQ(1, queue->getPointCount());
    int32 offset = -1;
    ParamValue value = -1;
    queue->getPoint(0, offset, value);
    EXPECT_EQ(479, offset);
    EXPECT_NEAR(-6.02, toPlain(outputLevelIndex, value), 0.05);
    block.outChanges.clearQueue();
    ASSERT_EQ(resultOk, processor->processBlock(block.data)); // the same block again
    EXPECT_EQ(0, block.outChanges.getParameterCount());
}

TEST(EffectProcessing, processBlockAllocatesAndLocksNothing) {
    auto processor = makeProcessor();
    startProcessing(*processor, *processor, rate);
    StereoBlock block(512);
    auto oneBlock = [&](int k) {
        block.change(gainId, (k % 10) / 10.0, 17);
        block.change(gainId, 0.5, 400);
        block.change(cutoffId, (k % 7) / 7.0, 100);
        block.change(programId, (k % 4) / 4.0, 0);
        block.change(bypassId, k % 2, 300);
        block.sine(440 + 10 * k, 0.5, rate);
        return block.process(*processor);
    };
    for (int k = 0; k < 3; ++k) oneBlock(k); // the parameter sets grow to this block's size
    Orvanne::AllocationHook hook;
    for (int k = 3; k < 40; ++k) ASSERT_EQ(resultOk, oneBlock(k));
    EXPECT_EQ(0u, hook.allocations());
    EXPECT_EQ(0u, hook.locks());
}

TEST(EffectProcessing, misbehavingHostInputsNeverCrash) {
    struct Case {
        const char* what;
        std::function<void(StereoBlock&)> damage;
        ResultCode expected;
        bool outputWritten; // channel 0
    };
    const Case cases[] = {
        {"0 frames", [](StereoBlock& b) { b.data.numSamples = 0; }, resultOk, false},
        {"no parameter changes either way",
         [](StereoBlock& b) { b.data.inputParameterChanges = b.data.outputParameterChanges = nullptr; }, resultOk,
         true},
        {"no input bus", [](StereoBlock& b) { b.data.numInputs = 0, b.data.inputs = nullptr; }, resultOk, true},
        {"no input channel buffers", [](StereoBlock& b) { b.inBus.channelBuffers32 = nullptr; }, resultOk, true},
        {"a null input channel", [](StereoBlock& b) { b.inPointers[0] = nullptr; }, resultOk, true},
        {"no output bus", [](StereoBlock& b) { b.data.numOutputs = 0, b.data.outputs = nullptr; }, resultOk, false},
        {"no output channel buffers", [](StereoBlock& b) { b.outBus.channelBuffers32 = nullptr; }, resultOk, false},
        {"a null output channel", [](StereoBlock& b) { b.outPointers[1] = nullptr; }, resultOk, true},
        {"mono buses", [](StereoBlock& b) { b.inBus.numChannels = b.outBus.numChannels = 1; }, resultOk, true},
        {"no channels", [](StereoBlock& b) { b.inBus.numChannels = b.outBus.numChannels = 0; }, resultOk, false},
        {"negative frames", [](StereoBlock& b) { b.data.numSamples = -5; }, resultInvalidArgument, false},
        {"64-bit samples", [](StereoBlock& b) { b.data.symbolicSampleSize = sampleSize64; }, resultFalse, false},
    };
    for (const Case& c : cases) {
        auto processor = makeProcessor();
        startProcessing(*processor, *processor, rate);
        StereoBlock block(256);
        block.sine(1000, 0.5, rate);
        std::fill(block.out[0].begin(), block.out[0].end(), 7.0f);
        block.change(gainId, gainNormalized(-6.0), 10);
        block.change(outputLevelId, 1.0);  // read-only: ignored
        block.change(777, 1.0);            // unknown: ignored
        block.change(mixId, std::numeric_limits<double>::quiet_NaN(), 1000); // past the end, not a number
        c.damage(block);
        EXPECT_EQ(c.expected, processor->processBlock(block.data)) << c.what;
        const bool written = std::none_of(block.out[0].begin(), block.out[0].end(), [](float s) { return s == 7.0f; });
        EXPECT_EQ(c.outputWritten, written) << c.what;
        const bool applied = c.expected != resultInvalidArgument && block.data.inputParameterChanges != nullptr;
        EXPECT_EQ(applied ? gainNormalized(-6.0) : gainNormalized(0.0), processor->normalizedValue(gainIndex)) << c.what;
        EXPECT_EQ(applied ? 0.0 : 1.0, processor->normalizedValue(mixIndex)) << c.what;
    }
}

// A damaged file or a plug-in before this one can hand over a NaN or an infinity: the low-pass
// takes it without keeping it, so the samples after it are the signal again, not NaN for good.
TEST(EffectProcessing, recoversFromASampleThatIsNotAFiniteNumber) {
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(bad);
        auto processor = makeProcessor();
        startProcessing(*processor, *processor, rate);
        StereoBlock block(512);
        block.change(cutoffId, cutoffNormalized(5000.0)); // the filter in use, not wide open
        for (int i = 0; i < 4; ++i) {
            block.sine(1000, 0.5, rate);
            block.process(*processor);
        }
        block.sine(1000, 0.5, rate);
        block.in[0][100] = block.in[1][300] = bad;
        block.process(*processor);
        for (int i = 0; i < 4; ++i) {
            block.sine(1000, 0.5, rate);
            block.process(*processor);
            for (int c = 0; c < 2; ++c) {
                ASSERT_TRUE(std::all_of(block.out[c].begin(), block.out[c].end(), [](float s) { return std::isfinite(s); }))
                    << "channel " << c << ", block " << i << " after the bad sample";
                EXPECT_NEAR(rms(block.in[c], 0, 512), rms(block.out[c], 0, 512), 0.01) << "channel " << c;
            }
        }
    }
}

// The reported tail covers the low-pass's ringing: after it an impulse has died away.
TEST(EffectProcessing, tailCoversTheFilterDecay) {
    auto processor = makeProcessor();
    startProcessing(*processor, *processor, rate, 4096);
    StereoBlock block(4096);
    block.change(cutoffId, cutoffNormalized(200.0));
    block.process(*processor); // silence while the cutoff ramps
    const uint32 tail = processor->tailSamples();
    ASSERT_GT(tail, 100u);
    ASSERT_LT(tail, 4000u);
    std::fill(block.in[0].begin(), block.in[0].end(), 0.0f);
    block.in[0][0] = 1.0f;
    block.process(*processor);
    float peak = 0;
    float after = 0;
    for (std::size_t i = 0; i < block.out[0].size(); ++i) {
        float& level = i < tail ? peak : after;
        level = std::max(level, std::abs(block.out[0][i]));
    }
    EXPECT_LT(after, 0.01f * peak);
}
