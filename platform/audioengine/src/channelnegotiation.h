// How many channels an audio unit's bus 0 takes for a connection (the rules of avaudioengine.h):
// the connection's count when the bus's maximumChannelCount and the audio unit's
// channelCapabilities allow it, otherwise what the capabilities give for the input, otherwise the
// bus's current count. Capabilities are pairs (input, output); a negative number means any.
#pragma once

#include "platform/auaudiounit.h"

#include <cstdint>

namespace platform {

// The channels of input bus 0 for a connection of wanted channels (0: none stated); 0 when the
// audio unit has no input bus. [main-thread]
std::uint32_t negotiatedInputChannels(AUAudioUnit& unit, std::uint32_t wanted);
// The channels of output bus 0 when the input takes inputChannels (0: no input), for a connection
// of wanted channels (0: none stated); 0 when the audio unit has no output bus. [main-thread]
std::uint32_t negotiatedOutputChannels(AUAudioUnit& unit, std::uint32_t inputChannels, std::uint32_t wanted);

} // namespace platform
