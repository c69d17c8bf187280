// BusLayout: buses and channel configuration.
#include "wrapper/buslayout.h"

#include "hosting/plugincall.h"
#include "orvanne/stringconvert.h"
#include "platform/nsbundle.h"
#include "wrapper/moxbundle.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Orvanne::Mox {
namespace {

// Only 1, 2 and 6 channels have an arrangement here. Any other count, 4 as much as 0, gives the
// empty arrangement.
SpeakerArrangement arrangementForChannels(uint32 channels) {
    switch (channels) {
    case 1: return arrangementMono;
    case 2: return arrangementStereo;
    case 6: return arrangement51;
    default: return arrangementEmpty;
    }
}

// Channels of a bus; 0 without a bus or a format.
uint32 channelsOf(const std::shared_ptr<platform::AUAudioUnitBus>& bus) {
    return bus && bus->format() ? bus->format()->channelCount() : 0;
}

// The plug-in's bus count, never below 0.
int32 audioBusCount(IComponent& component, int32 direction) {
    // Callers size vectors with this count. A reported -1 would turn into a huge size once cast to
    // std::size_t, hence the lower bound.
    return std::max(
        0, callPlugin("IComponent::countBuses", 0, [&] { return component.countBuses(mediaTypeAudio, direction); }));
}

} // namespace

// Fills the flat list that validateChannelPair reads two at a time, input count first. The text
// "1122" becomes 1, 1, 2, 2, meaning mono to mono and stereo to stereo. Separators are not
// skipped: "1,1" would become 1, 0, 1 and shift the pairs.
void BusLayout::readChannelCapabilities() {
    channelCapabilitiesArray.clear();
    // The main bundle's, as the plug-in is searched there first; inside a host that does not carry
    // the key (an extension loaded in-process), the bundle around this code, the extension's,
    // unless the plug-in is never searched there. The text lives in its bundle's dictionary: the
    // bundle is held while it is read.
    std::shared_ptr<platform::NSBundle> bundle = platform::NSBundle::mainBundle();
    const std::string* text = bundle ? bundle->objectForInfoDictionaryKey("SupportedNumChannels").string() : nullptr;
    if (!text && MOXBundle::searchesCodeBundle() && (bundle = MOXBundle::codeBundle()))
        text = bundle->objectForInfoDictionaryKey("SupportedNumChannels").string();
    // Without the key the list stays empty. validateChannelPair then finds no match, so
    // validateChannelConfig refuses any layout that has a bus.
    if (!text) return;
    // One number per character: a digit gives its value, anything else 0.
    for (char c : *text) channelCapabilitiesArray.push_back(c >= '0' && c <= '9' ? c - '0' : 0);
}

// Asks the plug-in for its buses and wraps them in the two platform arrays. A processor without an
// IComponent still gets both arrays, only empty ones.
void BusLayout::initializeBusses(const std::weak_ptr<platform::AUAudioUnitBusOwner>& owner,
                                 IAudioProcessor* processor) {
    Buses inputs;
    Buses outputs;
    FUnknownPtr<IComponent> component(processor);
    if (component) {
        const int32 inputCount = audioBusCount(*component, directionInput);
        const int32 outputCount = audioBusCount(*component, directionOutput);
        createBusses(true, inputCount, inputs, component, *processor);
        createBusses(false, outputCount, outputs, component, *processor);
        engine.processData.prepare(*component, 0, 0);
    }
    // Built last, since createBusses collects the buses first. The positions it noted in the
    // platform index count into exactly these lists.
    inputBusArray = platform::AUAudioUnitBusArray::initWithAudioUnit(owner, platform::AUAudioUnitBusTypeInput, inputs);
    outputBusArray = platform::AUAudioUnitBusArray::initWithAudioUnit(owner, platform::AUAudioUnitBusTypeOutput, outputs);
}

