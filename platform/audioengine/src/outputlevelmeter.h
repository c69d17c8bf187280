// OutputLevelMeter: the output's level per channel (audiochannellevel.h says what it shows),
// measured on the render thread after each render call and read on the main thread.
//
// Threads: measure() runs on the one thread that renders; levels() on any other. Each channel's
// two values are published through lock-free atomics (relaxed: a meter may show one channel a
// block ahead of another, never a torn value). Everything is allocated when the meter is made.
#pragma once

#include "platform/audiochannellevel.h"
#include "platform/audiotypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

class OutputLevelMeter {
public:
    // Silence on every channel. Allocates. [main-thread]
    OutputLevelMeter(std::uint32_t channels, double sampleRate);

    // [any-thread]
    std::uint32_t channelCount() const { return count; }

    // ---- Render path [render-thread]: no allocation, lock, wait or log ----

    // Takes frames frames of every channel (channels[c] for channel c) into the levels.
    void measure(const float* const* channels, AUAudioFrameCount frames);

    // ---- Reading [any-thread] ----

    // One level per channel, as the last measure() left them. Allocates the vector.
    std::vector<AudioChannelLevel> levels() const;

    static constexpr double rmsTimeConstant = 0.05; // seconds
    static constexpr double peakFallPerSecond = 20; // dB

private:
    struct Channel {
        // The render thread's own.
        float meanSquare = 0;
        float peak = 0;
        // Published to readers.
        std::atomic<float> shownPeak{0};
        std::atomic<float> shownRms{0};
    };
    static_assert(std::atomic<float>::is_always_lock_free);

    const std::uint32_t count;
    const double rate;
    const std::unique_ptr<Channel[]> channelStates;
    // The render thread's own: the ballistics for blocks of coefficientFrames frames.
    AUAudioFrameCount coefficientFrames = 0;
    float keep = 0;
    float fall = 0;
};

} // namespace platform
