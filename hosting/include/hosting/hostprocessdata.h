// HostProcessData: a ProcessData whose bus arrays follow the plug-in's audio bus layout.
#pragma once

#include "orvanne/mox/component.h"
#include "orvanne/mox/processdata.h"

namespace Orvanne::Mox {

// Builds one AudioBusBuffers entry per audio bus of the component, each with an array of channel
// pointers; with bufferSamples > 0 it also owns the sample memory behind them.
//
// The plug-in's answers are not trusted: a bus count that is negative or above maxBusCount gives
// no buses, and a channel count that is negative or above maxChannelCount is taken as a failed
// bus description (an empty entry: 0 channels, no pointer array).
//
// Sequence: prepare (again whenever the layout may have changed) → process calls → unprepare or
// destruction. Everything here runs on the main thread, never during a process call.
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

    bool channelBufferOwner = false;
};

} // namespace Orvanne::Mox
