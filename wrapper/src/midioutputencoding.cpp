/*
 * Turns a plug-in's output events into MIDI 1.0 bytes. shortMessageOf covers notes, poly pressure
 * and controllers and returns the message by value, while sysExMessageOf writes a data event into
 * the caller's buffer. Both report an event that has no valid MIDI form with length 0, which the
 * forwarder skips.
 */
#include "wrapper/midioutputencoding.h"

#include "orvanne/mox/midimapping.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Orvanne::Mox {
namespace {

constexpr uint8 noteOffStatus = 0x80;
constexpr uint8 noteOnStatus = 0x90;
constexpr uint8 polyPressureStatus = 0xA0;
constexpr uint8 controlChangeStatus = 0xB0;
constexpr uint8 programChangeStatus = 0xC0;
constexpr uint8 channelPressureStatus = 0xD0;
constexpr uint8 pitchBendStatus = 0xE0;
constexpr uint8 sysExStart = 0xF0;
constexpr uint8 sysExEnd = 0xF7;

// An out-of-range channel is clamped, so it cannot spill into the status bits: 0x90 on channel 20
// gives 0x9F.
uint8 statusOn(uint8 status, int16 channel) {
    return static_cast<uint8>(status | std::clamp<int16>(channel, 0, 15));
}

// A 0..1 value as a whole number 0..top, rounded; the caller has ruled out not-a-number.
uint32 scaled(double value, uint32 top) {
    // Rounds to nearest: 0.5 with top 127 is 63.5 and gives 64.
    return static_cast<uint32>(std::lround(std::clamp(value, 0.0, 1.0) * top));
}

bool validKey(int16 pitch) { return pitch >= 0 && pitch <= 127; }

// The third byte is only padding; length 2 keeps it out of the message.
MIDIShortMessage message(uint8 status, uint32 first) {
    return {{status, static_cast<uint8>(first), 0}, 2};
}

MIDIShortMessage message(uint8 status, uint32 first, uint32 second) {
    return {{status, static_cast<uint8>(first), static_cast<uint8>(second)}, 3};
}

MIDIShortMessage controllerMessage(const ControllerEvent& controller) {
    // Clamping lets not-a-number through, and lround has no defined result for it.
    if (std::isnan(controller.value)) return {};
    const int16 number = controller.controller;
    if (number >= 0 && number <= 127)
        return message(statusOn(controlChangeStatus, controller.channel), static_cast<uint32>(number),
                       scaled(controller.value, 127));
    switch (number) {
    case controllerChannelPressure:
        return message(statusOn(channelPressureStatus, controller.channel), scaled(controller.value, 127));
    case controllerPitchBend: {
        // Pitch bend has 14 bits, sent low seven first: 0.5 gives 8192, so the data bytes are 0
        // and 64, the centre position.
        const uint32 bend = scaled(controller.value, 16383);
        return message(statusOn(pitchBendStatus, controller.channel), bend & 0x7F, bend >> 7);
    }
    case controllerProgramChange:
        return message(statusOn(programChangeStatus, controller.channel), scaled(controller.value, 127));
    default: return {};
    }
}

} // namespace

MIDIShortMessage shortMessageOf(const Event& event) {
    switch (event.type) {
    case Event::noteOnEvent: {
        const NoteOnEvent& note = event.noteOn;
        if (!validKey(note.pitch) || std::isnan(note.velocity)) return {};
        // In MIDI a note-on with velocity 0 means note-off, so a very soft note is raised to 1.
        return message(statusOn(noteOnStatus, note.channel), static_cast<uint32>(note.pitch),
                       std::max<uint32>(scaled(note.velocity, 127), 1));
    }
    case Event::noteOffEvent: {
        const NoteOffEvent& note = event.noteOff;
        if (!validKey(note.pitch)) return {};
        // Unlike a note-on, a note-off with an unusable velocity is still sent, with velocity 0,
        // so that the note does not hang.
        const uint32 velocity = std::isnan(note.velocity) ? 0 : scaled(note.velocity, 127);
        return message(statusOn(noteOffStatus, note.channel), static_cast<uint32>(note.pitch), velocity);
    }
    case Event::polyPressureEvent: {
        const PolyPressureEvent& pressure = event.polyPressure;
        if (!validKey(pressure.pitch) || std::isnan(pressure.pressure)) return {};
        return message(statusOn(polyPressureStatus, pressure.channel), static_cast<uint32>(pressure.pitch),
                       scaled(pressure.pressure, 127));
    }
    case Event::controllerEvent: return controllerMessage(event.controller);
    default: return {};
    }
}

// Returns the full length including both framing bytes, or 0 with the buffer untouched, as every
// check comes before the first write.
uint32 sysExMessageOf(const DataEvent& data, uint8* out, uint32 capacity) {
    if (data.type != dataTypeMidiSysEx || !data.bytes || data.size == 0 || !out) return 0;
    // The body is what lies between the framing bytes the data already has.
    const uint8* body = data.bytes;
    uint32 bodySize = data.size;
    if (body[0] == sysExStart) {
        ++body;
        --bodySize;
    }
    // Data of a lone start byte leaves an empty body here, which has no last byte to look at.
    if (bodySize > 0 && body[bodySize - 1] == sysExEnd) --bodySize;
    // Widened first: in 32 bits a size near the maximum would wrap to a small length and pass the
    // capacity check.
    const uint64 length = uint64{bodySize} + 2;
    if (length > std::min(capacity, maxSysExBytes)) return 0;
    // Only data bytes may stand between the frame bytes; a status byte there would break off the
    // message, so the whole event is refused.
    if (std::any_of(body, body + bodySize, [](uint8 byte) { return byte >= 0x80; })) return 0;
    out[0] = sysExStart;
    if (bodySize > 0) std::memcpy(out + 1, body, bodySize);
    out[bodySize + 1] = sysExEnd;
    return static_cast<uint32>(length);
}

} // namespace Orvanne::Mox
