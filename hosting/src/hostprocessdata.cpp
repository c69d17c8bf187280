/*
 * Builds the bus and channel arrays that describe a component's audio inputs and outputs for
 * processing. prepare compares the component's present answers with the arrays it holds, then
 * either rebuilds both directions or keeps them and resets their silence flags. Every question to
 * the component goes through callPlugin, so a throw becomes an unusable answer. prepare and
 * unprepare both end in keepLayout, which records the arrays as they then stand.
 */
#include "hosting/hostprocessdata.h"

#include "hosting/plugincall.h"

#include <cstdlib>
#include <cstring>

namespace Orvanne::Mox {

namespace {

// The component's number of audio buses in direction, or 0 when the answer is not usable.
int32 usableBusCount(IComponent& component, int32 direction) {
    const int32 count =
        callPlugin("IComponent::countBuses", 0, [&] { return component.countBuses(mediaTypeAudio, direction); });
    // A count above the maximum is not cut down to it; the direction is treated as having no
    // buses.
    return (count < 0 || count > HostProcessData::maxBusCount) ? 0 : count;
}

// Asks for the channel count of one bus; false when the description fails or its channel count
// is not usable.
bool describedChannelCount(IComponent& component, int32 direction, int32 index, int32& channelCount) {
    BusRecord record;
    // Zeroed first, so a component that reports success without filling in the channel count
    // yields 0 channels.
    std::memset(&record, 0, sizeof record);
    if (callPlugin("IComponent::describeBus", resultInternalError,
                   [&] { return component.describeBus(mediaTypeAudio, direction, index, record); }) != resultOk)
        return false;
    if (record.channelCount < 0 || record.channelCount > HostProcessData::maxChannelCount) return false;
    channelCount = record.channelCount;
    return true;
}

bool channelsDiffer(IComponent& component, int32 direction, const AudioBusBuffers* buffers, int32 count) {
    for (int32 i = 0; i < count; ++i) {
        int32 channelCount = 0;
        // A bus that cannot be described counts as unchanged, so a failing description alone never
        // forces a rebuild.
        if (describedChannelCount(component, direction, i, channelCount) && buffers[i].numChannels != channelCount)
            return true;
    }
    return false;
}

} // namespace

HostProcessData::~HostProcessData() { unprepare(); }

bool HostProcessData::prepare(IComponent& component, int32 bufferSamples, int32 sampleSize) {
    if (checkIfReallocationNeeded(component, bufferSamples, sampleSize)) {
        // The old arrays must go before channelBufferOwner changes, because destroyBuffers reads
        // it to decide whether the sample buffers are its own to free.
        destroyBuffers(inputs, numInputs);
        destroyBuffers(outputs, numOutputs);
        // Set before createBuffers, which takes the bytes per sample from it.
        symbolicSampleSize = sampleSize;
        channelBufferOwner = bufferSamples > 0;
        numInputs = createBuffers(component, inputs, directionInput, bufferSamples);
        numOutputs = createBuffers(component, outputs, directionOutput, bufferSamples);
    } else {
        for (int32 i = 0; i < numInputs; ++i) inputs[i].silenceFlags = 0;
        for (int32 i = 0; i < numOutputs; ++i) outputs[i].silenceFlags = 0;
    }
    symbolicSampleSize = sampleSize;
    keepLayout();
    return true;
}

bool HostProcessData::checkIfReallocationNeeded(IComponent& component, int32 bufferSamples, int32 sampleSize) const {
    // The host's own values are compared first, so the component is asked only when they match.
    if (channelBufferOwner != (bufferSamples > 0)) return true;
    if (symbolicSampleSize != sampleSize) return true;
    if (usableBusCount(component, directionInput) != numInputs) return true;
    if (usableBusCount(component, directionOutput) != numOutputs) return true;
    if (channelsDiffer(component, directionInput, inputs, numInputs)) return true;
    return channelsDiffer(component, directionOutput, outputs, numOutputs);
}

int32 HostProcessData::createBuffers(IComponent& component, AudioBusBuffers*& buffers, int32 direction,
                                     int32 bufferSamples) {
    const int32 count = usableBusCount(component, direction);
    if (count == 0) return 0;
    buffers = new AudioBusBuffers[static_cast<std::size_t>(count)];
    // For 512 samples, a channel takes 2048 bytes as float or 4096 as double.
    const std::size_t sampleBytes = symbolicSampleSize == sampleSize64 ? sizeof(double) : sizeof(float);
    for (int32 i = 0; i < count; ++i) {
        int32 channelCount = 0;
        // A skipped bus still keeps its place, so array positions go on matching the component's
        // bus indices.
        if (!describedChannelCount(component, direction, i, channelCount)) continue;
        AudioBusBuffers& bus = buffers[i];
        bus.numChannels = channelCount;
        if (channelCount == 0) continue;
        bus.channelBuffers = new void*[static_cast<std::size_t>(channelCount)]();
        // Without sample buffers the channel pointer array still exists, its entries null, ready
        // for buffers owned elsewhere.
        if (bufferSamples <= 0) continue;
        for (int32 c = 0; c < channelCount; ++c)
            bus.channelBuffers[c] = std::calloc(static_cast<std::size_t>(bufferSamples), sampleBytes);
    }
    return count;
}

// Releases each part the way it was made: calloc with free, new[] with delete[]. Both arguments
// are references and end as null and 0, so a repeated call, such as the destructor's after
// unprepare, frees nothing twice.
void HostProcessData::destroyBuffers(AudioBusBuffers*& buffers, int32& count) {
    if (buffers) {
        for (int32 i = 0; i < count; ++i) {
            AudioBusBuffers& bus = buffers[i];
            if (!bus.channelBuffers) continue;
            if (channelBufferOwner)
                for (int32 c = 0; c < bus.numChannels; ++c) std::free(bus.channelBuffers[c]);
            delete[] bus.channelBuffers;
        }
        delete[] buffers;
        buffers = nullptr;
    }
    count = 0;
}

void HostProcessData::unprepare() {
    destroyBuffers(inputs, numInputs);
    destroyBuffers(outputs, numOutputs);
    // Cleared only now, since both calls above still needed it.
    channelBufferOwner = false;
    keepLayout();
}

void HostProcessData::keepLayout() {
    // Starting from an empty record keeps entries of a former, larger layout from lingering past
    // the current bus counts.
    built = BuiltLayout{};
    built.symbolicSampleSize = symbolicSampleSize;
    built.numInputs = numInputs;
    built.numOutputs = numOutputs;
    built.inputs = inputs;
    built.outputs = outputs;
    for (int32 i = 0; i < numInputs && i < maxBusCount; ++i)
        built.inputBuses[i] = {inputs[i].numChannels, inputs[i].channelBuffers};
    for (int32 i = 0; i < numOutputs && i < maxBusCount; ++i)
        built.outputBuses[i] = {outputs[i].numChannels, outputs[i].channelBuffers};
}

} // namespace Orvanne::Mox
