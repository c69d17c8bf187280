// RenderPlan: what the output device's thread renders — the chain's last stage, and the mapping of
// its channels onto the device's.
//
// Built on the main thread while nothing renders (it allocates everything then); rendered by one
// device thread at a time; destroyed on the main thread after the device has stopped.
//
// Channel mapping onto the device (only the default device may differ from the chain): the same
// count passes; one channel goes to every device channel; fewer channels go to the first ones;
// more channels are summed onto device channel (channel mod device channels), each sum scaled by
// the number of channels in it.
//
// What the plan leaves in the device's channels holds only finite numbers: a NaN or an infinity
// from an audio unit becomes silence, counted. A level meter, when the plan has one, measures what
// each render call leaves there.
#pragma once

#include "renderstage.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

class OutputLevelMeter;
class UnitStage;

class RenderPlan {
public:
    // source may be null (nothing connected: silence). units lists the chain's audio-unit stages
    // for their failure counts. meter (null: none) has deviceChannels channels and outlives the
    // plan's rendering. Allocates. [main-thread]
    RenderPlan(std::unique_ptr<RenderStage> source, std::vector<const UnitStage*> units, std::uint32_t deviceChannels,
               AUAudioFrameCount maxFrames, OutputLevelMeter* meter = nullptr);

    // [any-thread]
    std::uint32_t deviceChannels() const { return outputChannels; }
    AUAudioFrameCount maximumFrames() const { return maxFrames; }

    // ---- Render path [render-thread]: no allocation, lock, wait or log ----

    // Renders frames frames (any number: longer requests are rendered in blocks) into the device's
    // channels, advancing the plan's sample time, replaces samples that are not finite numbers
    // with 0, then meters them.
    void render(AUAudioFrameCount frames, float* const* device);
    // Whether every player can deliver the next block of frames (offline outputs wait for it).
    bool readyFor(AUAudioFrameCount frames) { return !source || source->readyFor(frames); }

    // Frames rendered so far. [any-thread]
    std::uint64_t renderedFrames() const { return rendered.load(std::memory_order_acquire); }
    // Samples for the device that were not finite numbers and went out as 0. [any-thread]
    std::uint64_t silencedSamples() const { return silenced.load(std::memory_order_relaxed); }
    // Failed render calls of the chain's audio units, and the last status. [main-thread, after rendering]
    std::uint64_t unitFailures(OSStatus* lastStatus) const;

private:
    const std::unique_ptr<RenderStage> source;
    const std::vector<const UnitStage*> units;
    const std::uint32_t outputChannels;
    const AUAudioFrameCount maxFrames;
    OutputLevelMeter* const meter;
    std::vector<std::vector<float>> sourceMemory; // the source's channels
    std::vector<float*> sourcePointers;
    std::vector<float*> devicePointers; // into the device's memory, at the block being rendered
    std::atomic<std::uint64_t> rendered{0};
    std::atomic<std::uint64_t> silenced{0};
};

} // namespace platform
