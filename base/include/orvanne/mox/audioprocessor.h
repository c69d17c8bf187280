// IAudioProcessor: bus arrangements, processing setup and the per-block processing call.
//
// Sequence: applyBusArrangements, configureProcessing, (IComponent::activate(true)),
// enableProcessing(true), processBlock per block ..., enableProcessing(false), activate(false).
#pragma once

#include "orvanne/funknown.h"
#include "orvanne/mox/processdata.h"

namespace Orvanne::Mox {

extern const TUID IAudioProcessor_iid;
extern const TUID IAudioPresentationLatency_iid;
extern const TUID IProcessContextRequirements_iid;
extern const TUID IPrefetchableSupport_iid;

class IAudioProcessor : public FUnknown {
public:
    // 4 [main-thread]
    virtual ResultCode applyBusArrangements(SpeakerArrangement* inputs, int32 numInputs,
                                            SpeakerArrangement* outputs, int32 numOutputs) = 0;
    // 5 [main-thread]
    virtual ResultCode busArrangement(int32 direction, int32 index, SpeakerArrangement& arrangement) = 0;
    // 6 [main-thread]: resultOk when the sample size is supported.
    virtual ResultCode canProcessSampleSize(int32 symbolicSampleSize) = 0;
    // 7 [main-thread]
    virtual uint32 latencySamples() = 0;
    // 8 [main-thread]
    virtual ResultCode configureProcessing(ProcessingSetup& setup) = 0;
    // 9 [main-thread]
    virtual ResultCode enableProcessing(TBool state) = 0;
    // 10 [render-thread & processing enabled]
    virtual ResultCode processBlock(ProcessData& data) = 0;
    // 11 [main-thread]
    virtual uint32 tailSamples() = 0;

    static const FUID iid;
};

// Tells the processor the latency of the output it is heard through.
class IAudioPresentationLatency : public FUnknown {
public:
    // 4
    virtual ResultCode setAudioPresentationLatencySamples(int32 direction, int32 busIndex,
                                                          uint32 latencyInSamples) = 0;

    static const FUID iid;
};

// Which ProcessContext fields the processor needs.
class IProcessContextRequirements : public FUnknown {
public:
    // 4: a set of ProcessContext state bits.
    virtual uint32 processContextRequirements() = 0;

    static const FUID iid;
};

// Whether the processor may be run ahead of time.
class IPrefetchableSupport : public FUnknown {
public:
    // 4
    virtual ResultCode prefetchableSupport(uint32& prefetchable) = 0;

    static const FUID iid;
};

} // namespace Orvanne::Mox
