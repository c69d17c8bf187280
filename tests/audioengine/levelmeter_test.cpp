// The output level meter: its ballistics measured block by block (any block size gives the same
// levels), and the engine's meter reading a known sine, silence, and nothing left over from the
// last run.
#include "enginefixture.h"

#include "outputlevelmeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace platform;
using namespace enginetest;

namespace {

// ---- The meter alone --------------------------------------------------------------------------------

constexpr double rate = 48000;

float fullScaleSine(std::int64_t frame) {
    return static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(frame) / rate));
}

// Feeds seconds of signal (0 after the sine's end) to both channels of meter in blocks of block
// frames, from frame at on; answers the frame after.
std::int64_t feed(OutputLevelMeter& meter, std::int64_t at, double seconds, AUAudioFrameCount block, bool sine) {
    std::vector<float> left(block), right(block);
    const float* channels[] = {left.data(), right.data()};
    const auto end = at + static_cast<std::int64_t>(seconds * rate);
    for (; at < end; at += block) {
        const auto frames = static_cast<AUAudioFrameCount>(std::min<std::int64_t>(block, end - at));
        for (AUAudioFrameCount i = 0; i < frames; ++i) {
            left[i] = sine ? fullScaleSine(at + i) : 0.0f;
            right[i] = 0.5f * left[i];
        }
        meter.measure(channels, frames);
    }
    return end;
}

TEST(OutputLevelMeter, risesFallsAndFallsSilentAlikeForEveryBlockSize) {
    const double sineRms = 1 / std::sqrt(2.0);
    for (AUAudioFrameCount block : {32u, 480u, 4096u}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        OutputLevelMeter meter(2, rate);
        ASSERT_EQ(2u, meter.levels().size());
        EXPECT_EQ(0.0f, meter.levels()[0].peak);

        // One time constant of sine from silence: the mean square has risen to 1 - 1/e of its own.
        std::int64_t at = feed(meter, 0, OutputLevelMeter::rmsTimeConstant, block, true);
        EXPECT_NEAR(sineRms * std::sqrt(1 - std::exp(-1.0)), meter.levels()[0].rms, 0.02);
        // Settled: the sine's own levels, the right channel 6 dB below.
        at = feed(meter, at, 1.0, block, true);
        auto levels = meter.levels();
        EXPECT_NEAR(1.0, levels[0].peak, 1e-3);
        EXPECT_NEAR(sineRms, levels[0].rms, 0.01);
        EXPECT_NEAR(levels[0].peakDBFS() - 20 * std::log10(2.0), levels[1].peakDBFS(), 0.01);
        EXPECT_NEAR(levels[0].rmsDBFS() - 20 * std::log10(2.0), levels[1].rmsDBFS(), 0.01);

        // Half a second of silence: the peak has fallen 10 dB, the RMS far more.
        at = feed(meter, at, 0.5, block, false);
        levels = meter.levels();
        EXPECT_NEAR(-10.0, levels[0].peakDBFS(), 0.5);
        EXPECT_LT(levels[0].rmsDBFS(), -40.0);
        EXPECT_GT(levels[0].rms, 0.0f);
        // And then silence, exactly.
        feed(meter, at, 12.0, block, false);
        levels = meter.levels();
        EXPECT_EQ(0.0f, levels[0].peak);
        EXPECT_EQ(0.0f, levels[0].rms);
        EXPECT_EQ(-std::numeric_limits<double>::infinity(), levels[1].rmsDBFS());
    }
}

// ---- The engine's meter -----------------------------------------------------------------------------

// Channel 0 a 440 Hz sine of peak 0.5, channel 1 a 660 Hz sine of peak 0.25: whole periods in a
// second, so that a looped second plays on without a seam.
float twoSines(std::uint32_t channel, std::int64_t frame, double fileRate) {
    const double frequency = channel == 0 ? 440.0 : 660.0;
    const double peak = channel == 0 ? 0.5 : 0.25;
    return static_cast<float>(peak * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(frame) / fileRate));
}

