// PlayerStage: a player node in the chain; its frames come from the player's feed.
#pragma once

#include "playerfeed.h"
#include "renderstage.h"

#include <memory>

namespace platform {

class PlayerStage : public RenderStage {
public:
    // [main-thread]
    PlayerStage(std::shared_ptr<PlayerFeed> feed, std::uint32_t channels) : feed(std::move(feed)), channels(channels) {}

    std::uint32_t channelCount() const override { return channels; }

    // ---- Render path [render-thread]: reads the ring; no allocation, lock or wait ----
    OSStatus render(const AudioTimeStamp&, AUAudioFrameCount frames, float* const* out) override {
        feed->pull(frames, out);
        return noErr;
    }
    bool readyFor(AUAudioFrameCount frames) override { return feed->readyFor(frames); }

private:
    const std::shared_ptr<PlayerFeed> feed;
    const std::uint32_t channels;
};

} // namespace platform
