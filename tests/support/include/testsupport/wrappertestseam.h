// AUv3WrapperTestSeam: the one way tests and benchmarks reach the wrapper's parts. Nothing else
// may use it: the audio unit's callers have its public operations.
#pragma once

#include "wrapper/auv3wrapper.h"

#include <memory>
#include <vector>

namespace Orvanne::Mox {

struct AUv3WrapperTestSeam {
    // The render engine: its process data, bus entries and parameter lanes.
    static RenderEngine& engine(AUv3Wrapper& wrapper) { return *wrapper.engine; }
    // The parameter tree bridge.
    static ParameterBridge& parameters(AUv3Wrapper& wrapper) { return wrapper.parameters; }
    // The component handler the plug-in's edit controller was given.
    static IComponentHandler& componentHandler(AUv3Wrapper& wrapper) { return *wrapper.componentHelper; }
    // The plug-in's halves as the wrapper holds them (no reference added); null when absent.
    static IAudioProcessor* processor(AUv3Wrapper& wrapper) { return wrapper.audioProcessor.get(); }
    static IMidiMapping* midiMapping(AUv3Wrapper& wrapper) { return wrapper.midiMapping; }

    // Hands a wrapper made without a plug-in an edit controller, which the wrapper then owns and
    // releases, as if loadMox had found it. [main-thread]
    static void useController(AUv3Wrapper& wrapper, IEditController* controller) {
        wrapper._editcontroller = controller;
        wrapper.parameters.attach(std::shared_ptr<ParameterBridge>(wrapper.shared_from_this(), &wrapper.parameters),
                                  &wrapper, controller);
    }

    // Presets: the plug-in's program count, the factory program-change parameter (-1 without one)
    // and the preset last selected.
    static FactoryPresets& presets(AUv3Wrapper& wrapper) { return wrapper.presets; }
    static int32 presetCount(AUv3Wrapper& wrapper) { return wrapper.presets.programCount(); }
    static int32 factoryProgramParameter(AUv3Wrapper& wrapper) { return wrapper.presets.programParameter(); }
    static std::shared_ptr<platform::AUAudioUnitPreset> selectedPreset(AUv3Wrapper& wrapper) {
        return wrapper.presets.selected();
    }

    // Buses: the layout, the channel capability numbers read at creation, and the two steps of
    // render-resource allocation that check the channel configuration and make the bus entries,
    // run on their own with the wrapper's plug-in. [main-thread, render resources not allocated]
    static BusLayout& buses(AUv3Wrapper& wrapper) { return wrapper.buses; }
    static const std::vector<int32>& channelCapabilityNumbers(AUv3Wrapper& wrapper) {
        return wrapper.buses.capabilityNumbers();
    }
    static bool validateChannelConfig(AUv3Wrapper& wrapper) {
        return wrapper.buses.validateChannelConfig(wrapper.audioProcessor.get());
    }
    static void allocateBusBuffers(AUv3Wrapper& wrapper) {
        wrapper.buses.allocateBusBuffers(wrapper.audioProcessor.get(), wrapper.maximumFramesToRender());
    }
};

} // namespace Orvanne::Mox
