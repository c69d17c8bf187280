// RenderStage: one node of the chain as the render thread sees it. A stage renders frames frames
// into the planar buffers it is given, pulling the stage before it as it needs; every stage is
// built (and allocates) on the main thread before rendering starts.
//
// [render-thread] render and readyFor never allocate, lock, wait or log.
#pragma once

#include "platform/audiotimestamp.h"
#include "platform/audiotypes.h"

#include <cstdint>

namespace platform {

class RenderStage {
public:
    virtual ~RenderStage() = default;

    // Channels the stage renders. [any-thread]
    virtual std::uint32_t channelCount() const = 0;
    // Renders frames frames (at most the engine's block size) at time into channels; noErr, or
    // the status of a failing audio unit (the channels then hold silence). [render-thread]
    virtual OSStatus render(const AudioTimeStamp& time, AUAudioFrameCount frames, float* const* channels) = 0;
    // Whether every player before this stage can deliver frames frames now (see
    // PlayerFeed::readyFor). [render-thread]
    virtual bool readyFor(AUAudioFrameCount frames) = 0;
};

} // namespace platform
