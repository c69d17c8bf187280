#include "outputlevelmeter.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Below these a level is silence (-200 dBFS): exponential decay would otherwise reach denormal
// floats, slow on the render thread, and never 0.
constexpr float silentMeanSquare = 1e-20f;
constexpr float silentPeak = 1e-10f;

// [render-thread] The largest absolute sample and the sum of the squares. The compiler may not
// reorder a sum of floats by itself, which keeps it one addition at a time; the simd reduction
// (-fopenmp-simd) lets it keep partial sums and maxima in vector registers, sixteen lanes of them
// so that several vector additions are under way at once.
void peakAndSumOfSquares(const float* samples, AUAudioFrameCount frames, float& peak, float& sumOfSquares) {
    float largest = 0, sum = 0;
#pragma omp simd simdlen(16) reduction(max : largest) reduction(+ : sum)
    for (AUAudioFrameCount i = 0; i < frames; ++i) {
        largest = std::max(largest, std::fabs(samples[i]));
        sum += samples[i] * samples[i];
    }
    peak = largest;
    sumOfSquares = sum;
}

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
    if (frames != coefficientFrames) {
        // The share of the old mean square that a block of this length keeps, and the peak's fall
        // over it; computed again only when the block length changes.
        const double seconds = frames / rate;
        keep = static_cast<float>(std::exp(-seconds / rmsTimeConstant));
        fall = static_cast<float>(std::pow(10.0, -peakFallPerSecond * seconds / 20.0));
        coefficientFrames = frames;
    }
    for (std::uint32_t c = 0; c < count; ++c) {
        float blockPeak = 0, sumOfSquares = 0;
        peakAndSumOfSquares(channels[c], frames, blockPeak, sumOfSquares);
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
