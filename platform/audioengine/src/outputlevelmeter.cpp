#include "outputlevelmeter.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Below these a level is silence (-200 dBFS): exponential decay would otherwise reach denormal
// floats, slow on the render thread, and never 0.
constexpr float silentMeanSquare = 1e-20f;
constexpr float silentPeak = 1e-10f;

} // namespace

OutputLevelMeter::OutputLevelMeter(std::uint32_t channels, double sampleRate)
    : count(channels), rate(sampleRate > 0 ? sampleRate : 48000), channelStates(std::make_unique<Channel[]>(channels)) {}

std::vector<AudioChannelLevel> OutputLevelMeter::levels() const {
    std::vector<AudioChannelLevel> levels(count);
    for (std::uint32_t c = 0; c < count; ++c) {
        levels[c].peak = channelStates[c].shownPeak.load(std::memory_order_relaxed);
        levels[c].rms = channelStates[c].shownRms.load(std::memory_order_relaxed);
    }
    return levels;
}

// ---- Render path [render-thread]: no allocation, lock, wait or log -----------------------------------

void OutputLevelMeter::measure(const float* const* channels, AUAudioFrameCount frames) {
    if (frames == 0) return;
    const double seconds = frames / rate;
    // The share of the old mean square that this block's length keeps, and the peak's fall over it.
    const auto keep = static_cast<float>(std::exp(-seconds / rmsTimeConstant));
    const auto fall = static_cast<float>(std::pow(10.0, -peakFallPerSecond * seconds / 20.0));
    for (std::uint32_t c = 0; c < count; ++c) {
        const float* samples = channels[c];
        float blockPeak = 0, sumOfSquares = 0;
        for (AUAudioFrameCount i = 0; i < frames; ++i) {
            blockPeak = std::max(blockPeak, std::fabs(samples[i]));
            sumOfSquares += samples[i] * samples[i];
        }
        Channel& channel = channelStates[c];
        channel.meanSquare = keep * channel.meanSquare + (1 - keep) * (sumOfSquares / static_cast<float>(frames));
        if (!(channel.meanSquare >= silentMeanSquare)) channel.meanSquare = 0; // NaN too
        channel.peak = std::max(blockPeak, channel.peak * fall);
        if (!(channel.peak >= silentPeak)) channel.peak = 0;
        channel.shownPeak.store(channel.peak, std::memory_order_relaxed);
        channel.shownRms.store(std::sqrt(channel.meanSquare), std::memory_order_relaxed);
    }
}

} // namespace platform
