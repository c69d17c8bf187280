/*
 * Renders the effect and keeps the processor's own copy of the parameter values. Each block
 * gathers the host's parameter queues as cursors, is split where their changes fall, and runs the
 * chain over the pieces before the output meter is updated. The values are atomic because a loaded
 * state or a lookahead message can store them from outside the block; the next block turns them
 * into chain targets. Processing is configured while inactive, and activation then starts the
 * chain and the meter afresh.
 */
#include "examples/effect/effectprocessor.h"

#include "examples/effect/effectids.h"
#include "examples/effect/effectstate.h"
#include "examples/effect/programs.h"
#include "examples/programchange.h"
#include "orvanne/mox/hostapplication.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace Orvanne::Examples::Effect {
namespace {

using namespace Mox;

constexpr double meterReleaseDBPerSecond = 24.0;
// Smallest meter movement (normalised) worth telling the host.
constexpr double meterResolution = 1e-4;

// There is one audio bus in each direction, so 0 is the only valid index.
bool isAudio(int32 mediaType, int32 direction, int32 index) {
    return mediaType == mediaTypeAudio && (direction == directionInput || direction == directionOutput) && index == 0;
}

bool isEventInput(int32 mediaType, int32 direction, int32 index) {
    return mediaType == mediaTypeEvent && direction == directionInput && index == 0;
}

// The two channel pointers of bus 0 of buses; null where the host gave none.
template <class Sample>
void channelsOf(AudioBusBuffers* buses, int32 count, Sample* channels[2]) {
    // Null first, so a missing bus or a mono one leaves null entries. The chain reads a null input
    // as silence and skips a null output.
    channels[0] = channels[1] = nullptr;
    if (!buses || count < 1 || !buses[0].channelBuffers32) return;
    const int32 available = std::min(buses[0].numChannels, 2);
    for (int32 c = 0; c < available; ++c) channels[c] = buses[0].channelBuffers32[c];
}

} // namespace

// The step through IComponent settles which interface base supplies the FUnknown pointer.
FUnknown* EffectProcessor::create() { return static_cast<IComponent*>(new EffectProcessor()); }

EffectProcessor::EffectProcessor() {
    const auto& table = parameterTable();
    for (std::size_t i = 0; i < parameterCount; ++i) values[i].store(table[i].defaultValue);
    // Prepared with the initial sample rate, so the chain is usable even before
    // configureProcessing is called.
    chain.prepare(sampleRate.load());
    chain.reset(chainSettings(snapshot(), sampleRate.load()));
}

// ---- IPluginBase

ResultCode EffectProcessor::startUp(FUnknown* context) {
    if (!context) return resultInvalidArgument;
    hostContext = IPtr<FUnknown>::shared(context);
    return resultOk;
}

ResultCode EffectProcessor::shutDown() {
    controller.reset();
    hostContext = nullptr;
    return resultOk;
}

// ---- IComponent

ResultCode EffectProcessor::controllerClassId(TUID classId) {
    if (!classId) return resultInvalidArgument;
    // Needs the Effect:: prefix, because inside the class this method hides the free function of
    // the same name.
    std::memcpy(classId, Effect::controllerClassId().data, sizeof(TUID));
    return resultOk;
}

ResultCode EffectProcessor::setIoMode(int32 mode) { return mode == ioModeSimple ? resultOk : resultFalse; }

int32 EffectProcessor::countBuses(int32 mediaType, int32 direction) {
    if (mediaType == mediaTypeAudio && (direction == directionInput || direction == directionOutput)) return 1;
    if (mediaType == mediaTypeEvent && direction == directionInput) return 1;
    return 0;
}

ResultCode EffectProcessor::describeBus(int32 mediaType, int32 direction, int32 index, BusRecord& bus) {
    const bool audio = isAudio(mediaType, direction, index);
    if (!audio && !isEventInput(mediaType, direction, index)) return resultInvalidArgument;
    // Zeroed first, so that padding and unset fields hold nothing left over from the caller.
    std::memset(&bus, 0, sizeof bus);
    bus.mediaType = mediaType;
    bus.direction = direction;
    bus.channelCount = audio ? 2 : 16;
    copyText(!audio ? "MIDI In" : direction == directionInput ? "Stereo In" : "Stereo Out", bus.name);
    bus.busType = busTypeMain;
    bus.flags = busFlagDefaultActive;
    return resultOk;
}

