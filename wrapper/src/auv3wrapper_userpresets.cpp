// AUv3Wrapper: user presets as hosts see them. The files are UserPresetStore's; the state goes
// out through fullState and comes in through PluginState, as a host's saved state does. Calls from
// another thread wait for the main queue.
#include "wrapper/auv3wrapper.h"

#include "platform/dispatch.h"
#include "platform/mainthread.h"
#include "platform/nslog.h"

namespace Orvanne::Mox {
namespace {

bool missingPreset(const std::shared_ptr<platform::AUAudioUnitPreset>& preset, platform::NSError* outError) {
    if (preset) return false;
    if (outError)
        *outError = platform::NSError::errorWithDescription(platform::NSOSStatusErrorDomain,
                                                            platform::kAudioUnitErr_InvalidParameter, "no preset given");
    return true;
}

} // namespace

UserPresetStore& AUv3Wrapper::userPresetStore() {
    if (!presetStore)
        presetStore = std::make_unique<UserPresetStore>(componentDescription(), manufacturerName(), audioUnitName());
    return *presetStore;
}

bool AUv3Wrapper::supportsUserPresets() { return audioProcessor && _editcontroller; }

std::shared_ptr<const platform::AUAudioUnitPresetArray> AUv3Wrapper::userPresets() {
    if (!platform::isMainThread())
        return platform::dispatch_sync(platform::dispatch_get_main_queue(), [this] { return userPresets(); });
    if (!supportsUserPresets()) return AUAudioUnit::userPresets();
    return std::make_shared<const platform::AUAudioUnitPresetArray>(userPresetStore().list());
}

bool AUv3Wrapper::saveUserPreset(std::shared_ptr<platform::AUAudioUnitPreset> preset, platform::NSError* outError) {
    if (!platform::isMainThread())
        return platform::dispatch_sync(platform::dispatch_get_main_queue(),
                                       [&] { return saveUserPreset(preset, outError); });
    if (!supportsUserPresets()) return AUAudioUnit::saveUserPreset(std::move(preset), outError);
    if (missingPreset(preset, outError)) return false;
    const auto state = fullState();
    return userPresetStore().save(*preset, *state, outError);
}

bool AUv3Wrapper::deleteUserPreset(std::shared_ptr<platform::AUAudioUnitPreset> preset, platform::NSError* outError) {
    if (!platform::isMainThread())
        return platform::dispatch_sync(platform::dispatch_get_main_queue(),
                                       [&] { return deleteUserPreset(preset, outError); });
    if (!supportsUserPresets()) return AUAudioUnit::deleteUserPreset(std::move(preset), outError);
    if (missingPreset(preset, outError)) return false;
    return userPresetStore().remove(*preset, outError);
}

std::shared_ptr<platform::NSDictionary> AUv3Wrapper::presetStateFor(std::shared_ptr<platform::AUAudioUnitPreset> preset,
                                                                    platform::NSError* outError) {
    if (!platform::isMainThread())
        return platform::dispatch_sync(platform::dispatch_get_main_queue(),
                                       [&] { return presetStateFor(preset, outError); });
    if (!supportsUserPresets()) return AUAudioUnit::presetStateFor(std::move(preset), outError);
    if (missingPreset(preset, outError)) return nullptr;
    return userPresetStore().stateFor(*preset, outError);
}

bool AUv3Wrapper::selectUserPreset(const std::shared_ptr<platform::AUAudioUnitPreset>& preset) {
    // A name no preset file can have is a host's own preset's.
    if (!supportsUserPresets() || !preset->name() || !UserPresetStore::fileNameFor(*preset->name(), nullptr))
        return false;
    platform::NSError error;
    const auto state = userPresetStore().stateFor(*preset, &error);
    if (!state) {
        // No file of that name: a host's own preset, which is only remembered.
        if (error.domain() == platform::NSCocoaErrorDomain && error.code() == platform::NSFileReadNoSuchFileError)
            return false;
        platform::NSLog("user preset \"%@\" not loaded: %@", *preset->name(), error.localizedDescription());
        return true;
    }
    // The store has checked the processor state is there: the full-state path loads it.
    this->state.load(*state);
    presets.select(preset);
    return true;
}

} // namespace Orvanne::Mox
