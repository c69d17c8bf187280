// UnitProfile: what mox3-validate learns from one audio unit of the plug-in before the checks run:
// its buses, whether it plays notes, how many parameters and factory presets it has. Checks read it
// to decide whether they apply; each check still makes audio units of its own.
#pragma once

#include "orvanne/types.h"
#include "platform/auaudiounit.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Orvanne::Mox::Validation {

struct UnitProfile {
    platform::AudioComponentDescription description{};
    std::vector<uint32> inputChannels;  // per input bus
    std::vector<uint32> outputChannels; // per output bus
    std::size_t parameterCount = 0;
    std::size_t presetCount = 0;
    // An instrument or a music effect by its component type, or a unit without audio input: it
    // is played with notes.
    bool takesMIDI = false;

    // Whether some input bus has channels.
    bool hasAudioInput() const;
    // The channels of input bus 0 (0 without one).
    uint32 inputChannelCount() const { return inputChannels.empty() ? 0 : inputChannels[0]; }
    // "an effect with 1 input bus (2 channels) and 1 output bus (2 channels), 7 parameters and 4
    // factory presets".
    std::string summary() const;
};

// The profile of unit. [main-thread]
UnitProfile profileOf(platform::AUAudioUnit& unit);

} // namespace Orvanne::Mox::Validation
