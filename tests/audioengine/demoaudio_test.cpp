// The demo loop the build makes (tools/demoaudio), read back as the application will read it:
// ten seconds of stereo at 44.1 kHz, audible, never clipping, and seamless where it loops; and the
// ring its notes and echoes are mixed into, which makes it seamless.
#include "testaudio.h"

#include "loopbuffer.h"
#include "voices.h"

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

// ---- The loop's ring ------------------------------------------------------------------------------

// A note that sounds across the loop point continues at the loop's start exactly as it would have
// gone on in a longer loop.
TEST(DemoLoopBuffer, carriesWhatSoundsPastTheLoopPointToItsStart) {
    using namespace demoaudio;
    constexpr double rate = 8000;
    LoopBuffer loop(static_cast<std::int64_t>(2 * rate), rate), longer(static_cast<std::int64_t>(4 * rate), rate);
    const Note note{1.5, 0.8, 220.0, 0.5f, 0.3f}; // sounds until 1.5 + 0.8 + its release
    addPad(loop, note);
    addPad(longer, note);
    float carried = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(2 * rate); ++i) {
        const std::size_t later = i + static_cast<std::size_t>(2 * rate);
        ASSERT_EQ(longer.left[i] + longer.left[later], loop.left[i]) << "frame " << i;
        ASSERT_EQ(longer.right[i] + longer.right[later], loop.right[i]) << "frame " << i;
        carried = std::max(carried, std::fabs(longer.left[later]));
    }
    EXPECT_GT(carried, 0.01f) << "the note reached past the loop point";
}

// An echo's repeats of the loop's last frames come at its start, each on the other side, and go on
// around the ring: the loop holds the echo as if it had always been playing.
TEST(DemoLoopBuffer, echoesAcrossTheLoopPoint) {
    using namespace demoaudio;
    LoopBuffer loop(1000, 1000);
    loop.add(990, 1.0f, 0.0f);
    pingPongEcho(loop, 0.1, 0.5f); // repeats 100 frames apart: the tenth falls on the sound itself
    const double ringGain = 1 / (1 - std::pow(0.5, 10));
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE("repeat " + std::to_string(k));
        const std::size_t at = static_cast<std::size_t>((990 + 100 * k) % 1000);
        const auto& side = k % 2 == 0 ? loop.left : loop.right;
        const auto& other = k % 2 == 0 ? loop.right : loop.left;
        EXPECT_NEAR(std::pow(0.5, k) * ringGain, side[at], 1e-6);
        EXPECT_EQ(0.0f, other[at]);
    }
}

} // namespace
