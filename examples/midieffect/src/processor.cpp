/*
 * Runs the transposer inside a host: it describes one event bus each way, keeps the normalised
 * Transpose in an atomic, and sends each block's input events through the NoteTransposer to the
 * output list. Parameter changes and loadState both write the atomic, and processBlock turns it
 * into semitones once per block before it reads events. The table of sounding notes outlives a
 * block, since a note may end many blocks after it began. It is emptied when the component goes
 * inactive or processing is switched off.
 */
#include "examples/midieffect/processor.h"

#include "examples/midieffect/ids.h"
#include "examples/midieffect/parameters.h"
#include "examples/midieffect/stateformat.h"
#include "examples/parameterspec.h"
#include "orvanne/mox/events.h"
#include "orvanne/mox/parameterchanges.h"
#include "orvanne/mox/wrappersupport.h"

#include <cstring>

namespace Orvanne::Examples::MidiEffect {
namespace {

using namespace Mox;

// Not a sample rate any host runs at: a sign of a broken setup.
constexpr double highestSampleRate = 1536000.0;

// Shared check of describeBus and setBusActive: index 0 is the only valid one in either direction.
bool isEventBus(int32 mediaType, int32 direction, int32 index) {
    return mediaType == mediaTypeEvent && (direction == directionInput || direction == directionOutput) && index == 0;
}

} // namespace

// The cast picks one of the several interface bases, each of which leads to FUnknown.
FUnknown* Processor::create() { return static_cast<IComponent*>(new Processor()); }

ResultCode Processor::startUp(FUnknown* context) {
    if (!context) return resultInvalidArgument;
    // The held context doubles as the started flag; shutDown clears it, after which startUp is
    // accepted again.
    if (hostContext) return resultFalse;
    hostContext = IPtr<FUnknown>::shared(context);
    return resultOk;
}

ResultCode Processor::shutDown() {
    peer.reset();
    hostContext = nullptr;
    return resultOk;
}

ResultCode Processor::controllerClassId(TUID classId) {
    if (!classId) return resultInvalidArgument;
    // The qualified name is needed: inside this method, controllerClassId alone would name the
    // method itself and not the identifier.
    std::memcpy(classId, MidiEffect::controllerClassId.data, sizeof(TUID));
    return resultOk;
}

ResultCode Processor::setIoMode(int32 mode) { return mode == ioModeSimple ? resultOk : resultFalse; }

int32 Processor::countBuses(int32 mediaType, int32 direction) {
    return mediaType == mediaTypeEvent && (direction == directionInput || direction == directionOutput) ? 1 : 0;
}

ResultCode Processor::describeBus(int32 mediaType, int32 direction, int32 index, BusRecord& bus) {
    if (!isEventBus(mediaType, direction, index)) return resultInvalidArgument;
    // Cleared first so that fields not set below, and the rest of the name buffer, read as zero.
    std::memset(&bus, 0, sizeof bus);
    bus.mediaType = mediaType;
    bus.direction = direction;
    bus.channelCount = eventChannelCount;
    copyText(direction == directionInput ? "Notes In" : "Transposed Notes", bus.name);
    bus.busType = busTypeMain;
    // Matches eventInputActive and eventOutputActive, which start out true.
    bus.flags = busFlagDefaultActive;
    return resultOk;
}

ResultCode Processor::routingInfo(RoutingRecord&, RoutingRecord&) { return resultNotImplemented; }

ResultCode Processor::setBusActive(int32 mediaType, int32 direction, int32 index, TBool state) {
    // The flag set below takes effect in processBlock, which treats an inactive bus as if its
    // event list were null.
    if (!isEventBus(mediaType, direction, index)) return resultInvalidArgument;
    (direction == directionInput ? eventInputActive : eventOutputActive) = state != 0;
    return resultOk;
}

ResultCode Processor::activate(TBool state) {
    // Only going inactive clears the table; activating leaves it as it is.
    if (state == 0) notes.reset();
    return resultOk;
}

ResultCode Processor::loadState(IBStream* state) {
    if (!state) return resultInvalidArgument;
    ParamValue loaded = transposeValue();
    if (!readProcessorState(state, loaded)) return resultFalse;
    // Relaxed order is enough because no other data is published with this value. The next block
    // picks it up for new notes, while notes already sounding keep the pitch in the transposer's
    // table.
    transpose.store(loaded, std::memory_order_relaxed);
    return resultOk;
}

ResultCode Processor::saveState(IBStream* state) {
    if (!state) return resultInvalidArgument;
    return writeProcessorState(state, transposeValue()) ? resultOk : resultFalse;
}

ResultCode Processor::applyBusArrangements(SpeakerArrangement* inputs, int32 numInputs, SpeakerArrangement* outputs,
                                           int32 numOutputs) {
    // Negative counts and missing arrays are malformed calls; a well-formed request for audio
    // buses gets resultFalse below instead.
    if (numInputs < 0 || numOutputs < 0 || (numInputs > 0 && !inputs) || (numOutputs > 0 && !outputs))
        return resultInvalidArgument;
    return numInputs == 0 && numOutputs == 0 ? resultOk : resultFalse;
}

// There are no audio buses, so no index can be valid.
ResultCode Processor::busArrangement(int32, int32, SpeakerArrangement&) { return resultInvalidArgument; }

ResultCode Processor::canProcessSampleSize(int32 symbolicSampleSize) {
    // No audio: either sample size is as good.
    return symbolicSampleSize == sampleSize32 || symbolicSampleSize == sampleSize64 ? resultOk
                                                                                      : resultInvalidArgument;
}

uint32 Processor::latencySamples() { return 0; }

ResultCode Processor::configureProcessing(ProcessingSetup& setup) {
    if (processing) return resultFalse;
    // The comparisons are written negated so that a rate that is not a number fails them too;
    // infinity fails the upper bound.
    if (!(setup.sampleRate > 0) || !(setup.sampleRate <= highestSampleRate) || setup.maxSamplesPerBlock < 1)
        return resultInvalidArgument;
    // Asked again on each accepted setup, not only the first.
    keepMIDIChannels();
    return resultOk;
}

void Processor::keepMIDIChannels() {
    // A wrapper's MPE input would fold its member channels into per-note events of channel 0; a
    // MIDI effect passes each note on the channel it came on. By now the wrapper's MPE input exists
    // (it is made after the plug-in starts up); a host without one has nothing to switch.
    FUnknownPtr<IMox3WrapperMPESupport> mpe(hostContext.get());
    if (mpe) mpe->enableMPEInputProcessing(0);
}

ResultCode Processor::enableProcessing(TBool state) {
    processing = state != 0;
    // Without this, keys held when processing stopped would still count as sounding, and their
    // next note on would first send a stray note off.
    if (!processing) notes.reset();
    return resultOk;
}

uint32 Processor::tailSamples() { return 0; }

ResultCode Processor::connectTo(IConnectionPoint* other) { return peer.connectTo(other); }

ResultCode Processor::disconnectFrom(IConnectionPoint* other) { return peer.disconnectFrom(other); }

ResultCode Processor::notify(IMessage* message) { return message ? resultFalse : resultInvalidArgument; }

void Processor::applyParameterChanges(IParameterChanges* changes) {
    if (!changes) return;
    const int32 count = changes->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        // Queues of other parameters are passed over, as is a null one, without ending the loop.
        if (!queue || queue->getParameterId() != transposeId) continue;
        // Earlier points are ignored, and a queue with no points leaves the stored value alone.
        const int32 points = queue->getPointCount();
        int32 offset = 0;
        ParamValue value = 0;
        // The last point is the value at the end of the block.
        if (points > 0 && queue->getPoint(points - 1, offset, value) == resultOk)
            transpose.store(normalizedFromSemitones(semitonesFromNormalized(value)), std::memory_order_relaxed);
    }
}