// Creates platform buses for one direction and records where each plug-in bus ended up. A bus
// whose arrangement can't be read gets no platform bus and the position -1. With three plug-in
// buses of which the second fails, the index reads 0, -1, 1 while busArray holds two entries.
void BusLayout::createBusses(bool isInput, int32 busCount, Buses& busArray, IPtr<IComponent> component,
                             IAudioProcessor& processor) {
    if (!component) return;
    const int32 direction = isInput ? directionInput : directionOutput;
    auto& platformIndex = isInput ? inputPlatformBusIndex : outputPlatformBusIndex;
    // Cleared before the count is checked, so that a refused count leaves platformBus with no
    // positions instead of those of an earlier layout.
    platformIndex.clear();
    // A bus count beyond what any bus layout needs is a misbehaving plug-in: no buses.
    if (busCount > HostProcessData::maxBusCount) return;
    for (int32 i = 0; i < busCount; ++i) {
        std::shared_ptr<platform::AUAudioUnitBus> bus;
        SpeakerArrangement arrangement = 0;
        if (callPlugin("IAudioProcessor::busArrangement", resultInternalError,
                       [&] { return processor.busArrangement(direction, i, arrangement); }) == resultOk) {
            const auto channels = static_cast<uint32>(channelCountOf(arrangement));
            const auto format = platform::AVAudioFormat::initStandardFormatWithSampleRate(engine.sampleRate(), channels);
            bus = platform::AUAudioUnitBus::initWithFormat(format, nullptr);
            if (bus) bus->setMaximumChannelCount(format->channelCount());
        }
        BusRecord record;
        // Zeroed so that fields the plug-in does not fill in read as 0 and the name as empty.
        std::memset(&record, 0, sizeof(record));
        if (callPlugin("IComponent::describeBus", resultInternalError,
                       [&] { return component->describeBus(mediaTypeAudio, direction, i, record); }) == resultOk &&
            bus) {
            record.name[127] = 0; // a plug-in that fills all 128 units
            try {
                bus->setName(StringConvert::convert(record.name));
            } catch (const std::range_error&) {
                // A name that is not valid UTF-16 keeps the default name.
            }
        }
        // Done for every plug-in bus, also one without a platform bus. The result is not looked
        // at: a refusal does not remove the bus.
        callPlugin("IComponent::setBusActive", resultInternalError,
                   [&] { return component->setBusActive(mediaTypeAudio, direction, i, true); });
        // The size before the push is the position the bus is about to take. It must also be read
        // while bus is still set, as the next line moves it away.
        platformIndex.push_back(bus ? static_cast<int32>(busArray.size()) : -1);
        if (bus) busArray.push_back(std::move(bus));
    }
}

// Tests the current bus formats in two ways: against the capability pairs and by offering them to
// the plug-in. Both must agree for the result to be true. A failed pair only clears accepted, so
// the plug-in receives the arrangements in either case.
bool BusLayout::validateChannelConfig(IAudioProcessor* processor) {
    FUnknownPtr<IComponent> component(processor);
    if (!component) return false;
    // Capped because the counts set the lengths of the vectors below. createBusses makes no buses
    // above the cap, so the formats then read as 0 channels.
    const int32 inputCount = std::min(audioBusCount(*component, directionInput), HostProcessData::maxBusCount);
    const int32 outputCount = std::min(audioBusCount(*component, directionOutput), HostProcessData::maxBusCount);

    bool accepted = true;
    // A last number without a partner is dropped: five numbers make two pairs.
    const auto pairCount = static_cast<int64>(channelCapabilitiesArray.size() / 2);
    // Inputs and outputs are paired by bus number. Where one side has fewer buses it counts as 0
    // channels, so with two inputs and one output the second input is checked alone, as for
    // example 2 in and 0 out.
    for (int32 i = 0; i < std::max(inputCount, outputCount); ++i) {
        const auto in = static_cast<int32>(i < inputCount ? channelsOf(platformBus(directionInput, i)) : 0);
        const auto out = static_cast<int32>(i < outputCount ? channelsOf(platformBus(directionOutput, i)) : 0);
        if (!validateChannelPair(in, out, channelCapabilitiesArray, pairCount)) accepted = false;
    }

    // One arrangement for each plug-in bus, in the plug-in's own numbering. A bus without a
    // platform bus keeps its place with the empty arrangement, otherwise those after it would move
    // to the wrong bus.
    std::vector<SpeakerArrangement> inputArrangements(static_cast<std::size_t>(inputCount));
    std::vector<SpeakerArrangement> outputArrangements(static_cast<std::size_t>(outputCount));
    for (int32 j = 0; j < inputCount; ++j)
        inputArrangements[j] = arrangementForChannels(channelsOf(platformBus(directionInput, j)));
    for (int32 j = 0; j < outputCount; ++j)
        outputArrangements[j] = arrangementForChannels(channelsOf(platformBus(directionOutput, j)));
    const ResultCode applied = callPlugin("IAudioProcessor::applyBusArrangements", resultInternalError, [&] {
        return processor->applyBusArrangements(inputArrangements.data(), inputCount, outputArrangements.data(),
                                               outputCount);
    });
    return applied == resultOk && accepted;
}

