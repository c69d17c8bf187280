#include "wrapper/mpehandler.h"

#include "hosting/midimessagelength.h"
#include "hosting/plugincall.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Orvanne::Mox {

namespace {

using MPE::messageLength;
using MPE::sysexEnd;
using MPE::sysexStart;

constexpr bool isDataByte(uint8 byte) { return byte < 0x80; }

// The largest identifier that can be handed out and incremented without overflow.
constexpr int32 lastNoteID = std::numeric_limits<int32>::max();

// The fields every event made here shares; payload bytes not set stay zero.
Event blankEvent(uint16 type, int32 sampleOffset) {
    Event event;
    std::memset(&event, 0, sizeof event);
    event.sampleOffset = sampleOffset;
    event.type = type;
    return event;
}

} // namespace

// ---- Context mapping: two copies written in turn, readers never wait ----
//
// Write n fills copy n & 1 while readers use copy (n - 1) & 1, then publishes n. A reader of copy
// p & 1 is disturbed only by write p + 2; every field is stored with release after that write's
// start was counted, so a reader that loads any of its fields also sees the count, and discards
// what it read.

void MPEHandler::Context::setMPEMapping(const std::array<uint32, slotCount>& map,
                                        const std::array<NoteExpressionValueDescription, slotCount>& ranges) {
    static_assert(std::atomic_ref<double>::is_always_lock_free && std::atomic_ref<uint32>::is_always_lock_free);
    mpeMap = map;
    noteExpValueDescMap = ranges;
    const uint32 write = mappingStarted.load(std::memory_order_relaxed) + 1;
    mappingStarted.store(write, std::memory_order_relaxed);
    MappingSnapshot& copy = mappingCopies[write & 1u];
    for (uint32 slot = 0; slot < slotCount; ++slot) {
        std::atomic_ref<uint32>(copy[slot].type).store(map[slot], std::memory_order_release);
        std::atomic_ref<double>(copy[slot].minimum).store(ranges[slot].minimum, std::memory_order_release);
        std::atomic_ref<double>(copy[slot].maximum).store(ranges[slot].maximum, std::memory_order_release);
    }
    mappingPublished.store(write, std::memory_order_release);
}

bool MPEHandler::readMPEMapping(const Context& context, MappingSnapshot& out) {
    const uint32 published = context.mappingPublished.load(std::memory_order_acquire);
    // atomic_ref needs a non-const object; the loads do not write.
    MappingSnapshot& copy = const_cast<Context&>(context).mappingCopies[published & 1u];
    MappingSnapshot read;
    for (uint32 slot = 0; slot < slotCount; ++slot) {
        read[slot].type = std::atomic_ref<uint32>(copy[slot].type).load(std::memory_order_acquire);
        read[slot].minimum = std::atomic_ref<double>(copy[slot].minimum).load(std::memory_order_acquire);
        read[slot].maximum = std::atomic_ref<double>(copy[slot].maximum).load(std::memory_order_acquire);
    }
    // Counts wrap; the difference does not.
    if (context.mappingStarted.load(std::memory_order_relaxed) - published > 1) return false;
    out = read;
    return true;
}

// ---- The hand-off ----

int32 MPEHandler::sampleOffsetOf(int64 eventSampleTime, double timestampSampleTime) {
    const double offset = static_cast<double>(eventSampleTime) - timestampSampleTime;
    if (std::isnan(offset)) return 0;
    // Converting a double outside the target range is undefined: clamp first.
    constexpr double lowest = std::numeric_limits<int32>::min();
    constexpr double highest = std::numeric_limits<int32>::max();
    if (offset <= lowest) return std::numeric_limits<int32>::min();
    if (offset >= highest) return std::numeric_limits<int32>::max();
    return static_cast<int32>(offset);
}

bool MPEHandler::beginHandOff(Context& handedContext, int32 sampleOffset) {
    context = &handedContext;
    currentSampleOffset = sampleOffset;
    MPE::Processor* processor = handedContext.mpeProcessor;
    MPE::Setup zone;
    if (processor != nullptr && handedContext.zoneMailbox.take(zone)) processor->changeSetup(zone);
    // Without a processor there is no MPE route to take.
    if (processor != nullptr && handedContext.enableMPEProcessing.load()) {
        mpeProcssingEnabled = true;
        return true;
    }
    if (mpeProcssingEnabled) {
        mpeProcssingEnabled = false;
        if (processor != nullptr) processor->reset();
    }
    return false;
}

void MPEHandler::handleMIDIEvent(Context& handedContext, const uint8* bytes, uint16 length, int32 sampleOffset) {
    if (bytes == nullptr) length = 0;
    if (beginHandOff(handedContext, sampleOffset))
        handedContext.mpeProcessor->processMIDIInput(bytes, wellFormedLength(bytes, length));
    else
        onOtherInput(bytes, length);
    context = nullptr;
}

void MPEHandler::handleMIDIEvent(Context& handedContext, const platform::AUMIDIEvent& event,
                                 double timestampSampleTime) {
    handleMIDIEvent(handedContext, event.data, event.length, sampleOffsetOf(event.eventSampleTime, timestampSampleTime));
}

