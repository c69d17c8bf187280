// AVAudioUnit: the node that hosts an audio unit (AUAudioUnit) in the engine. It has an input bus
// when the audio unit has input buses (an effect) and none otherwise (an instrument). The engine
// sets the audio unit's bus formats and allocates its render resources when it starts, and
// deallocates them when it stops or the node is detached; MIDI reaches the audio unit through its
// own scheduleMIDIEventBlock.
#pragma once

#include "platform/auaudiounit.h"
#include "platform/audiocomponentdescription.h"
#include "platform/audiocomponentregistry.h"
#include "platform/avaudionode.h"
#include "platform/nserror.h"

#include <functional>
#include <memory>

namespace platform {

class AVAudioUnit : public AVAudioNode {
public:
    using InstantiationCompletionHandler =
        std::function<void(std::shared_ptr<AVAudioUnit> audioUnit, const NSError* error)>;

    // Instantiates the first registered component that description matches (a subclass registered
    // with AUAudioUnit::registerSubclass, or an installed extension's component) through
    // AUAudioUnit::instantiateWithComponentDescription, and calls completionHandler on this thread
    // before returning: with the node, or with null and that instantiation's error. [any-thread]
    static void instantiateWithComponentDescription(const AudioComponentDescription& description,
                                                    AudioComponentInstantiationOptions options,
                                                    const InstantiationCompletionHandler& completionHandler);

    // The hosted audio unit. [any-thread]
    const std::shared_ptr<platform::AUAudioUnit>& AUAudioUnit() const { return unit; }

    // 1 when the audio unit has input buses. [main-thread]
    std::size_t numberOfInputs() const override;
    std::size_t numberOfOutputs() const override { return 1; }

private:
    explicit AVAudioUnit(std::shared_ptr<platform::AUAudioUnit> audioUnit) : unit(std::move(audioUnit)) {}
    std::shared_ptr<platform::AUAudioUnit> unit;
};

} // namespace platform
