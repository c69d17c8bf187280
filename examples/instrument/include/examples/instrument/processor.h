// Processor: the instrument's processing component. No audio input, one stereo (or mono) output
// bus, one event input bus of 16 channels; 32-bit samples.
//
// Per block: parameter changes first (a program change before the values it may be followed by;
// the values a program sets are reported in the output parameter changes),
// then the events in list order, each at its sample offset (clamped into the block), the voices
// rendering the stretches between them. The Pitch Bend reached at the end of the parameter changes
// is what every voice glides to over the block. Nothing on that path allocates, locks or throws.
#pragma once

#include "examples/connectionpeer.h"
#include "examples/instrument/parameters.h"
#include "examples/instrument/voicepool.h"
#include "orvanne/implements.h"
#include "orvanne/iptr.h"
#include "orvanne/mox/audioprocessor.h"
#include "orvanne/mox/component.h"
#include "orvanne/mox/connectionpoint.h"

#include <atomic>

namespace Orvanne::Examples::Instrument {

class Processor final : public Implements<Mox::IComponent, Mox::IAudioProcessor, Mox::IConnectionPoint> {
public:
    // A new processor holding one reference for the caller. [any-thread]
    static FUnknown* create();

    // ---- IPluginBase [main-thread] ----
    // A null context is refused; a second startUp answers resultFalse.
    ResultCode startUp(FUnknown* context) override;
    ResultCode shutDown() override;

    // ---- IComponent [main-thread] ----
    ResultCode controllerClassId(TUID classId) override;
    ResultCode setIoMode(int32 mode) override;
    int32 countBuses(int32 mediaType, int32 direction) override;
    ResultCode describeBus(int32 mediaType, int32 direction, int32 index, Mox::BusRecord& bus) override;
    ResultCode routingInfo(Mox::RoutingRecord& inInfo, Mox::RoutingRecord& outInfo) override;
    ResultCode setBusActive(int32 mediaType, int32 direction, int32 index, TBool state) override;
    // Going inactive silences every voice.
    ResultCode activate(TBool state) override;
    ResultCode loadState(IBStream* state) override;
    ResultCode saveState(IBStream* state) override;

    // ---- IAudioProcessor ----
    // [main-thread] No inputs and one output of 1 or 2 channels; anything else resultFalse.
    ResultCode applyBusArrangements(Mox::SpeakerArrangement* inputs, int32 numInputs,
                                    Mox::SpeakerArrangement* outputs, int32 numOutputs) override;
    ResultCode busArrangement(int32 direction, int32 index, Mox::SpeakerArrangement& arrangement) override;
    // 32-bit only.
    ResultCode canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 latencySamples() override;
    // A sample rate that is not positive and finite, a block size below 1 or 64-bit samples are
    // refused, as is any change while processing.
    ResultCode configureProcessing(Mox::ProcessingSetup& setup) override;
    // Switching off silences every voice.
    ResultCode enableProcessing(TBool state) override;
    // [render-thread] Never allocates, locks or throws. Null or empty parts of data (no output
    // buffers, no event list, no parameter changes, 0 frames) are skipped; a negative frame count
    // or 64-bit samples answer resultInvalidArgument without touching anything.
    ResultCode processBlock(Mox::ProcessData& data) override;
    // The release time: what a released note still sounds.
    uint32 tailSamples() override;

    // ---- IConnectionPoint [main-thread] ----
    ResultCode connectTo(Mox::IConnectionPoint* other) override;
    ResultCode disconnectFrom(Mox::IConnectionPoint* other) override;
    // The controller sends nothing the processor needs: any message is answered resultFalse.
    ResultCode notify(Mox::IMessage* message) override;

    // ---- For tests and hosts that look inside ----
    // The current normalised value of a parameter (0 for an unknown one). [any-thread]
    Mox::ParamValue parameterValue(Mox::ParameterId id) const;
    double sampleRate() const { return rate; }
    // [render-thread, or while not processing]
    const VoicePool& voices() const { return pool; }

private:
    Processor();
    ~Processor() = default;

    ParameterValues currentValues() const;
    void storeValues(const ParameterValues& values);
    // [render-thread]
    void applyParameterChanges(Mox::IParameterChanges* changes, Mox::IParameterChanges* output);
    void handleEvent(const Mox::Event& event);
    void renderVoices(float* left, float* right, int32 from, int32 to);

    IPtr<FUnknown> hostContext;
    ConnectionPeer peer;

    // Written by the render thread (parameter changes) and the main thread (state), read by both.
    std::array<std::atomic<double>, parameterCount> values;

    Mox::SpeakerArrangement outputArrangement = Mox::arrangementStereo;
    bool outputActive = true;     // an inactive output is left silent
    bool eventInputActive = true; // an inactive event input plays nothing
    bool processing = false;
    double rate = 44100;
    VoicePool pool;
    double smoothedVolume = -1; // output gain reached so far; -1 until the first block
    bool soundedThisBlock = false;
};

} // namespace Orvanne::Examples::Instrument
