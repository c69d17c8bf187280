/*
 * Keeps a mutex-guarded map from audio unit addresses to weak references, so an entry does not
 * keep its controller alive.
 */
#include "viewcontrollerdirectory.h"

namespace platform {

ViewControllerDirectory& ViewControllerDirectory::shared() {
    static ViewControllerDirectory directory;
    return directory;
}

void ViewControllerDirectory::remember(const AUAudioUnit* unit, const std::shared_ptr<AUViewController>& controller) {
    if (!unit || !controller) return;
    std::lock_guard lock(mutex);
    controllers[unit] = controller;
}

// controller is only compared by address, never dereferenced.
void ViewControllerDirectory::forget(const AUAudioUnit* unit, const AUViewController* controller) {
    std::lock_guard lock(mutex);
    const auto found = controllers.find(unit);
    if (found == controllers.end()) return;
    // An expired entry is forgotten too; a newer controller of an audio unit at the same address
    // stays.
    const auto current = found->second.lock();
    if (!current || current.get() == controller) controllers.erase(found);
}

// Locking the weak reference gives the caller shared ownership, so the controller lives at least
// as long as the returned pointer. An expired entry gives null and stays in the map.
std::shared_ptr<AUViewController> ViewControllerDirectory::controllerFor(const AUAudioUnit* unit) const {
    std::lock_guard lock(mutex);
    const auto found = controllers.find(unit);
    return found == controllers.end() ? nullptr : found->second.lock();
}

} // namespace platform