ResultCode Processor::processBlock(ProcessData& data) {
    // Zero frames is accepted, so a block without audio length still applies its parameter changes
    // and events.
    if (data.numSamples < 0) return resultInvalidArgument;
    applyParameterChanges(data.inputParameterChanges);
    // Set once, before any event is read: a change at offset 100 therefore also applies to a note
    // starting at offset 10 of the same block.
    notes.setSemitones(semitonesFromNormalized(transposeValue()));

    IEventList* input = eventInputActive ? data.inputEvents : nullptr;
    IEventList* output = eventOutputActive ? data.outputEvents : nullptr;
    // Returns only after the parameter changes are stored, so they are not lost when there are no
    // events to read.
    if (!input) return resultOk;
    const int32 count = input->getEventCount();
    for (int32 i = 0; i < count; ++i) {
        Event event{};
        // An event that cannot be read or belongs to another bus is skipped before it can touch
        // the table of sounding notes.
        if (input->getEvent(i, event) != resultOk || event.busIndex != 0) continue;
        Event made[NoteTransposer::maxOutputs];
        // Called even when there is no output, because it also updates the table; the output test
        // sits in the loop below for that reason. Storing the results in order keeps the note off
        // of a restarted key ahead of its new note on.
        const int32 madeCount = notes.process(event, made);
        for (int32 m = 0; m < madeCount && output; ++m) {
            made[m].busIndex = 0;
            output->addEvent(made[m]);
        }
    }
    return resultOk;
}

} // namespace Orvanne::Examples::MidiEffect
