// BusLayout: the audio unit's input and output buses, the product's channel capabilities, the
// check of the host's channel configuration and the render buffers of every bus.
//
// The platform bus arrays are made once, during creation, one bus per plug-in audio bus whose
// arrangement could be read; the layout remembers which platform bus each plug-in bus has. A
// plug-in bus without a platform bus, or one beyond the counts seen at creation, never indexes
// past an array: it counts as absent (no channels).
//
// Thread rule:
//   - readChannelCapabilities and initializeBusses run once, on the creating thread;
//   - validateChannelConfig and allocateBusBuffers run on the main thread while the engine's
//     render calls are closed (allocateRenderResources, between the engine's start and open);
//     allocateBusBuffers fills the engine's bus entries, which the render thread reads only while
//     render calls are open;
//   - the arrays and the capabilities are fixed after creation: any thread reads them (the buses'
//     formats are the main thread's, see auaudiounitbus.h); validateChannelPair keeps no state.
// The layout holds the engine it fills; the plug-in's processing half and the audio unit that
// owns the buses are handed to each call, never kept.
#pragma once

#include "orvanne/iptr.h"
#include "orvanne/mox/audioprocessor.h"
#include "orvanne/mox/component.h"
#include "orvanne/types.h"
#include "platform/auaudiounitbus.h"
#include "platform/nsarray.h"
#include "wrapper/renderengine.h"

#include <memory>
#include <vector>

namespace Orvanne::Mox {

class BusLayout {
public:
    using Buses = std::vector<std::shared_ptr<platform::AUAudioUnitBus>>;

    explicit BusLayout(RenderEngine& engine) : engine(engine) {}
    BusLayout(const BusLayout&) = delete;
    BusLayout& operator=(const BusLayout&) = delete;

    // ---- creation [creating thread, once]

    // The capability numbers of "SupportedNumChannels": the main bundle's, else the bundle's
    // around this code; one number per character (a digit its value, anything else 0).
    void readChannelCapabilities();
    // Makes both bus arrays for owner: one platform bus per audio bus of processor (see
    // createBusses), each activated in the plug-in, and prepares the engine's process data for the
    // plug-in's buses. A null processor, or one without IComponent, gives two empty arrays.
    void initializeBusses(const std::weak_ptr<platform::AUAudioUnitBusOwner>& owner, IAudioProcessor* processor);

    // ---- render resources [main-thread, the engine's render calls closed]

    // Checks the host's channel counts pair by pair against the capabilities and tells processor
    // every bus's arrangement (also when refusing); false without a processor or its IComponent.
    bool validateChannelConfig(IAudioProcessor* processor);
    // The engine's bus entries, one per plug-in audio bus of processor (without buffers for a bus
    // that has no platform bus), each of maxFrames frames; one more stereo input entry when the
    // audio unit has no input bus. Expects the engine's entries to be empty.
    void allocateBusBuffers(IAudioProcessor* processor, uint32 maxFrames);

    // ---- what hosts read [any-thread]

    const std::shared_ptr<platform::AUAudioUnitBusArray>& inputBusses() const { return inputBusArray; }
    const std::shared_ptr<platform::AUAudioUnitBusArray>& outputBusses() const { return outputBusArray; }
    // The capability numbers as the platform's array of numbers.
    std::shared_ptr<platform::NSArray> channelCapabilities() const;
    // The capability numbers read at creation, (input, output) pairs one after the other.
    const std::vector<int32>& capabilityNumbers() const { return channelCapabilitiesArray; }

    // Whether one (input, output) channel pair is allowed by the first numChanInfo pairs of info:
    // an equal pair, or an equal output with no input, or an equal input with no output.
    // [any-thread]
    static bool validateChannelPair(int32 inChannels, int32 inChannelsOut, const std::vector<int32>& info,
                                    int64 numChanInfo);

private:
    // One platform bus per plug-in bus of a direction whose arrangement could be read, appended
    // to busArray; remembers each plug-in bus's position in busArray. [creating thread]
    void createBusses(bool isInput, int32 busCount, Buses& busArray, IPtr<IComponent> component,
                      IAudioProcessor& processor);
    // The platform bus of plug-in bus index of a direction, or null when that bus has none.
    std::shared_ptr<platform::AUAudioUnitBus> platformBus(int32 direction, int32 index) const;

    RenderEngine& engine;
    std::vector<int32> channelCapabilitiesArray;
    std::shared_ptr<platform::AUAudioUnitBusArray> inputBusArray;
    std::shared_ptr<platform::AUAudioUnitBusArray> outputBusArray;
    // Per plug-in bus, its position in the platform bus array, or -1 when it has no platform bus.
    std::vector<int32> inputPlatformBusIndex;
    std::vector<int32> outputPlatformBusIndex;
};

} // namespace Orvanne::Mox
