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
    // An instrument, a music effect or a MIDI processor by its component type, or a unit without
    // audio input: it is played with notes.
    bool takesMIDI = false;
    // Its MIDI outputs (MIDIOutputNames).
    std::size_t midiOutputCount = 0;

    // Whether some input bus has channels.
    bool hasAudioInput() const;
    // Whether some output bus has channels.
    bool hasAudioOutput() const;
    // No audio out, MIDI out: what it makes of notes is heard in its MIDI output, not in audio.
    bool sendsMIDIOnly() const { return !hasAudioOutput() && midiOutputCount > 0; }
    // The channels of input bus 0 (0 without one).
    uint32 inputChannelCount() const { return inputChannels.empty() ? 0 : inputChannels[0]; }
    // "an effect with 1 input bus (2 channels) and 1 output bus (2 channels), 7 parameters and 4
    // factory presets"; a unit with MIDI outputs also names their count.
    std::string summary() const;
};

// The profile of unit. [main-thread]
UnitProfile profileOf(platform::AUAudioUnit& unit);

} // namespace Orvanne::Mox::Validation
