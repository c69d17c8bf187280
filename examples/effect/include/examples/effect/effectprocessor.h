// EffectProcessor: the effect's processing component. One stereo audio input, one stereo audio
// output and one event input (for the MIDI controllers the edit controller maps), 32-bit samples.
//
// Life: startUp -> connectTo (the controller) -> applyBusArrangements -> configureProcessing ->
// activate(true) -> enableProcessing(true) -> processBlock ... -> enableProcessing(false) ->
// activate(false) -> disconnectFrom -> shutDown.
//
// Parameter values live in atomics: the render thread writes them from the parameter changes of
// each block, the main thread from loadState and from the controller's Lookahead message, and
// each block starts by ramping the signal path towards whatever they hold. The meter "Output
// Level" goes back to the host as an output parameter change.
#pragma once

#include "examples/connectionpeer.h"
#include "examples/effect/effectchain.h"
#include "orvanne/implements.h"
#include "orvanne/iptr.h"
#include "orvanne/mox/audioprocessor.h"
#include "orvanne/mox/component.h"
#include "orvanne/mox/connectionpoint.h"
#include "orvanne/mox/parameterchanges.h"

#include <atomic>

namespace Orvanne::Examples::Effect {

class EffectProcessor final : public Implements<Mox::IComponent, Mox::IAudioProcessor, Mox::IConnectionPoint> {
public:
    // A new processor holding one reference for the caller. [any-thread]
    static FUnknown* create();

    // ---- IPluginBase [main-thread]
    // A null context is refused (resultInvalidArgument).
    ResultCode startUp(FUnknown* context) override;
    // Forgets the host context and the connected controller.
    ResultCode shutDown() override;

    // ---- IComponent [main-thread]
    ResultCode controllerClassId(TUID classId) override;
    // Only the simple mode.
    ResultCode setIoMode(int32 mode) override;
    int32 countBuses(int32 mediaType, int32 direction) override;
    ResultCode describeBus(int32 mediaType, int32 direction, int32 index, Mox::BusRecord& bus) override;
    ResultCode routingInfo(Mox::RoutingRecord& inInfo, Mox::RoutingRecord& outInfo) override;
    // Every bus may be switched; processBlock copes with whatever buffers an inactive bus leaves.
    ResultCode setBusActive(int32 mediaType, int32 direction, int32 index, TBool state) override;
    // Activating clears the signal memory and starts from the current values without ramps.
    ResultCode activate(TBool state) override;
    // A refused state (resultFalse) changes nothing.
    ResultCode loadState(IBStream* state) override;
    ResultCode saveState(IBStream* state) override;

    // ---- IAudioProcessor
    // [main-thread] Stereo in, stereo out, nothing else (resultFalse).
    ResultCode applyBusArrangements(Mox::SpeakerArrangement* inputs, int32 numInputs,
                                    Mox::SpeakerArrangement* outputs, int32 numOutputs) override;
    ResultCode busArrangement(int32 direction, int32 index, Mox::SpeakerArrangement& arrangement) override;
    // [main-thread] 32-bit only.
    ResultCode canProcessSampleSize(int32 symbolicSampleSize) override;
    // [any-thread] Lookahead in samples at the configured sample rate.
    uint32 latencySamples() override;
    // [main-thread, not active] Refuses (resultFalse) 64-bit samples, a sample rate outside
    // (0, 1 MHz], a block size below 1, and any call while active; sizes the lookahead memory.
    ResultCode configureProcessing(Mox::ProcessingSetup& setup) override;
    // Nothing to start or stop: processBlock works whenever it is called.
    ResultCode enableProcessing(TBool state) override;
    // [render-thread] Parameter changes at their sample offsets, then the audio. Copes with 0
    // frames, no parameter changes, missing buses or channels (silence in, nothing written) and
    // applies the changes of 64-bit blocks without touching their audio (resultFalse). Never
    // allocates or locks.
    ResultCode processBlock(Mox::ProcessData& data) override;
    // [any-thread] Until the low-pass at its current cutoff has decayed by 60 dB.
    uint32 tailSamples() override;

    // ---- IConnectionPoint [main-thread]
    ResultCode connectTo(Mox::IConnectionPoint* other) override;
    ResultCode disconnectFrom(Mox::IConnectionPoint* other) override;
    // Takes the controller's Lookahead message; anything else is resultFalse.
    ResultCode notify(Mox::IMessage* message) override;

    // ---- For tests and the controller's state [any-thread]
    Mox::ParamValue normalizedValue(ParamIndex index) const { return values[index].load(); }
    double configuredSampleRate() const { return sampleRate.load(); }

private:
    EffectProcessor();
    ~EffectProcessor() = default;

    // One parameter's queue in the block being processed.
    struct ChangeCursor {
        Mox::IParamValueQueue* queue = nullptr;
        ParamIndex index = bypassIndex;
        int32 next = 0;
        int32 count = 0;
    };
    static constexpr int32 maxCursors = 16;

    ParameterValues snapshot() const;
    int32 collectCursors(Mox::IParameterChanges* changes, ChangeCursor* cursors) const;
    // Applies every point at or before position (all of them when final); answers the offset of
    // the next point still waiting, or end.
    int32 applyChanges(ChangeCursor* cursors, int32 count, int32 position, bool final, int32 end);
    void applyValue(ParamIndex index, Mox::ParamValue value);
    void updateMeter(Mox::ProcessData& data);

    IPtr<FUnknown> hostContext;
    ConnectionPeer controller;

    std::array<std::atomic<Mox::ParamValue>, parameterCount> values;
    std::atomic<double> sampleRate{44100};
    bool active = false;

    // Render thread only.
    EffectChain chain;
    double meterDB = minLevelDB;
    Mox::ParamValue lastSentLevel = -1;
};

} // namespace Orvanne::Examples::Effect