size_t MPEHandler::wellFormedLength(const uint8* bytes, size_t length) const {
    // Walks the bytes as the processor will: system-exclusive data (also the rest of a message
    // begun in an earlier event) is skipped whatever its values, other messages by their length.
    bool inSysex = sysexInProgress;
    size_t position = 0;
    while (position < length) {
        if (inSysex || bytes[position] == sysexStart) {
            const uint8* end = std::find(bytes + position, bytes + length, sysexEnd);
            if (end == bytes + length) return length;
            position = static_cast<size_t>(end - bytes) + 1;
            inSysex = false;
            continue;
        }
        // A data byte where a status byte is due, or a message cut short: the processor stops
        // there by itself.
        if (isDataByte(bytes[position])) return length;
        const size_t messageBytes = messageLength(bytes[position]);
        if (messageBytes > length - position) return length;
        for (size_t k = 1; k < messageBytes; ++k)
            if (!isDataByte(bytes[position + k])) return position;
        position += messageBytes;
    }
    return length;
}

// ---- MPE::Handler ----

bool MPEHandler::generateNewNoteID(int32& noteId) {
    if (context == nullptr) return false;
    // After 2^31 - 1 notes the count starts again rather than overflowing; the first identifiers
    // are long gone by then.
    noteIDCounter = noteIDCounter >= lastNoteID || noteIDCounter < 0 ? 1 : noteIDCounter + 1;
    noteId = noteIDCounter;
    return true;
}

void MPEHandler::releaseNoteID(int32) {}

void MPEHandler::onMPENoteOn(int32 noteId, uint32 pitch, float velocity) {
    Event event = blankEvent(Event::noteOnEvent, currentSampleOffset);
    event.noteOn.channel = 0;
    event.noteOn.pitch = static_cast<int16>(pitch);
    event.noteOn.velocity = velocity;
    event.noteOn.noteId = noteId;
    addEvent(event);
}

void MPEHandler::onMPENoteOff(int32 noteId, uint32 pitch, float velocity) {
    Event event = blankEvent(Event::noteOffEvent, currentSampleOffset);
    event.noteOff.channel = 0;
    event.noteOff.pitch = static_cast<int16>(pitch);
    event.noteOff.velocity = velocity;
    event.noteOff.noteId = noteId;
    addEvent(event);
}

void MPEHandler::onMPEControllerChange(int32 noteId, MPE::Controller controller, double value) {
    if (context == nullptr) return;
    const uint32 slot = static_cast<uint32>(controller);
    if (slot >= slotCount) return;
    // A read fails only while the main thread is rewriting at full speed: a few tries, then the
    // mapping read last stands.
    for (int attempt = 0; attempt < 3 && !readMPEMapping(*context, mapping); ++attempt) {
    }
    const MappedSlot& mapped = mapping[slot];
    if (mapped.type == noteExpressionInvalid) return;
    Event event = blankEvent(Event::noteExpressionValueEvent, currentSampleOffset);
    event.noteExpressionValue.noteExpressionType = mapped.type;
    event.noteExpressionValue.noteId = noteId;
    event.noteExpressionValue.value = mapped.minimum + (mapped.maximum - mapped.minimum) * value;
    addEvent(event);
}

void MPEHandler::onSysexInput(const uint8_t* data, size_t size) {
    sysexInProgress = !(data != nullptr && size > 0 && data[size - 1] == sysexEnd);
}

void MPEHandler::errorNoteDroppedBecauseNoNoteID(uint32) {}
void MPEHandler::errorNoteDroppedBecauseNoteStackFull(uint32, uint32) {}
void MPEHandler::errorNoteForNoteOffNotFound(uint32, uint32) {}
void MPEHandler::errorProgramChangeReceivedInMPEZone() {}

// ---- The plain route ----

void MPEHandler::onOtherInput(const uint8_t* data, size_t size) {
    if (context == nullptr || data == nullptr || size < 2) return;
    const uint8 status = data[0];
    if (isDataByte(status) || (status >> 4) == 0xF) return;
    const size_t messageBytes = messageLength(status);
    if (size < messageBytes) return;
    for (size_t k = 1; k < messageBytes; ++k)
        if (!isDataByte(data[k])) return;

    const uint32 channel = status & 0x0Fu;
    constexpr double per127 = 1.0 / 127.0;
    switch (status >> 4) {
    case 0x8: plainNoteOff(channel, data[1], static_cast<float>(data[2] * per127)); break;
    case 0x9:
        if (data[2] == 0)
            plainNoteOff(channel, data[1], 0.0f);
        else
            plainNoteOn(channel, data[1], static_cast<float>(data[2] * per127));
        break;
    case 0xA: plainPolyPressure(channel, data[1], static_cast<float>(data[2] * per127)); break;
    case 0xB:
        if (endsAllNotes(data[1])) endAllNotes(channel);
        controllerAssignment(channel, data[1], data[2] * per127);
        break;
    case 0xC: programChange(channel, data[1]); break;
    case 0xD: controllerAssignment(channel, controllerChannelPressure, data[1] * per127); break;
    case 0xE: {
        const uint32 bend = (static_cast<uint32>(data[2]) << 7) | data[1];
        controllerAssignment(channel, controllerPitchBend, bend * (1.0 / 16383.0));
        break;
    }
    default: break;
    }
}

