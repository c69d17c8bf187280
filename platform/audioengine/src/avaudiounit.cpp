/*
 * Wraps an audio unit as a node for the engine's graph. Instantiation is passed to AUAudioUnit,
 * and its result reaches the caller's handler as a node.
 */
#include "platform/avaudiounit.h"

namespace platform {

void AVAudioUnit::instantiateWithComponentDescription(const AudioComponentDescription& description,
                                                      AudioComponentInstantiationOptions options,
                                                      const InstantiationCompletionHandler& completionHandler) {
    platform::AUAudioUnit::instantiateWithComponentDescription(
        description, options, [&](std::shared_ptr<platform::AUAudioUnit> unit, const NSError* error) {
            // When no unit was made, the handler gets a null node together with the error.
            std::shared_ptr<AVAudioUnit> node = unit ? std::shared_ptr<AVAudioUnit>(new AVAudioUnit(std::move(unit))) : nullptr;
            if (completionHandler) completionHandler(std::move(node), error);
        });
}

std::size_t AVAudioUnit::numberOfInputs() const {
    const auto inputs = unit->inputBusses();
    // Reports one input however many busses the unit has: 3 busses give 1. With 0,
    // AVAudioEngine::connect refuses the unit as a destination.
    return inputs && inputs->count() > 0 ? 1 : 0;
}

} // namespace platform
