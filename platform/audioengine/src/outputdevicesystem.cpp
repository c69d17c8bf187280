#include "outputdevicesystem.h"

#include "portaudiooutputdevice.h"

#include "platform/nslog.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform {

namespace {

// Answered by reference so that replaceForTesting can exchange the pointer itself; null means that
// nothing stands in.
std::shared_ptr<OutputDeviceSystem>& standIn() {
    static std::shared_ptr<OutputDeviceSystem> system;
    return system;
}

std::string hertz(double rate) { return std::to_string(std::lround(rate)) + " Hz"; }

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// The false is only a convenience; openSystemOutput ignores it and returns null itself. Without an
// outError the reason is dropped.
bool fail(NSError* outError, std::int64_t code, const std::string& reason) {
    if (outError) *outError = NSError::errorWithDescription(NSOSStatusErrorDomain, code, reason);
    return false;
}

// "(present: "A", "B")", or that there is none.
std::string presentDevices(const std::vector<SystemOutputDevice>& devices, const std::string& reason) {
    // The system's own reason for an empty list is preferred to the general sentence.
    if (devices.empty()) return reason.empty() ? "PortAudio finds no output device" : reason;
    std::string list = "present: ";
    for (std::size_t i = 0; i < devices.size(); ++i) list += (i ? ", " : "") + quoted(devices[i].name);
    return list;
}

} // namespace

OutputDeviceSystem& OutputDeviceSystem::current() {
    if (standIn()) return *standIn();
    return PortAudioSystem::instance();
}

std::shared_ptr<OutputDeviceSystem> OutputDeviceSystem::replaceForTesting(std::shared_ptr<OutputDeviceSystem> system) {
    return std::exchange(standIn(), std::move(system));
}

std::unique_ptr<AudioOutputDevice> openSystemOutput(OutputDeviceSystem& system, const AudioOutputChoice& choice,
                                                    double preferredRate, std::uint32_t channels,
                                                    AUAudioFrameCount framesPerBlock, NSError* outError) {
    const bool named = choice.kind == AudioOutputChoice::Kind::device;

    // 1. The device.
    std::string reason;
    // Not fresh, so the machine's devices are not asked to be read again. reason may be filled
    // here and is used in the errors below.
    const std::vector<SystemOutputDevice> devices = system.outputDevices(false, reason);
    // Names need not be unique: the first match in the system's order wins.
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const SystemOutputDevice& device) {
        return named ? device.name == choice.deviceName : device.isDefault;
    });
    if (found == devices.end()) {
        if (named)
            fail(outError, kAudioUnitErr_CannotDoInCurrentContext,
                 "the output device " + quoted(choice.deviceName) + " is not present (" + presentDevices(devices, reason) + ")");
        else
            fail(outError, kAudioUnitErr_CannotDoInCurrentContext,
                 reason.empty() ? "PortAudio finds no default output device" : reason);
        return nullptr;
    }
    const SystemOutputDevice& device = *found;
    const std::string what = (named ? "the output device " : "the default output device ") + quoted(device.name);

    // 2. Its channels.
    const std::uint32_t played = std::min(channels, device.maximumChannels);

    // 3. Its rate.
    double rate = device.defaultSampleRate;
    // Take a device whose own rate is 48000 and which refuses a stated 44100: chosen by name, it
    // is an error; as the default, it plays at 48000 after a log line. preferredRate is not tried
    // in either case.
    if (choice.sampleRate > 0) {
        // Asked with the reduced channel count, the one the device will be opened with: a chain of
        // 6 channels on a stereo device asks about 2.
        if (system.takesRate(device, played, choice.sampleRate)) {
            rate = choice.sampleRate;
        } else {
            const std::string refusal = what + " does not play " + std::to_string(played) + " channels at " +
                                        hertz(choice.sampleRate) + " (its own rate: " + hertz(device.defaultSampleRate) + ")";
            if (named) {
                fail(outError, kAudioUnitErr_FormatNotSupported, refusal);
                return nullptr;
            }
            NSLog("audio output: %@; playing at %@", refusal, hertz(device.defaultSampleRate));
        }
    } else if (preferredRate > 0 && system.takesRate(device, played, preferredRate)) {
        // The chain's rate is only a preference, so a device that refuses it keeps its own rate
        // without an error or a log line.
        rate = preferredRate;
    }

    // 4. Opening it.
    auto opened = system.open(device, choice.kind, rate, played, framesPerBlock, reason);
    // The device may have been listed and still fail to open; opened is then null and is returned
    // as it is, with the error set.
    if (!opened) fail(outError, kAudioUnitErr_CannotDoInCurrentContext, what + " cannot be opened: " + reason);
    return opened;
}

} // namespace platform