ResultCode EffectProcessor::routingInfo(RoutingRecord&, RoutingRecord&) { return resultNotImplemented; }

// Accepts valid buses without recording the state; processBlock goes by the buffers it is given.
ResultCode EffectProcessor::setBusActive(int32 mediaType, int32 direction, int32 index, TBool) {
    return isAudio(mediaType, direction, index) || isEventInput(mediaType, direction, index) ? resultOk
                                                                                            : resultInvalidArgument;
}

ResultCode EffectProcessor::activate(TBool state) {
    // Acts on the change from inactive to active only, so a repeated activation does not cut off
    // sound still in the delay and filter.
    if (state && !active) {
        chain.reset(chainSettings(snapshot(), sampleRate.load()));
        meterDB = minLevelDB;
        // Lies outside the normalised range, so the first measured level differs enough to be
        // sent.
        lastSentLevel = -1;
    }
    active = state != 0;
    return resultOk;
}

ResultCode EffectProcessor::loadState(IBStream* state) {
    if (!state) return resultInvalidArgument;
    const auto loaded = readProcessorState(state, snapshot());
    if (!loaded) return resultFalse;
    for (std::size_t i = 0; i < parameterCount; ++i) {
        // The output level is measured here, so a stored one is ignored. The other values reach
        // the chain with the next block.
        if (i != outputLevelIndex) values[i].store((*loaded)[i]);
    }
    return resultOk;
}

ResultCode EffectProcessor::saveState(IBStream* state) {
    if (!state) return resultInvalidArgument;
    return writeProcessorState(state, snapshot()) ? resultOk : resultFalse;
}

// ---- IAudioProcessor

ResultCode EffectProcessor::applyBusArrangements(SpeakerArrangement* inputs, int32 numInputs,
                                                 SpeakerArrangement* outputs, int32 numOutputs) {
    if (!inputs || !outputs || numInputs != 1 || numOutputs != 1) return resultFalse;
    // The chain works on exactly two channels, so stereo in and out is the only arrangement
    // accepted.
    return inputs[0] == arrangementStereo && outputs[0] == arrangementStereo ? resultOk : resultFalse;
}

ResultCode EffectProcessor::busArrangement(int32 direction, int32 index, SpeakerArrangement& arrangement) {
    if (!isAudio(mediaTypeAudio, direction, index)) return resultInvalidArgument;
    arrangement = arrangementStereo;
    return resultOk;
}

ResultCode EffectProcessor::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == sampleSize32 ? resultOk : resultFalse;
}

uint32 EffectProcessor::latencySamples() {
    // Uses the same function as the chain's delay setting, so the reported latency and the actual
    // delay agree. It reads the stored value, so a new lookahead shows before the next block has
    // run.
    return static_cast<uint32>(lookaheadSamples(values[lookaheadIndex].load(), sampleRate.load()));
}

ResultCode EffectProcessor::configureProcessing(ProcessingSetup& setup) {
    // Refused while active, because prepare reallocates the delay that processBlock uses.
    if (active || setup.symbolicSampleSize != sampleSize32 || setup.maxSamplesPerBlock < 1) return resultFalse;
    if (!chain.prepare(setup.sampleRate)) return resultFalse;
    // Stored only after prepare has accepted the rate, so a refused setup leaves the old one in
    // force.
    sampleRate.store(setup.sampleRate);
    chain.reset(chainSettings(snapshot(), setup.sampleRate));
    return resultOk;
}

ResultCode EffectProcessor::enableProcessing(TBool) { return resultOk; }

