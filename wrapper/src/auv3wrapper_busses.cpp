// AUv3Wrapper: buses and channel configuration.
//
// The platform bus arrays are made once, during creation, one bus per plug-in audio bus whose
// arrangement could be read; the wrapper remembers which platform bus each plug-in bus has. A
// plug-in bus without a platform bus, or one beyond the counts seen at creation, never indexes
// past an array: it counts as absent (no channels).
#include "wrapper/auv3wrapper.h"

#include "hosting/plugincall.h"
#include "orvanne/stringconvert.h"

#include <algorithm>
#include <cstring>

namespace Orvanne::Mox {
namespace {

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
    return std::max(
        0, callPlugin("IComponent::countBuses", 0, [&] { return component.countBuses(mediaTypeAudio, direction); }));
}

} // namespace

void AUv3Wrapper::initializeBusses() {
    std::vector<std::shared_ptr<platform::AUAudioUnitBus>> inputs;
    std::vector<std::shared_ptr<platform::AUAudioUnitBus>> outputs;
    if (_editcontroller) {
        callPlugin("IEditController::attachComponentHandler", resultInternalError,
                   [this] { return _editcontroller->attachComponentHandler(&componentHelper); });
        FUnknownPtr<IComponent> component(audioProcessor);
        if (component) {
            const int32 inputCount = audioBusCount(*component, directionInput);
            const int32 outputCount = audioBusCount(*component, directionOutput);
            createBusses(true, inputCount, inputs, component);
            createBusses(false, outputCount, outputs, component);
            engine->processData.prepare(*component, 0, 0);
        }
        void* mapping = nullptr;
        if (_editcontroller->queryInterface(IMidiMapping::iid.data, &mapping) == resultOk && mapping)
            midiMapping = static_cast<IMidiMapping*>(mapping);
    }
    const auto owner = std::static_pointer_cast<AUAudioUnitBusOwner>(shared_from_this());
    _inputBusArray = platform::AUAudioUnitBusArray::initWithAudioUnit(owner, platform::AUAudioUnitBusTypeInput, inputs);
    _outputBusArray = platform::AUAudioUnitBusArray::initWithAudioUnit(owner, platform::AUAudioUnitBusTypeOutput, outputs);
}

void AUv3Wrapper::createBusses(bool isInput, int32 busCount,
                               std::vector<std::shared_ptr<platform::AUAudioUnitBus>>& busArray,
                               IPtr<IComponent> component) {
    if (!component) return;
    const int32 direction = isInput ? directionInput : directionOutput;
    auto& platformIndex = isInput ? inputPlatformBusIndex : outputPlatformBusIndex;
    platformIndex.clear();
    // A bus count beyond what any bus layout needs is a misbehaving plug-in: no buses.
    if (busCount > HostProcessData::maxBusCount) return;
    for (int32 i = 0; i < busCount; ++i) {
        std::shared_ptr<platform::AUAudioUnitBus> bus;
        SpeakerArrangement arrangement = 0;
        if (callPlugin("IAudioProcessor::busArrangement", resultInternalError,
                       [&] { return audioProcessor->busArrangement(direction, i, arrangement); }) == resultOk) {
            const auto channels = static_cast<uint32>(channelCountOf(arrangement));
            const auto format = platform::AVAudioFormat::initStandardFormatWithSampleRate(engine->sampleRate(), channels);
            bus = platform::AUAudioUnitBus::initWithFormat(format, nullptr);
            if (bus) bus->setMaximumChannelCount(format->channelCount());
        }
        BusRecord record;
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
        callPlugin("IComponent::setBusActive", resultInternalError,
                   [&] { return component->setBusActive(mediaTypeAudio, direction, i, true); });
        platformIndex.push_back(bus ? static_cast<int32>(busArray.size()) : -1);
        if (bus) busArray.push_back(std::move(bus));
    }
}

