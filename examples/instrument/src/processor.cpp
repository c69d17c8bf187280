/*
 * Turns parameter changes and note events into mono or stereo 32-bit audio. For each block,
 * processBlock first takes over the parameter changes, then renders voices up to each event before
 * handing that event to the voice pool, and finally scales the mix by a smoothed volume. Parameter
 * values live in an atomic array shared by state loading, saving and processing; changes are
 * prepared on a plain copy and then written back. The sample rate set by configureProcessing,
 * which is accepted only while processing is off, drives the pool, the volume smoothing and the
 * reported tail.
 */
#include "examples/instrument/processor.h"

#include "examples/programchange.h"
#include "examples/instrument/programs.h"
#include "examples/instrument/stateformat.h"
#include "orvanne/mox/events.h"
#include "orvanne/mox/parameterchanges.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Orvanne::Examples::Instrument {
namespace {

using namespace Mox;

// Sixteen full voices must not clip the output.
constexpr double voiceHeadroom = 0.25;
// How quickly the output follows a Volume change.
constexpr double volumeSmoothingSeconds = 0.01;
// Not a sample rate any host runs at: a sign of a broken setup.
constexpr double highestSampleRate = 1536000.0;

bool isAudioOutput(int32 mediaType, int32 direction, int32 index) {
    return mediaType == mediaTypeAudio && direction == directionOutput && index == 0;
}
bool isEventInput(int32 mediaType, int32 direction, int32 index) {
    return mediaType == mediaTypeEvent && direction == directionInput && index == 0;
}

} // namespace

// The cast goes through IComponent to settle which base leads to FUnknown. Nothing here keeps the
// pointer, so the object's lifetime is in the caller's hands.
FUnknown* Processor::create() { return static_cast<IComponent*>(new Processor()); }

Processor::Processor() { storeValues(defaultValues()); }

ResultCode Processor::startUp(FUnknown* context) {
    if (!context) return resultInvalidArgument;
    // A second call without shutDown in between is refused and keeps the first context; shutDown
    // clears it, so startUp can then succeed again.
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
    // The Instrument:: qualifier is needed: inside this method the plain name would find the
    // member function instead of the identifier.
    std::memcpy(classId, Instrument::controllerClassId.data, sizeof(TUID));
    return resultOk;
}

ResultCode Processor::setIoMode(int32 mode) { return mode == ioModeSimple ? resultOk : resultFalse; }

int32 Processor::countBuses(int32 mediaType, int32 direction) {
    if (mediaType == mediaTypeAudio && direction == directionOutput) return 1;
    if (mediaType == mediaTypeEvent && direction == directionInput) return 1;
    return 0;
}

ResultCode Processor::describeBus(int32 mediaType, int32 direction, int32 index, BusRecord& bus) {
    const bool audio = isAudioOutput(mediaType, direction, index);
    if (!audio && !isEventInput(mediaType, direction, index)) return resultInvalidArgument;
    // Runs only after the bus has been accepted, so a refused query leaves the caller's record
    // untouched, while an accepted one has zero in every field not set below.
    std::memset(&bus, 0, sizeof bus);
    bus.mediaType = mediaType;
    bus.direction = direction;
    bus.channelCount = audio ? channelCountOf(outputArrangement) : eventChannelCount;
    copyText(audio ? "Output" : "Notes", bus.name);
    bus.busType = busTypeMain;
    bus.flags = busFlagDefaultActive;
    return resultOk;
}

ResultCode Processor::routingInfo(RoutingRecord&, RoutingRecord&) { return resultNotImplemented; }

ResultCode Processor::setBusActive(int32 mediaType, int32 direction, int32 index, TBool state) {
    if (isAudioOutput(mediaType, direction, index)) outputActive = state != 0;
    else if (isEventInput(mediaType, direction, index)) eventInputActive = state != 0;
    else return resultInvalidArgument;
    return resultOk;
}

// Deactivating silences all voices at once, without their releases; activating needs no
// preparation here.
ResultCode Processor::activate(TBool state) {
    if (state == 0) pool.reset();
    return resultOk;
}

ResultCode Processor::loadState(IBStream* state) {
    if (!state) return resultInvalidArgument;
    // Starting from the current values gives the reader a full set to fill in. The shared values
    // are written only after the whole state has been read, so a failed load changes nothing.
    ParameterValues loaded = currentValues();
    if (!readProcessorState(state, loaded)) return resultFalse;
    storeValues(loaded);
    return resultOk;
}

ResultCode Processor::saveState(IBStream* state) {
    if (!state) return resultInvalidArgument;
    return writeProcessorState(state, currentValues()) ? resultOk : resultFalse;
}

