// HostProcessData: a ProcessData whose bus arrays follow the plug-in's audio bus layout.
#pragma once

#include "orvanne/mox/component.h"
#include "orvanne/mox/processdata.h"

#include <array>

namespace Orvanne::Mox {

// Builds one AudioBusBuffers entry per audio bus of the component, each with an array of channel
// pointers; with bufferSamples > 0 it also owns the sample memory behind them.
//
// The plug-in's answers are not trusted: a bus count that is negative or above maxBusCount gives
// no buses, and a channel count that is negative or above maxChannelCount is taken as a failed
// bus description (an empty entry: 0 channels, no pointer array).
//
// A plug-in may write anywhere in the process data it is handed, its bus arrays included:
// restoreLayout puts back what prepare built after each process call.
//
// Sequence: prepare (again whenever the layout may have changed) → process calls, each followed by
// restoreLayout → unprepare or destruction. Everything here but restoreLayout runs on the main
// thread, never during a process call. Every call into the plug-in is contained (see
// plugincall.h): one that throws counts as a failed answer.
class HostProcessData : public ProcessData {
public:
    // More audio buses than this in one direction is not a real layout.
    static constexpr int32 maxBusCount = 64;
    // A speaker arrangement, and the silence flags, have one bit per channel.
    static constexpr int32 maxChannelCount = 64;

    HostProcessData() = default;
    virtual ~HostProcessData();
    HostProcessData(const HostProcessData&) = delete;
    HostProcessData& operator=(const HostProcessData&) = delete;

    // Rebuilds the bus arrays when checkIfReallocationNeeded says so, else only clears every
    // silence flag; then stores symbolicSampleSize. Always true. [main-thread]
    bool prepare(IComponent& component, int32 bufferSamples, int32 symbolicSampleSize);
    // True when ownership of sample memory, the sample size, a bus count or the channel count of
    // a bus that describes itself differs from what is built. A change of bufferSamples alone,
    // while it stays positive, does not count. [main-thread]
    bool checkIfReallocationNeeded(IComponent& component, int32 bufferSamples, int32 symbolicSampleSize) const;
    // Builds the entries of one direction into buffers and answers their number (0 when the
    // plug-in's count is not usable, and buffers is then left as it is). [main-thread]
    int32 createBuffers(IComponent& component, AudioBusBuffers*& buffers, int32 direction, int32 bufferSamples);
    // Frees the entries (and, when owned, their sample memory); buffers null, count 0. [main-thread]
    void destroyBuffers(AudioBusBuffers*& buffers, int32& count);
    // Frees both directions and gives up sample ownership. [main-thread]
    void unprepare();
    // Puts back the sample size, the counts and bus arrays that prepare built, and each entry's
    // channel count and pointer array; the channel pointers in those arrays are the caller's, set
    // for each call.
    // Never allocates, locks or waits. [render-thread after a process call, or main-thread]
    void restoreLayout() noexcept;

    bool channelBufferOwner = false;

private:
    struct BuiltBus {
        int32 numChannels = 0;
        void** channelBuffers = nullptr;
    };
    // What prepare built, kept where the plug-in is not handed it.
    struct BuiltLayout {
        int32 symbolicSampleSize = sampleSize32;
        int32 numInputs = 0;
        int32 numOutputs = 0;
        AudioBusBuffers* inputs = nullptr;
        AudioBusBuffers* outputs = nullptr;
        std::array<BuiltBus, maxBusCount> inputBuses{};
        std::array<BuiltBus, maxBusCount> outputBuses{};
    };
    // Records the current layout as the one restoreLayout puts back.
    void keepLayout();

    BuiltLayout built;
};

// Inline: it runs after every process call on the render thread.
inline void HostProcessData::restoreLayout() noexcept {
    symbolicSampleSize = built.symbolicSampleSize;
    numInputs = built.numInputs;
    numOutputs = built.numOutputs;
    inputs = built.inputs;
    outputs = built.outputs;
    for (int32 i = 0; i < numInputs; ++i) {
        inputs[i].numChannels = built.inputBuses[i].numChannels;
        inputs[i].channelBuffers = built.inputBuses[i].channelBuffers;
    }
    for (int32 i = 0; i < numOutputs; ++i) {
        outputs[i].numChannels = built.outputBuses[i].numChannels;
        outputs[i].channelBuffers = built.outputBuses[i].channelBuffers;
    }
}

} // namespace Orvanne::Mox