// A side with 0 channels is absent and leaves the decision to the other side. With the pairs 1, 1,
// 2, 2, two in and two out match the second pair, none in and two out match it too, but one in and
// two out match nothing.
bool BusLayout::validateChannelPair(int32 inChannels, int32 inChannelsOut, const std::vector<int32>& info,
                                    int64 numChanInfo) {
    // The caller's pair count is held to what the list really contains, so the indexing below
    // stays inside it.
    const int64 pairs = std::min<int64>(numChanInfo, static_cast<int64>(info.size() / 2));
    for (int64 k = 0; k < pairs; ++k) {
        const int32 capableIn = info[static_cast<std::size_t>(2 * k)];
        const int32 capableOut = info[static_cast<std::size_t>(2 * k + 1)];
        if (inChannels == capableIn && inChannelsOut == capableOut) return true;
        if (inChannels == 0 && inChannelsOut == capableOut) return true;
        if (inChannelsOut == 0 && inChannels == capableIn) return true;
    }
    return false;
}

// Appends to the engine's buffer lists and clears nothing. Entry numbers equal the plug-in's bus
// numbers only if both lists are empty on entry.
void BusLayout::allocateBusBuffers(IAudioProcessor* processor, uint32 maxFrames) {
    FUnknownPtr<IComponent> component(processor);
    // An entry for every plug-in bus, also one without a platform bus (no channels, no buffer),
    // so the render path can index the entries by the plug-in's bus numbers.
    auto fill = [&](auto& entries, int32 direction) {
        for (int32 i = 0; component && i < std::min(audioBusCount(*component, direction), HostProcessData::maxBusCount);
             ++i) {
            typename std::decay_t<decltype(entries)>::value_type entry;
            const auto bus = platformBus(direction, i);
            if (bus && bus->format()) {
                entry.init(bus->format(), bus->format()->channelCount());
                entry.allocateRenderResources(maxFrames);
            }
            entries.push_back(std::move(entry));
        }
    };
    fill(engine.inputBusBuffers, directionInput);
    fill(engine.outputBusBuffers, directionOutput);

    // Tests platform buses, not plug-in buses. If the plug-in has inputs but none got a platform
    // bus, the stereo entry follows their empty entries; without any inputs it is entry 0.
    if (!inputBusArray || inputBusArray->count() == 0) {
        // Plug-ins without inputs (instruments) still get one stereo input entry for the render path.
        BufferedInputBus entry;
        entry.init(platform::AVAudioFormat::initStandardFormatWithSampleRate(engine.sampleRate(), 2), 2);
        entry.allocateRenderResources(maxFrames);
        engine.inputBusBuffers.push_back(std::move(entry));
    }
}

// Keeps the flat order of pairs, so hosts read input and output counts alternately.
std::shared_ptr<platform::NSArray> BusLayout::channelCapabilities() const {
    std::vector<platform::Value> numbers;
    numbers.reserve(channelCapabilitiesArray.size());
    for (int32 n : channelCapabilitiesArray) numbers.emplace_back(static_cast<int64>(n));
    return platform::NSArray::arrayWithObjects(std::move(numbers));
}

// Translates a plug-in bus number into a place in the platform array. With the positions 0, -1, 1,
// bus 2 is found at place 1 and bus 1 gives null. Numbers outside the list also give null, which
// lets callers pass any bus number unchecked.
std::shared_ptr<platform::AUAudioUnitBus> BusLayout::platformBus(int32 direction, int32 index) const {
    const auto& positions = direction == directionInput ? inputPlatformBusIndex : outputPlatformBusIndex;
    const auto& array = direction == directionInput ? inputBusArray : outputBusArray;
    if (!array || index < 0 || static_cast<std::size_t>(index) >= positions.size() || positions[index] < 0)
        return nullptr;
    return array->objectAtIndexedSubscript(static_cast<std::size_t>(positions[index]));
}

} // namespace Orvanne::Mox