ResultCode Processor::applyBusArrangements(SpeakerArrangement* inputs, int32 numInputs, SpeakerArrangement* outputs,
                                           int32 numOutputs) {
    if (numInputs < 0 || numOutputs < 0 || (numInputs > 0 && !inputs) || (numOutputs > 0 && !outputs))
        return resultInvalidArgument;
    // Well-formed requests that the instrument cannot serve get resultFalse, while malformed ones
    // were refused above as invalid arguments. The current arrangement stays in force in both
    // cases.
    if (numInputs != 0 || numOutputs != 1) return resultFalse;
    if (outputs[0] != arrangementStereo && outputs[0] != arrangementMono) return resultFalse;
    outputArrangement = outputs[0];
    return resultOk;
}

ResultCode Processor::busArrangement(int32 direction, int32 index, SpeakerArrangement& arrangement) {
    if (direction != directionOutput || index != 0) return resultInvalidArgument;
    arrangement = outputArrangement;
    return resultOk;
}

ResultCode Processor::canProcessSampleSize(int32 symbolicSampleSize) {
    if (symbolicSampleSize == sampleSize32) return resultOk;
    // The 64-bit format is known but unsupported, hence resultFalse; any other unknown size is an
    // invalid argument.
    return symbolicSampleSize == sampleSize64 ? resultFalse : resultInvalidArgument;
}

uint32 Processor::latencySamples() { return 0; }

ResultCode Processor::configureProcessing(ProcessingSetup& setup) {
    if (processing) return resultFalse;
    // The comparisons are negated so that a NaN rate, for which every comparison is false, is
    // refused too.
    if (!(setup.sampleRate > 0) || !(setup.sampleRate <= highestSampleRate) || setup.maxSamplesPerBlock < 1)
        return resultInvalidArgument;
    if (setup.symbolicSampleSize != sampleSize32) return resultFalse;
    rate = setup.sampleRate;
    // The pool passes the rate on to its voices, whose pitch and smoothing depend on it, so this
    // must accompany every change of rate.
    pool.setSampleRate(rate);
    return resultOk;
}

ResultCode Processor::enableProcessing(TBool state) {
    processing = state != 0;
    if (!processing) pool.reset();
    return resultOk;
}

uint32 Processor::tailSamples() {
    // The release time in samples, rounded up so that a fraction is not cut off: 50 ms at 48000 Hz
    // gives 2400.
    return static_cast<uint32>(std::ceil(releaseMilliseconds(parameterValue(releaseId)) * rate / 1000.0));
}

ResultCode Processor::connectTo(IConnectionPoint* other) { return peer.connectTo(other); }

ResultCode Processor::disconnectFrom(IConnectionPoint* other) { return peer.disconnectFrom(other); }

ResultCode Processor::notify(IMessage* message) { return message ? resultFalse : resultInvalidArgument; }

ParamValue Processor::parameterValue(ParameterId id) const {
    // The lookup also guards the array index below: an unknown id yields 0.0 instead of reading
    // outside the values.
    if (!findParameter(id)) return 0.0;
    return values[id].load(std::memory_order_relaxed);
}

ParameterValues Processor::currentValues() const {
    ParameterValues result{};
    // Each value is read atomically, but the set is not one snapshot: a store running at the same
    // time can leave old and new values side by side.
    for (int32 id = 0; id < parameterCount; ++id) result[id] = values[id].load(std::memory_order_relaxed);
    return result;
}

void Processor::storeValues(const ParameterValues& next) {
    for (int32 id = 0; id < parameterCount; ++id) values[id].store(next[id], std::memory_order_relaxed);
}

// Works in two passes over the same queues, program first and single values second, so the result
// does not depend on the order in which the host lists them. The values reached at the end of the
// block apply to the whole block.
void Processor::applyParameterChanges(IParameterChanges* changes, IParameterChanges* output) {
    if (!changes) return;
    const int32 count = changes->getParameterCount();
    ParameterValues next = currentValues();
    bool programApplied = false;
    // The last point of each queue is the value at the end of the block.
    auto lastValue = [](IParamValueQueue* queue, ParamValue& value) {
        const int32 points = queue->getPointCount();
        int32 offset = 0;
        return points > 0 && queue->getPoint(points - 1, offset, value) == resultOk;
    };
    // A program sets the sound first, so values changed in the same block win over it.
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        ParamValue value = 0;
        if (!queue || queue->getParameterId() != programId || !lastValue(queue, value)) continue;
        const int32 program = programFromNormalized(value, programCount);
        // Compared as program numbers, not raw values, so a host that repeats the current program
        // does not wipe out edits made to its sound since.
        if (program != programFromNormalized(next[programId], programCount)) programApplied = applyProgram(program, next);
        next[programId] = normalizedFromProgram(program, programCount);
    }
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (!queue) continue;
        const ParameterId id = queue->getParameterId();
        ParamValue value = 0;
        if (id == programId || !findParameter(id) || !lastValue(queue, value)) continue;
        next[id] = clampNormalized(value);
    }
    storeValues(next);
    // A program the host chose through the parameter changes the sound's values: the host and the
    // controller learn them as the processor's own changes.
    if (programApplied && output) {
        // Reports the values after the second pass, so a parameter changed in the same block is
        // announced with its own value and not the program's.
        for (ParameterId id : {attackId, releaseId, brightnessId, volumeId, programId}) {
            int32 index = 0;
            if (IParamValueQueue* queue = output->addParameterData(id, index)) queue->addPoint(0, next[id], index);
        }
    }
}

