// Which view controller belongs to an audio unit that an extension made: the principal object that
// made it, while that lives.
#pragma once

#include "platform/auaudiounit.h"
#include "platform/auviewcontroller.h"

#include <map>
#include <memory>
#include <mutex>

namespace platform {

class ViewControllerDirectory {
public:
    // The process's directory. [any-thread]
    static ViewControllerDirectory& shared();

    // [any-thread]
    void remember(const AUAudioUnit* unit, const std::shared_ptr<AUViewController>& controller);
    // Forgets unit's entry when it is controller's. [any-thread]
    void forget(const AUAudioUnit* unit, const AUViewController* controller);
    // Null when unit has no living view controller. [any-thread]
    std::shared_ptr<AUViewController> controllerFor(const AUAudioUnit* unit) const;

private:
    mutable std::mutex mutex;
    std::map<const AUAudioUnit*, std::weak_ptr<AUViewController>> controllers;
};

} // namespace platform