ResultCode EffectProcessor::processBlock(ProcessData& data) {
    if (data.numSamples < 0) return resultInvalidArgument;
    const int32 end = data.numSamples;
    ChangeCursor cursors[maxCursors];
    const int32 cursorCount = collectCursors(data.inputParameterChanges, cursors);

    // 64-bit blocks: their parameter changes count, their audio is not ours to read.
    const bool floats = data.symbolicSampleSize == sampleSize32;
    const float* input[2] = {};
    float* output[2] = {};
    if (floats) {
        channelsOf(data.inputs, data.numInputs, input);
        channelsOf(data.outputs, data.numOutputs, output);
        // The flags are cleared because the chain writes real samples to this bus.
        if (data.outputs && data.numOutputs > 0) data.outputs[0].silenceFlags = 0;
    }

    // Values set from the main thread (a loaded state, the controller's lookahead) take effect here.
    chain.setTargets(chainSettings(snapshot(), sampleRate.load()));
    int32 position = 0;
    // With 512 samples and a change at 100, the first pass renders 0 to 99, the second applies the
    // change and renders 100 to 511, and the third applies what is left and stops. Without
    // samples, or with 64-bit audio, the first pass is already the final one and only changes are
    // applied.
    for (;;) {
        const bool final = position >= end || !floats;
        const int32 next = applyChanges(cursors, cursorCount, position, final, end);
        if (final) break;
        chain.process(input, output, position, next);
        position = next;
    }
    // Reported only now, after the changes have been consumed, so the values stay in step with the
    // host.
    if (!floats) return resultFalse;
    updateMeter(data);
    return resultOk;
}

// Counts the filter's decay alone; the lookahead is reported as latency. At 1000 Hz and 48000
// samples per second the time constant is about 0.000225 s, and 6.91 of them make 74.6 samples,
// rounded up to 75.
uint32 EffectProcessor::tailSamples() {
    const double rate = sampleRate.load();
    const double cutoff = std::min(toPlain(cutoffIndex, values[cutoffIndex].load()), 0.45 * rate);
    // Two Butterworth poles decay with the time constant 1 / (cutoff * 2 pi / sqrt 2); -60 dB takes
    // ln(1000) of them.
    const double timeConstant = std::numbers::sqrt2 / (2 * std::numbers::pi * cutoff);
    return static_cast<uint32>(std::ceil(std::log(1000.0) * timeConstant * rate));
}

// ---- IConnectionPoint

ResultCode EffectProcessor::connectTo(IConnectionPoint* other) { return controller.connectTo(other); }

ResultCode EffectProcessor::disconnectFrom(IConnectionPoint* other) { return controller.disconnectFrom(other); }

ResultCode EffectProcessor::notify(IMessage* message) {
    if (!message) return resultInvalidArgument;
    const char* id = message->getMessageID();
    IAttributeList* attributes = message->getAttributes();
    if (!id || std::strcmp(id, lookaheadMessageId) != 0 || !attributes) return resultFalse;
    double value = 0;
    // Written as a negated range test so that NaN fails too.
    if (attributes->getFloat(lookaheadValueAttribute, value) != resultOk || !(value >= 0.0 && value <= 1.0))
        return resultFalse;
    // The delay itself moves at the start of the next block, when the values are read again.
    values[lookaheadIndex].store(value);
    return resultOk;
}

// ---- private

ParameterValues EffectProcessor::snapshot() const {
    ParameterValues copy{};
    for (std::size_t i = 0; i < parameterCount; ++i) copy[i] = values[i].load();
    return copy;
}

// Fills the array in two passes, the program queue in the first and the others in the second, so
// gain followed by program comes out as program, gain. Unknown ids, empty queues and the output
// level are left out. The cursors point into the host's queues and are used for the current block
// only.
int32 EffectProcessor::collectCursors(IParameterChanges* changes, ChangeCursor* cursors) const {
    if (!changes) return 0;
    int32 count = 0;
    const int32 queues = changes->getParameterCount();
    // The program first: a program and a change of one of its values at the same offset end with
    // the explicit value.
    for (int pass = 0; pass < 2; ++pass) {
        // The bound on count protects the caller's fixed array; queues beyond it are dropped.
        for (int32 q = 0; q < queues && count < maxCursors; ++q) {
            IParamValueQueue* queue = changes->getParameterData(q);
            if (!queue) continue;
            const auto index = indexOf(queue->getParameterId());
            if (!index || *index == outputLevelIndex || (*index == programIndex) != (pass == 0)) continue;
            const int32 points = queue->getPointCount();
            if (points < 1) continue;
            cursors[count++] = ChangeCursor{queue, static_cast<ParamIndex>(*index), 0, points};
        }
    }
    return count;
}

