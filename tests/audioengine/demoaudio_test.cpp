// The demo loop the build makes (tools/demoaudio), read back as the application will read it:
// ten seconds of stereo at 44.1 kHz, audible, never clipping, and seamless where it loops.
#include "testaudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace enginetest;

namespace {

constexpr std::int64_t loopFrames = 441000; // four bars at 96 beats a minute

double rmsOf(const std::vector<float>& samples) {
    double sum = 0;
    for (float sample : samples) sum += static_cast<double>(sample) * sample;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

float peakOf(const std::vector<float>& samples) {
    float peak = 0;
    for (float sample : samples) peak = std::max(peak, std::fabs(sample));
    return peak;
}

TEST(DemoAudio, isTenSecondsOfAudibleStereoThatNeverClips) {
    for (const char* path : {ORVANNE_DEMO_AUDIO, ORVANNE_DEMO_AUDIO_M4A}) {
        SCOPED_TRACE(path);
        const DecodedFile demo = readWhole(path);
        ASSERT_NE(nullptr, demo.file) << demo.error.description();
        EXPECT_EQ(44100, demo.file->processingFormat()->sampleRate());
        ASSERT_EQ(2u, demo.channels.size());
        EXPECT_EQ(loopFrames, demo.file->length()) << "m4a states its encoder's delay and padding: gapless";
        for (const auto& channel : demo.channels) {
            EXPECT_GT(20 * std::log10(rmsOf(channel)), -24.0);
            EXPECT_LT(peakOf(channel), 0.9f); // written at -3 dBFS; the m4a's codec may overshoot a little
            EXPECT_GT(peakOf(channel), 0.3f);
        }
    }
}

// The step from the last frame to the first is no larger than the steps around it: played over and
// over, the loop has no click.
TEST(DemoAudio, continuesAcrossItsLoopPoint) {
    const DecodedFile demo = readWhole(ORVANNE_DEMO_AUDIO);
    ASSERT_NE(nullptr, demo.file) << demo.error.description();
    for (std::size_t c = 0; c < demo.channels.size(); ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        const std::vector<float>& samples = demo.channels[c];
        ASSERT_EQ(static_cast<std::size_t>(loopFrames), samples.size());
        const float seam = std::fabs(samples.front() - samples.back());
        float around = 0; // the largest step within 64 frames of the seam, either side
        for (std::size_t i = 1; i < 64; ++i)
            around = std::max({around, std::fabs(samples[i] - samples[i - 1]),
                               std::fabs(samples[samples.size() - i] - samples[samples.size() - i - 1])});
        EXPECT_LE(seam, 2 * around + 1e-3f) << "first " << samples.front() << ", last " << samples.back();
        EXPECT_LT(seam, 0.05f);
    }
}

} // namespace
