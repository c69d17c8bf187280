// AudioOutputDeviceInfo: an output device a user can choose, as a settings window lists them.
//
// The list holds PortAudio's output devices (those with at least one output channel), in
// PortAudio's order, then the engine's null device; without sound hardware only the null device.
// PortAudio reads the machine's devices only when it starts: listing them starts it again, so that
// the list is current, unless an engine plays on one of its devices (the list is then the one read
// before). A device unplugged since it was listed fails the start of an engine chosen to play on it.
//
// Two PortAudio devices of the same name are both listed; device:<name> chooses the first.
#pragma once

#include "platform/audiooutputchoice.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct AudioOutputDeviceInfo {
    // PortAudio's name of the device; "null device" for the engine's own.
    std::string name;
    // Hz: the rate the device plays at unless asked for another (the null device: 48000).
    double defaultSampleRate = 0;
    // The most channels it plays (the null device: any count an audio format can hold).
    std::uint32_t maximumOutputChannels = 0;
    // Whether it is PortAudio's default output (what the choice "default" plays on).
    bool isSystemDefault = false;
    // What to give AVAudioEngine::setOutputChoice to play on it: device:<name>, or null.
    AudioOutputChoice choice;
};

// The output devices a user can choose, the null device last; PortAudio's part is empty when it
// finds no device or does not start (logged). [main-thread]
std::vector<AudioOutputDeviceInfo> availableAudioOutputDevices();

} // namespace platform