// Applies the points due at or before position and returns the nearest later offset, or end if
// there is none. In a pass that is not final the result lies beyond position, which is what makes
// the loop in processBlock advance. The final pass applies the rest whatever their offset, so a
// point at or past the end still counts for the next block.
int32 EffectProcessor::applyChanges(ChangeCursor* cursors, int32 count, int32 position, bool final, int32 end) {
    int32 next = end;
    bool changed = false;
    for (int32 k = 0; k < count; ++k) {
        ChangeCursor& cursor = cursors[k];
        while (cursor.next < cursor.count) {
            int32 offset = 0;
            ParamValue value = 0;
            if (cursor.queue->getPoint(cursor.next, offset, value) != resultOk) {
                // An unreadable point is stepped over; otherwise the loop would ask for it
                // forever.
                ++cursor.next;
                continue;
            }
            // Stopping at the first later point relies on the queue being sorted by offset. The
            // cursor stays on it for the next pass.
            if (!final && offset > position) {
                next = std::min(next, offset);
                break;
            }
            applyValue(cursor.index, value);
            changed = true;
            ++cursor.next;
        }
    }
    // Targets are set once after all cursors, so several changes at one offset start their ramps
    // together.
    if (changed) chain.setTargets(chainSettings(snapshot(), sampleRate.load()));
    return next;
}

void EffectProcessor::applyValue(ParamIndex index, ParamValue value) {
    if (!(value >= 0.0)) value = 0.0; // not a number too
    value = std::min(value, 1.0);
    if (index != programIndex) {
        values[index].store(value);
        return;
    }
    // Only a different program resets the values: a host repeating the program's value (as with
    // every full synchronisation) must not undo the edits made since.
    const int32 program = programFor(value);
    if (program == programFor(values[programIndex].load())) return;
    // Stores the value computed from the program number, not the one received, so any input that
    // selects this program ends as the same value.
    values[programIndex].store(normalizedFromProgram(program, programCount));
    const Program& chosen = programTable()[static_cast<std::size_t>(program)];
    values[gainIndex].store(gainNormalized(chosen.gainDB));
    values[mixIndex].store(mixNormalized(chosen.mixPercent));
    values[cutoffIndex].store(cutoffNormalized(chosen.cutoffHz));
}

void EffectProcessor::updateMeter(ProcessData& data) {
    if (data.numSamples < 1) return;
    const double rate = sampleRate.load();
    // Taking the peak also restarts it at zero, so each block is measured by itself.
    const double peakDB = linearToDB(chain.takePeak());
    // The meter rises at once but falls at a fixed rate: 480 samples at 48000 Hz allow a drop of
    // 24 * 480 / 48000 = 0.24 dB.
    const double fallen = meterDB - meterReleaseDBPerSecond * data.numSamples / rate;
    meterDB = std::clamp(std::max(peakDB, fallen), minLevelDB, maxLevelDB);
    const ParamValue level = toNormalized(outputLevelIndex, meterDB);
    values[outputLevelIndex].store(level);
    // Compared with the last level sent and not the last one measured, so a slow drift adds up
    // until it is worth sending.
    if (std::abs(level - lastSentLevel) < meterResolution || !data.outputParameterChanges) return;
    int32 queueIndex = 0;
    IParamValueQueue* queue = data.outputParameterChanges->addParameterData(outputLevelId, queueIndex);
    int32 pointIndex = 0;
    // Remembered only when the host took the point; a refused level is offered again with the next
    // block.
    if (queue && queue->addPoint(data.numSamples - 1, level, pointIndex) == resultOk) lastSentLevel = level;
}

} // namespace Orvanne::Examples::Effect
