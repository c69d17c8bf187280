// UnitStage: an audio unit in the chain. Its render calls the audio unit's renderBlock, as any
// host does, into the memory its caller hands over; the pull-input block it hands over renders the stage
// before it (silence when none) into the buffers the audio unit passes.
#pragma once

#include "renderstage.h"

#include "platform/auaudiounit.h"
#include "platform/audiobufferlist.h"

#include <atomic>
#include <memory>
#include <vector>

namespace platform {

class UnitStage : public RenderStage {
public:
    // Made on the main thread with the audio unit's render resources allocated for inputChannels
    // (0: no input bus) and outputChannels, blocks of at most maxFrames. Allocates.
    UnitStage(std::shared_ptr<AUAudioUnit> unit, std::unique_ptr<RenderStage> upstream, std::uint32_t inputChannels,
              std::uint32_t outputChannels, AUAudioFrameCount maxFrames);

    std::uint32_t channelCount() const override { return outputChannels; }

    // ---- Render path [render-thread]: no allocation, lock or wait ----
    OSStatus render(const AudioTimeStamp& time, AUAudioFrameCount frames, float* const* out) override;
    bool readyFor(AUAudioFrameCount frames) override { return !upstream || upstream->readyFor(frames); }

    // Render calls the audio unit failed, and the status of the last. [any-thread]
    std::uint64_t failures() const { return failureCount.load(std::memory_order_relaxed); }
    OSStatus lastFailure() const { return lastStatus.load(std::memory_order_relaxed); }

private:
    OSStatus pullInput(const AudioTimeStamp* time, AUAudioFrameCount frames, NSInteger bus, AudioBufferList* list);

    const std::shared_ptr<AUAudioUnit> unit;
    const std::unique_ptr<RenderStage> upstream;
    const std::uint32_t inputChannels;
    const std::uint32_t outputChannels;
    const AUAudioFrameCount maxFrames;
    AURenderBlock renderBlock;
    AURenderPullInputBlock pullBlock;
    AudioBufferListPtr outputList;
    std::vector<std::vector<float>> inputMemory;
    std::vector<float*> inputPointers;
    std::atomic<std::uint64_t> failureCount{0};
    std::atomic<OSStatus> lastStatus{noErr};
};

} // namespace platform
