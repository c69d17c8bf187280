// OutputDeviceSystem: the sound system's output devices as the engine sees them, listed and
// opened. In a program it is PortAudio (portaudiooutputdevice.h); a test puts a stand-in in its
// place through the seam replaceForTesting, so that choosing a device, a device that is gone and a
// rate a device refuses can be tested on machines without sound hardware.
//
// openSystemOutput holds the choice's rules, apart from any sound system:
//   1. the device: PortAudio's default output (choice "default") or the first of the choice's
//      name (choice "device:<name>"); none is an error that lists the devices present;
//   2. its channels: the chain's, or fewer when the device has fewer;
//   3. its rate: a rate the choice states when the device takes it; else, for a named device, an
//      error; for the default device, a log line and the device's own rate. Without a stated rate,
//      the chain's when the device takes it, else the device's own;
//   4. opening it, which may still fail (a device unplugged since it was listed).
#pragma once

#include "audiooutputdevice.h"

#include "platform/audiooutputchoice.h"
#include "platform/nserror.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// One output device of the system.
struct SystemOutputDevice {
    int index = -1; // the system's own
    std::string name;
    double defaultSampleRate = 0;
    std::uint32_t maximumChannels = 0;
    bool isDefault = false;
};

class OutputDeviceSystem {
public:
    virtual ~OutputDeviceSystem() = default;

    // The devices with at least one output channel, in the system's order; empty, with the reason,
    // when the system did not start. fresh: read the machine's devices again first, when the system
    // can (PortAudio: while none of its streams is open); the indices of an earlier list may then
    // name other devices. [main-thread]
    virtual std::vector<SystemOutputDevice> outputDevices(bool fresh, std::string& reason) = 0;
    // Whether device plays channels channels at rate. [main-thread]
    virtual bool takesRate(const SystemOutputDevice& device, std::uint32_t channels, double rate) = 0;
    // Opens device as kind (systemDefault or device), ready to start; null with the reason.
    // [main-thread]
    virtual std::unique_ptr<AudioOutputDevice> open(const SystemOutputDevice& device, AudioOutputChoice::Kind kind,
                                                    double rate, std::uint32_t channels,
                                                    AUAudioFrameCount framesPerBlock, std::string& reason) = 0;

    // The process's system: PortAudio unless a test replaced it. [main-thread]
    static OutputDeviceSystem& current();
    // Seam for tests: system serves in PortAudio's place until replaced again; null puts PortAudio
    // back. Answers the stand-in it replaces (null for PortAudio). [main-thread, no engine running]
    static std::shared_ptr<OutputDeviceSystem> replaceForTesting(std::shared_ptr<OutputDeviceSystem> system);
};

// Opens the device choice names (kind systemDefault or device) by the rules above; preferredRate
// is the chain's. Null with an NSOSStatusErrorDomain error: kAudioUnitErr_FormatNotSupported for a
// rate refused, kAudioUnitErr_CannotDoInCurrentContext otherwise. [main-thread]
std::unique_ptr<AudioOutputDevice> openSystemOutput(OutputDeviceSystem& system, const AudioOutputChoice& choice,
                                                    double preferredRate, std::uint32_t channels,
                                                    AUAudioFrameCount framesPerBlock, NSError* outError);

} // namespace platform
