// ProcessCallRecord: a compact copy of what one processBlock call received.
//
// Fixed size, so the render thread fills it without allocating. Lists longer than the record
// holds are cut; the *Truncated flags say so and the counts keep the full numbers.
#pragma once

#include "orvanne/mox/events.h"
#include "orvanne/mox/processdata.h"

#include <array>
#include <vector>

namespace testsupport {

using Orvanne::int32;

// One point of an input parameter change.
struct ParameterPoint {
    Orvanne::Mox::ParameterId id = 0;
    int32 sampleOffset = 0;
    Orvanne::Mox::ParamValue value = 0;

    bool operator==(const ParameterPoint&) const = default;
};

struct ProcessCallRecord {
    static constexpr int32 maxBuses = 8;
    static constexpr int32 maxPoints = 64;
    static constexpr int32 maxEvents = 128;

    int32 processMode = 0;
    int32 symbolicSampleSize = 0;
    int32 numSamples = 0;
    int32 numInputs = 0;
    int32 numOutputs = 0;
    // numChannels of the first maxBuses input and output buses (0 where there is none, or the bus
    // array was null).
    std::array<int32, maxBuses> inputChannels{};
    std::array<int32, maxBuses> outputChannels{};

    bool hadInputParameterChanges = false;  // the pointers were not null
    bool hadOutputParameterChanges = false;
    bool hadInputEvents = false;
    bool hadOutputEvents = false;
    bool hadProcessContext = false;

    // Input parameter changes, queue by queue, each queue's points in order.
    int32 parameterQueueCount = 0;
    int32 parameterPointCount = 0;
    bool parameterPointsTruncated = false;
    std::array<ParameterPoint, maxPoints> parameterPointStore{};

    // Input events.
    int32 inputEventCount = 0;
    bool inputEventsTruncated = false;
    std::array<Orvanne::Mox::Event, maxEvents> inputEventStore{};

    // A copy of *processContext when there was one.
    Orvanne::Mox::ProcessContext processContext{};

    // The recorded points and events as lists. [not render-thread: they allocate]
    std::vector<ParameterPoint> parameterPoints() const;
    std::vector<Orvanne::Mox::Event> inputEvents() const;
};

} // namespace testsupport