class EngineMeter : public EngineFixture {
protected:
    // A player looping the two sines through a gain unit into the null device, playing.
    void play(float gain) {
        file = open(writeAudioFile(folder / "sines.wav", 48000, 2, 48000, &twoSines));
        engine = engineWith(nullOutput(256));
        unit = instantiate(GainUnit::description);
        std::static_pointer_cast<GainUnit>(unit->AUAudioUnit())->probe->gain = gain;
        player = AVAudioPlayerNode::init();
        engine->attachNode(unit);
        engine->attachNode(player);
        ASSERT_TRUE(engine->connect(unit, engine->outputNode(), file->processingFormat()));
        ASSERT_TRUE(engine->connect(player, unit, file->processingFormat()));
        looper = std::make_shared<Looper>(player, file);
        looper->schedule();
        player->play();
        NSError error;
        ASSERT_TRUE(engine->startAndReturnError(&error)) << error.description();
    }

    void TearDown() override {
        if (player) player->stop();
        if (engine) engine->stop();
    }

    std::shared_ptr<AVAudioFile> file;
    std::shared_ptr<AVAudioEngine> engine;
    std::shared_ptr<AVAudioUnit> unit;
    std::shared_ptr<AVAudioPlayerNode> player;
    std::shared_ptr<Looper> looper;
};

// The null device keeps real time, and a busy machine may render a late block as silence: the
// levels are awaited, then compared.
TEST_F(EngineMeter, readsAKnownSinesPeakAndRmsPerChannel) {
    play(1.0f);
    const double expected[2][2] = {{0.5, 0.5 / std::sqrt(2.0)}, {0.25, 0.25 / std::sqrt(2.0)}}; // peak, rms
    std::vector<AudioChannelLevel> levels;
    const auto near = [&] {
        levels = engine->outputLevels();
        if (levels.size() != 2) return false;
        for (std::size_t c = 0; c < 2; ++c)
            if (std::fabs(levels[c].peak - expected[c][0]) > 2e-3 || std::fabs(levels[c].rmsDBFS() - AudioChannelLevel::dBFS(static_cast<float>(expected[c][1]))) > 0.2)
                return false;
        return true;
    };
    EXPECT_TRUE(waitFor([&] { return engine->renderedFrames() > 24000 && near(); }, 10));
    ASSERT_EQ(2u, levels.size());
    for (std::size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        EXPECT_NEAR(expected[c][0], levels[c].peak, 2e-3);
        EXPECT_NEAR(AudioChannelLevel::dBFS(static_cast<float>(expected[c][1])), levels[c].rmsDBFS(), 0.2);
    }
}

TEST_F(EngineMeter, readsSilenceAsSilence) {
    play(0.0f);
    ASSERT_TRUE(waitFor([&] { return looper->completions.load() > 0; }, 10)) << "the file played through";
    const auto levels = engine->outputLevels();
    ASSERT_EQ(2u, levels.size());
    for (const AudioChannelLevel& level : levels) {
        EXPECT_EQ(0.0f, level.peak);
        EXPECT_EQ(0.0f, level.rms);
    }
}

// A stopped engine shows no level; a start begins from silence, not from where the last run left.
TEST_F(EngineMeter, isResetByStopAndStart) {
    play(1.0f);
    ASSERT_TRUE(waitFor([&] {
        const auto levels = engine->outputLevels();
        return levels.size() == 2 && levels[0].peak > 0.4f;
    }, 10));
    engine->stop();
    EXPECT_TRUE(engine->outputLevels().empty());

    player->stop(); // nothing plays after the next start
    NSError error;
    ASSERT_TRUE(engine->startAndReturnError(&error)) << error.description();
    const auto levels = engine->outputLevels();
    ASSERT_EQ(2u, levels.size());
    // Left over, the peak would still show about 0.5: it falls 20 dB a second.
    EXPECT_EQ(0.0f, levels[0].peak);
    EXPECT_EQ(0.0f, levels[1].rms);
}

} // namespace