bool AUv3Wrapper::validateChannelConfig() {
    FUnknownPtr<IComponent> component(audioProcessor);
    if (!component) return false;
    const int32 inputCount = std::min(audioBusCount(*component, directionInput), HostProcessData::maxBusCount);
    const int32 outputCount = std::min(audioBusCount(*component, directionOutput), HostProcessData::maxBusCount);

    bool accepted = true;
    const auto pairCount = static_cast<int64>(channelCapabilitiesArray.size() / 2);
    for (int32 i = 0; i < std::max(inputCount, outputCount); ++i) {
        const auto in = static_cast<int32>(i < inputCount ? channelsOf(platformBus(directionInput, i)) : 0);
        const auto out = static_cast<int32>(i < outputCount ? channelsOf(platformBus(directionOutput, i)) : 0);
        if (!validateChannelPair(in, out, channelCapabilitiesArray, pairCount)) accepted = false;
    }

    std::vector<SpeakerArrangement> inputArrangements(static_cast<std::size_t>(inputCount));
    std::vector<SpeakerArrangement> outputArrangements(static_cast<std::size_t>(outputCount));
    for (int32 j = 0; j < inputCount; ++j)
        inputArrangements[j] = arrangementForChannels(channelsOf(platformBus(directionInput, j)));
    for (int32 j = 0; j < outputCount; ++j)
        outputArrangements[j] = arrangementForChannels(channelsOf(platformBus(directionOutput, j)));
    const ResultCode applied = callPlugin("IAudioProcessor::applyBusArrangements", resultInternalError, [&] {
        return audioProcessor->applyBusArrangements(inputArrangements.data(), inputCount, outputArrangements.data(),
                                                    outputCount);
    });
    return applied == resultOk && accepted;
}

bool AUv3Wrapper::validateChannelPair(int32 inChannels, int32 inChannelsOut, const std::vector<int32>& info,
                                      int64 numChanInfo) const {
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

void AUv3Wrapper::allocateBusBuffers() {
    FUnknownPtr<IComponent> component(audioProcessor);
    const platform::AUAudioFrameCount frames = maximumFramesToRender();
    // An entry for every plug-in bus, also one without a platform bus (no channels, no buffer),
    // so the render path can index the entries by the plug-in's bus numbers.
    auto fill = [&](auto& entries, int32 direction) {
        for (int32 i = 0; component && i < std::min(audioBusCount(*component, direction), HostProcessData::maxBusCount);
             ++i) {
            typename std::decay_t<decltype(entries)>::value_type entry;
            const auto bus = platformBus(direction, i);
            if (bus && bus->format()) {
                entry.init(bus->format(), bus->format()->channelCount());
                entry.allocateRenderResources(frames);
            }
            entries.push_back(std::move(entry));
        }
    };
    fill(engine->inputBusBuffers, directionInput);
    fill(engine->outputBusBuffers, directionOutput);

    if (!_inputBusArray || _inputBusArray->count() == 0) {
        // Plug-ins without inputs (instruments) still get one stereo input entry for the render path.
        BufferedInputBus entry;
        entry.init(platform::AVAudioFormat::initStandardFormatWithSampleRate(engine->sampleRate(), 2), 2);
        entry.allocateRenderResources(frames);
        engine->inputBusBuffers.push_back(std::move(entry));
    }
}

std::shared_ptr<platform::AUAudioUnitBus> AUv3Wrapper::platformBus(int32 direction, int32 index) const {
    const auto& positions = direction == directionInput ? inputPlatformBusIndex : outputPlatformBusIndex;
    const auto& array = direction == directionInput ? _inputBusArray : _outputBusArray;
    if (!array || index < 0 || static_cast<std::size_t>(index) >= positions.size() || positions[index] < 0)
        return nullptr;
    return array->objectAtIndexedSubscript(static_cast<std::size_t>(positions[index]));
}

std::shared_ptr<platform::AUAudioUnitBusArray> AUv3Wrapper::inputBusses() { return _inputBusArray; }

std::shared_ptr<platform::AUAudioUnitBusArray> AUv3Wrapper::outputBusses() { return _outputBusArray; }

std::shared_ptr<platform::NSArray> AUv3Wrapper::channelCapabilities() {
    std::vector<platform::Value> numbers;
    numbers.reserve(channelCapabilitiesArray.size());
    for (int32 n : channelCapabilitiesArray) numbers.emplace_back(static_cast<int64>(n));
    return platform::NSArray::arrayWithObjects(std::move(numbers));
}

bool AUv3Wrapper::shouldChangeToFormat(const std::shared_ptr<platform::AVAudioFormat>& format,
                                       const std::shared_ptr<platform::AUAudioUnitBus>& bus) {
    return AUAudioUnit::shouldChangeToFormat(format, bus);
}

} // namespace Orvanne::Mox
