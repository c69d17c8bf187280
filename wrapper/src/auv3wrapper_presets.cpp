// AUv3Wrapper: presets and the full state as hosts see them. The work is FactoryPresets' and
// PluginState's, on the main thread; a call from another thread waits for the main queue.
#include "wrapper/auv3wrapper.h"

#include "platform/dispatch.h"
#include "platform/mainthread.h"

namespace Orvanne::Mox {

std::shared_ptr<platform::AUAudioUnitPreset> AUv3Wrapper::currentPreset() {
    // The presets change on the main thread only; reading them elsewhere would race.
    if (!platform::isMainThread())
        return platform::dispatch_sync(platform::dispatch_get_main_queue(), [this] { return currentPreset(); });
    return presets.current();
}

void AUv3Wrapper::setCurrentPreset(std::shared_ptr<platform::AUAudioUnitPreset> preset) {
    if (!preset) return;
    if (!platform::isMainThread()) {
        platform::dispatch_sync(platform::dispatch_get_main_queue(), [this, &preset] { setCurrentPreset(preset); });
        return;
    }
    if (preset->number() < 0 && selectUserPreset(preset)) return;
    presets.select(std::move(preset));
    // The plug-in answers a program change by asking for its values to be read; asked again
    // within one timer tick (presets chosen one after another), that waits for the next tick,
    // but a host reads the preset's values as soon as this returns.
    componentHelper->runWaitingRestarts(*this);
}

std::shared_ptr<platform::NSDictionary> AUv3Wrapper::fullState() {
    if (!platform::isMainThread())
        return platform::dispatch_sync(platform::dispatch_get_main_queue(),
                                       [this]() -> std::shared_ptr<platform::NSDictionary> { return fullState(); });
    return state.save(AUAudioUnit::fullState());
}

void AUv3Wrapper::setFullState(std::shared_ptr<platform::NSDictionary> fullStateValue) {
    if (!fullStateValue) return;
    if (!platform::isMainThread()) {
        platform::dispatch_sync(platform::dispatch_get_main_queue(),
                                [this, &fullStateValue] { setFullState(fullStateValue); });
        return;
    }
    state.load(*fullStateValue);
}

} // namespace Orvanne::Mox
