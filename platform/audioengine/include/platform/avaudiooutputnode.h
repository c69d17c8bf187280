// AVAudioOutputNode: the engine's way out to its output device. What is connected to it renders at
// the device's rate; the device takes the channel count of what is connected (see
// audiooutputchoice.h).
#pragma once

#include "platform/avaudionode.h"

namespace platform {

class AVAudioOutputNode : public AVAudioNode {
public:
    // Made by the engine with itself. [main-thread]
    AVAudioOutputNode() = default;
    // [main-thread]
    std::size_t numberOfInputs() const override { return 1; }
    std::size_t numberOfOutputs() const override { return 0; }
};

} // namespace platform
