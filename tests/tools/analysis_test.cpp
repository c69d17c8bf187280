// Level and frequency analysis on synthetic signals.
#include "offlinehost/frequency.h"
#include "offlinehost/levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace Orvanne::Mox;

namespace {

// The length is cut to whole samples, so 0.5 s at 48000 Hz gives 24000. The phase is worked out
// from the index each time, not accumulated, so rounding errors don't build up over a long signal.
std::vector<float> sine(double frequency, double sampleRate, double seconds, double amplitude, double phase = 0) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * sampleRate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(
            amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / sampleRate + phase));
    return samples;
}

// For amplitude 0.5 the peak is 20 * log10(0.5) = -6.0206 dBFS, and the RMS lies 3.0103 dB lower
// at -9.0309.
struct LevelCase {
    double amplitude;
    double rmsDBFS;  // a sine's RMS is 3.01 dB below its peak
    double peakDBFS;
};

TEST(Levels, SineLevelsInLinearAndDBFS) {
    const LevelCase cases[] = {
        {1.0, -3.0103, 0.0},
        {0.5, -9.0309, -6.0206},
        {std::pow(10.0, -12.0 / 20), -15.0103, -12.0},
        {0.001, -63.0103, -60.0},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.amplitude);
        // Whole periods (480 Hz at 48 kHz), started a little off zero so the peak is sampled.
        const auto samples = sine(480, 48000, 0.5, c.amplitude, std::numbers::pi / 2);
        const ChannelLevels levels = measureLevels(samples.data(), samples.size());
        // One period is 48000 / 480 = 100 samples and the signal holds 240 of them, so no partial
        // period skews the RMS. The tolerances scale with the amplitude, which keeps the check as
        // strict for 0.001 as for 1.0.
        EXPECT_NEAR(levels.rms, c.amplitude / std::sqrt(2.0), c.amplitude * 1e-4);
        EXPECT_NEAR(levels.peak, c.amplitude, c.amplitude * 1e-6);
        EXPECT_NEAR(levels.rmsDBFS(), c.rmsDBFS, 0.01);
        EXPECT_NEAR(levels.peakDBFS(), c.peakDBFS, 0.01);
    }
}

TEST(Levels, SilenceAndNothingAreMinusInfinity) {
    const std::vector<float> silence(256, 0.0f);
    const ChannelLevels quiet = measureLevels(silence.data(), silence.size());
    EXPECT_EQ(quiet.rms, 0.0);
    EXPECT_EQ(quiet.peak, 0.0);
    EXPECT_EQ(quiet.rmsDBFS(), -std::numeric_limits<double>::infinity());
    // A null pointer is accepted along with a count of zero, and the result equals that of
    // silence.
    const ChannelLevels none = measureLevels(nullptr, 0);
    EXPECT_EQ(none.peakDBFS(), -std::numeric_limits<double>::infinity());
}

TEST(Levels, PeakIsTheLargestMagnitudeOfEitherSign) {
    const std::vector<float> samples{0.1f, -0.75f, 0.5f, 0.0f};
    const ChannelLevels levels = measureLevels(samples.data(), samples.size());
    // 0.75 is exact in binary floating point, so it can be compared for equality. The RMS needs a
    // tolerance because 0.1f is not exact.
    EXPECT_EQ(levels.peak, 0.75);
    EXPECT_NEAR(levels.rms, std::sqrt((0.01 + 0.5625 + 0.25) / 4), 1e-7);
    EXPECT_NEAR(fromDBFS(toDBFS(0.3)), 0.3, 1e-12);
}

struct ToneCase {
    double frequency;
    double sampleRate;
    double seconds;
    double amplitude;
    double offset; // DC under the tone
};

TEST(Frequency, SteadyTonesAreMeasuredWellUnderAHertz) {
    const ToneCase cases[] = {
        {440, 48000, 0.5, 0.25, 0},     {440, 44100, 0.5, 1.0, 0},  {440.5, 96000, 0.5, 0.1, 0},
        {27.5, 48000, 0.5, 0.5, 0},     {1000, 22050, 0.25, 0.5, 0}, {4186.01, 48000, 0.5, 0.5, 0},
        {440, 48000, 0.5, 0.25, 0.2},   {61.7, 8000, 1.0, 0.01, 0},
    };
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz at " << c.sampleRate << " Hz");
        auto samples = sine(c.frequency, c.sampleRate, c.seconds, c.amplitude, 0.3);
        // With amplitude 0.25 and an offset of 0.2 the tone swings from -0.05 to 0.45, so it
        // spends far more time above zero than below, yet the estimate must not shift.
        for (float& sample : samples) sample += static_cast<float>(c.offset);
        const auto estimate = estimateFrequency(samples.data(), samples.size(), c.sampleRate);
        ASSERT_TRUE(estimate.has_value());
        EXPECT_NEAR(*estimate, c.frequency, 0.05);
    }
}

TEST(Frequency, NoiseAndHarmonicsDoNotAddCrossings) {
    // The fixed seed repeats the same noise on each run. The added harmonic is the third, 3 * 440
    // = 1320 Hz, and the estimate must stay at the fundamental.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
    auto samples = sine(440, 48000, 0.5, 0.5);
    const auto harmonic = sine(1320, 48000, 0.5, 0.15);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] += harmonic[i] + noise(random);
    const auto estimate = estimateFrequency(samples.data(), samples.size(), 48000);
    ASSERT_TRUE(estimate.has_value());
    EXPECT_NEAR(*estimate, 440, 0.5);
}

TEST(Frequency, NoToneGivesNoEstimate) {
    const std::vector<float> silence(4800, 0.0f);
    const std::vector<float> dc(4800, 0.5f);
    const auto lessThanTwoPeriods = sine(10, 48000, 0.1, 0.5); // one period
    EXPECT_FALSE(estimateFrequency(silence.data(), silence.size(), 48000).has_value());
    EXPECT_FALSE(estimateFrequency(dc.data(), dc.size(), 48000).has_value());
    EXPECT_FALSE(estimateFrequency(lessThanTwoPeriods.data(), lessThanTwoPeriods.size(), 48000).has_value());
    // This tone has 44 periods, plenty for an estimate, so it is the sample rate of 0 that has to
    // be refused. The last check pairs a null pointer with a non-zero count.
    const auto tone = sine(440, 48000, 0.1, 0.5);
    EXPECT_FALSE(estimateFrequency(tone.data(), tone.size(), 0).has_value());
    EXPECT_FALSE(estimateFrequency(nullptr, 100, 48000).has_value());
}

} // namespace
