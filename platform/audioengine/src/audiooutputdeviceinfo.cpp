/*
 * Builds the list of outputs to choose from: the system's devices in the order the device system
 * reports them, then the null device, so the list is not empty even without sound hardware. Each
 * entry carries a choice with its kind already set, which selects that output.
 */
#include "platform/audiooutputdeviceinfo.h"

#include "outputdevicesystem.h"

#include "platform/avaudioformat.h"
#include "platform/nslog.h"

namespace platform {

std::vector<AudioOutputDeviceInfo> availableAudioOutputDevices() {
    std::vector<AudioOutputDeviceInfo> list;
    std::string reason;
    for (const SystemOutputDevice& device : OutputDeviceSystem::current().outputDevices(true, reason)) {
        AudioOutputDeviceInfo info;
        info.name = device.name;
        info.defaultSampleRate = device.defaultSampleRate;
        info.maximumOutputChannels = device.maximumChannels;
        info.isSystemDefault = device.isDefault;
        info.choice.kind = AudioOutputChoice::Kind::device;
        info.choice.deviceName = device.name;
        list.push_back(std::move(info));
    }
    // A problem while listing is logged and not returned; the caller still gets the devices found
    // and the null device.
    if (!reason.empty()) NSLog("audio output: %@", reason);

    AudioOutputDeviceInfo null;
    null.name = "null device";
    null.defaultSampleRate = 48000; // the engine's rate when nothing states one
    null.maximumOutputChannels = AVAudioFormat::kMaxChannelCount;
    null.choice.kind = AudioOutputChoice::Kind::null;
    list.push_back(std::move(null));
    return list;
}

} // namespace platform