void Processor::handleEvent(const Event& event) {
    switch (event.type) {
    case Event::noteOnEvent:
        // A note-on needs the release time as well, because it may end an older note with the same
        // identifier or, at zero velocity, act as a note-off.
        pool.noteOn(event.noteOn, attackMilliseconds(parameterValue(attackId)) / 1000.0,
                    releaseMilliseconds(parameterValue(releaseId)) / 1000.0);
        break;
    case Event::noteOffEvent: pool.noteOff(event.noteOff, releaseMilliseconds(parameterValue(releaseId)) / 1000.0); break;
    case Event::polyPressureEvent: pool.polyPressure(event.polyPressure); break;
    case Event::noteExpressionValueEvent: pool.noteExpression(event.noteExpressionValue); break;
    default: break; // data and unknown events carry nothing for this instrument
    }
}

void Processor::renderVoices(float* left, float* right, int32 from, int32 to) {
    if (to <= from) return;
    // Asked before rendering, since a voice may end within this stretch and would no longer be
    // counted although it was heard.
    if (pool.activeCount() > 0) soundedThisBlock = true;
    // Null channels are passed on as null: the voices still advance, so envelopes run and notes
    // end even when nothing is written.
    pool.render(left ? left + from : nullptr, right ? right + from : nullptr, to - from,
                brightnessAmount(parameterValue(brightnessId)));
}

ResultCode Processor::processBlock(ProcessData& data) {
    if (data.numSamples < 0 || data.symbolicSampleSize != sampleSize32) return resultInvalidArgument;
    // Must come before any event is handled, so notes in this block start with its new attack and
    // release times.
    applyParameterChanges(data.inputParameterChanges, data.outputParameterChanges);
    pool.setPitchBend(pitchBendSemitones(parameterValue(pitchBendId)));
    const int32 frames = data.numSamples;
    soundedThisBlock = false;

    AudioBusBuffers* output = data.numOutputs > 0 && data.outputs ? &data.outputs[0] : nullptr;
    float* left = nullptr;
    float* right = nullptr;
    // Never more channels than the bus has: a host's larger count is not trusted to be backed.
    const int32 channels = output ? std::min(output->numChannels, channelCountOf(outputArrangement)) : 0;
    if (channels > 0 && output->channelBuffers32) {
        // The voices add to the buffers, so these have to start from zero. An inactive output is
        // cleared as well but gets no voices, as left and right stay null.
        for (int32 c = 0; c < channels; ++c)
            if (float* channel = output->channelBuffers32[c]) std::memset(channel, 0, sizeof(float) * frames);
        if (outputActive) {
            left = output->channelBuffers32[0];
            right = channels > 1 ? output->channelBuffers32[1] : nullptr;
        }
    }

    int32 position = 0;
    if (IEventList* events = eventInputActive ? data.inputEvents : nullptr) {
        const int32 count = events->getEventCount();
        for (int32 i = 0; i < count; ++i) {
            Event event{};
            if (events->getEvent(i, event) != resultOk || event.busIndex != 0) continue;
            // Offsets outside the block, or behind an event already played, take effect at once.
            int32 at = event.sampleOffset < frames ? event.sampleOffset : frames - 1;
            // With 64 frames and events at 10, 5 and 100, frames 0 to 9 are rendered before the
            // first event, the second follows at once at 10, and the third is moved to 63, after
            // frames 10 to 62.
            if (at > position) {
                renderVoices(left, right, position, at);
                position = at;
            }
            handleEvent(event);
        }
    }
    renderVoices(left, right, position, frames);

    const double target = volumeGain(parameterValue(volumeId)) * voiceHeadroom;
    // A negative value means there is no gain to glide from, so the target is taken directly
    // instead of fading in.
    if (smoothedVolume < 0) smoothedVolume = target;
    // The share of the remaining distance covered per sample: at 48000 Hz about 0.0021, so some 63
    // percent of a change is done after 480 samples, or 10 ms.
    const double coefficient = 1.0 - std::exp(-1.0 / (volumeSmoothingSeconds * rate));
    for (int32 i = 0; i < frames; ++i) {
        smoothedVolume += (target - smoothedVolume) * coefficient;
        const float gain = static_cast<float>(smoothedVolume);
        if (left) left[i] *= gain;
        if (right) right[i] *= gain;
    }
    if (output) {
        // One bit per channel, set when no voice sounded: two channels give 3. The limit of 64
        // keeps the shift within the width of the integer.
        output->silenceFlags = !soundedThisBlock && output->numChannels > 0 && output->numChannels < 64
                                   ? (uint64{1} << output->numChannels) - 1
                                   : 0;
    }
    return resultOk;
}

} // namespace Orvanne::Examples::Instrument