void MPEHandler::plainNoteOff(uint32 channel, uint32 key, float velocity) {
    uint32& sounding = pitchToParamIDMap[channel][key];
    if (sounding == 0) return;
    Event event = blankEvent(Event::noteOffEvent, currentSampleOffset);
    event.noteOff.channel = static_cast<int16>(channel);
    event.noteOff.pitch = static_cast<int16>(key);
    event.noteOff.velocity = velocity;
    event.noteOff.noteId = static_cast<int32>(sounding);
    addEvent(event);
    sounding = 0;
}

void MPEHandler::plainPolyPressure(uint32 channel, uint32 key, float pressure) {
    Event event = blankEvent(Event::polyPressureEvent, currentSampleOffset);
    event.polyPressure.channel = static_cast<int16>(channel);
    event.polyPressure.pitch = static_cast<int16>(key);
    event.polyPressure.pressure = pressure;
    event.polyPressure.noteId = -1;
    addEvent(event);
}

bool MPEHandler::endsAllNotes(uint32 controller) {
    // All Sound Off, All Notes Off, and Omni Off, Omni On, Mono On and Poly On, which imply it.
    return controller == 120 || (controller >= 123 && controller <= 127);
}

void MPEHandler::endAllNotes(uint32 channel) {
    for (uint32 key = 0; key < keyCount; ++key) plainNoteOff(channel, key, 0.0f);
    // The MPE route keeps its notes by channel inside the processor, which can only end them all:
    // a host sends these messages on every channel at once anyway.
    if (mpeProcssingEnabled && context->mpeProcessor != nullptr) context->mpeProcessor->reset();
}

void MPEHandler::plainNoteOn(uint32 channel, uint32 key, float velocity) {
    uint32& sounding = pitchToParamIDMap[channel][key];
    // A key struck again while sounding: end the old note with the new velocity first.
    if (sounding != 0) {
        Event event = blankEvent(Event::noteOffEvent, currentSampleOffset);
        event.noteOff.channel = static_cast<int16>(channel);
        event.noteOff.pitch = static_cast<int16>(key);
        event.noteOff.velocity = velocity;
        event.noteOff.noteId = static_cast<int32>(sounding);
        addEvent(event);
    }
    int32 noteId = 0;
    if (!generateNewNoteID(noteId)) return;
    sounding = static_cast<uint32>(noteId);
    Event event = blankEvent(Event::noteOnEvent, currentSampleOffset);
    event.noteOn.channel = static_cast<int16>(channel);
    event.noteOn.pitch = static_cast<int16>(key);
    event.noteOn.velocity = velocity;
    event.noteOn.noteId = noteId;
    addEvent(event);
}

void MPEHandler::controllerAssignment(uint32 channel, int16 controller, double value) {
    if (context->midiMapping == nullptr) return;
    ParameterId id = 0;
    ResultCode assigned = resultFalse;
    if (!tryCallPlugin(
            [&] {
                return context->midiMapping->getControllerAssignment(0, static_cast<int16>(channel), controller, id);
            },
            assigned)) {
        if (context->renderFailures) context->renderFailures->count(RenderFailures::midiMapping);
        return;
    }
    if (assigned != resultOk) return;
    editParameter(id, value);
}

void MPEHandler::programChange(uint32 channel, uint32 program) {
    const ParameterId id = context->programChangeParameters[channel];
    if (id == noParameterId) return;
    const uint32 steps = context->programChangeParameterStepCount[channel];
    // A negative step count from the plug-in (stored unsigned) describes no list of programs.
    if (steps > static_cast<uint32>(std::numeric_limits<int32>::max())) return;
    // Step count 0: a continuous parameter, spread over the 128 program numbers.
    const double value = steps == 0 ? program / 127.0 : std::min(static_cast<double>(program) / steps, 1.0);
    editParameter(id, value);
}

void MPEHandler::editParameter(ParameterId id, double value) {
    // Sent as an edit without begin and end: the wrapper treats it as a change of that parameter.
    if (context->editPerformer != nullptr) context->editPerformer->performEdit(id, value);
    if (context->outputParamChanges == nullptr) return;
    int32 queueIndex = 0;
    IParamValueQueue* queue = context->outputParamChanges->addParameterData(id, queueIndex);
    if (queue == nullptr) return;
    int32 pointIndex = 0;
    queue->addPoint(currentSampleOffset, value, pointIndex);
}

void MPEHandler::addEvent(Event& event) {
    // A full list refuses the event; nothing more can be done on the render thread.
    if (context != nullptr && context->inputEvents != nullptr) context->inputEvents->addEvent(event);
}

} // namespace Orvanne::Mox
