// AVAudioNode: the base of the engine's nodes (player, audio unit, output). A node belongs to at
// most one engine at a time (attachNode); the engine keeps its connections. Every node here has at
// most one input bus and one output bus, bus 0.
#pragma once

#include "platform/nsobject.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace platform {

class AVAudioEngine;

// Called once a player has finished with what was scheduled (see AVAudioPlayerNode).
using AVAudioNodeCompletionHandler = std::function<void()>;

class AVAudioNode : public NSObject, public std::enable_shared_from_this<AVAudioNode> {
public:
    ~AVAudioNode() override = default;

    // The engine the node is attached to; null when none. [main-thread]
    std::shared_ptr<AVAudioEngine> engine() const { return attachedTo.lock(); }
    // Input and output buses: 0 or 1 each. [main-thread]
    virtual std::size_t numberOfInputs() const = 0;
    virtual std::size_t numberOfOutputs() const = 0;

private:
    friend class AVAudioEngine;
    std::weak_ptr<AVAudioEngine> attachedTo;
};

} // namespace platform
