// Processor: the MIDI transposer's processing component. No audio; one event input bus and one
// event output bus, 16 channels each.
//
// Per block: the Transpose reached at the end of the block's parameter changes applies to the
// notes that start in it; then the input events of bus 0, in list order, each through the
// NoteTransposer (notetransposer.h) onto the output list at the same sample offset. An inactive
// input bus passes nothing; an inactive output bus or a missing output list drops what the block
// makes (the notes it started still count as sounding, so their note offs are not lost). A full
// output list drops the event it refused. Nothing on that path allocates, locks or throws.
#pragma once

#include "examples/connectionpeer.h"
#include "examples/midieffect/notetransposer.h"
#include "orvanne/implements.h"
#include "orvanne/iptr.h"
#include "orvanne/mox/audioprocessor.h"
#include "orvanne/mox/component.h"
#include "orvanne/mox/connectionpoint.h"

#include <atomic>

namespace Orvanne::Examples::MidiEffect {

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
    // One event bus each way; no audio bus.
    int32 countBuses(int32 mediaType, int32 direction) override;
    ResultCode describeBus(int32 mediaType, int32 direction, int32 index, Mox::BusRecord& bus) override;
    ResultCode routingInfo(Mox::RoutingRecord& inInfo, Mox::RoutingRecord& outInfo) override;
    ResultCode setBusActive(int32 mediaType, int32 direction, int32 index, TBool state) override;
    // Going inactive forgets the sounding notes.
    ResultCode activate(TBool state) override;
    ResultCode loadState(IBStream* state) override;
    ResultCode saveState(IBStream* state) override;

    // ---- IAudioProcessor ----
    // [main-thread] No audio buses: only empty arrangements are taken.
    ResultCode applyBusArrangements(Mox::SpeakerArrangement* inputs, int32 numInputs,
                                    Mox::SpeakerArrangement* outputs, int32 numOutputs) override;
    ResultCode busArrangement(int32 direction, int32 index, Mox::SpeakerArrangement& arrangement) override;
    ResultCode canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 latencySamples() override;
    // A sample rate that is not positive and finite or a block size below 1 is refused, as is any
    // change while processing. Switches the wrapper's MPE input off (keepMIDIChannels).
    ResultCode configureProcessing(Mox::ProcessingSetup& setup) override;
    // Switching off forgets the sounding notes.
    ResultCode enableProcessing(TBool state) override;
    // [render-thread] See the top of this file. A negative frame count answers
    // resultInvalidArgument without touching anything.
    ResultCode processBlock(Mox::ProcessData& data) override;
    uint32 tailSamples() override;

    // ---- IConnectionPoint [main-thread] ----
    ResultCode connectTo(Mox::IConnectionPoint* other) override;
    ResultCode disconnectFrom(Mox::IConnectionPoint* other) override;
    // The controller sends nothing the processor needs: any message is answered resultFalse.
    ResultCode notify(Mox::IMessage* message) override;

    // ---- For tests ----
    // The normalised Transpose. [any-thread]
    Mox::ParamValue transposeValue() const { return transpose.load(std::memory_order_relaxed); }
    // [render-thread, or while not processing]
    const NoteTransposer& transposer() const { return notes; }

private:
    Processor() = default;
    ~Processor() = default;

    // [main-thread] Asks the host context, when it offers MPE input, to keep MIDI channels as they
    // come.
    void keepMIDIChannels();
    // [render-thread]
    void applyParameterChanges(Mox::IParameterChanges* changes);

    IPtr<FUnknown> hostContext;
    ConnectionPeer peer;
    // Written by the render thread (parameter changes) and the main thread (state), read by both.
    std::atomic<Mox::ParamValue> transpose{0.5};
    bool eventInputActive = true;
    bool eventOutputActive = true;
    bool processing = false;
    NoteTransposer notes;
};

} // namespace Orvanne::Examples::MidiEffect
