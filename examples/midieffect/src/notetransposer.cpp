/*
 * Maps each incoming event to zero, one or two outgoing ones, using a table that remembers the
 * pitch every key of every channel was started at. A note on writes the table, while note offs and
 * poly pressure look their pitch up there instead of adding the current shift. A shift changed
 * between two events therefore cannot separate a note from its note off.
 */
#include "examples/midieffect/notetransposer.h"

namespace Orvanne::Examples::MidiEffect {
namespace {

using Mox::Event;

bool validNote(int32 channel, int32 key) { return channel >= 0 && channel < 16 && key >= 0 && key < 128; }

} // namespace

void NoteTransposer::reset() {
    // Value-initialised entries would be 0, which is a real pitch, so the table has to be filled
    // with silent before its first use.
    for (auto& channel : sounding) channel.fill(silent);
}

int32 NoteTransposer::soundingPitch(int32 channel, int32 key) const {
    return validNote(channel, key) ? sounding[static_cast<std::size_t>(channel)][static_cast<std::size_t>(key)] : -1;
}

int32 NoteTransposer::process(const Event& event, Event (&out)[maxOutputs]) {
    switch (event.type) {
    case Event::noteOnEvent: {
        const int32 channel = event.noteOn.channel;
        const int32 key = event.noteOn.pitch;
        if (!validNote(channel, key)) return 0;
        int8& pitch = sounding[static_cast<std::size_t>(channel)][static_cast<std::size_t>(key)];
        int32 count = 0;
        if (pitch != silent) {
            // The key sounds already: end that note where it sounds.
            Event off{};
            off.busIndex = event.busIndex;
            off.sampleOffset = event.sampleOffset;
            off.type = Event::noteOffEvent;
            off.noteOff.channel = event.noteOn.channel;
            off.noteOff.pitch = pitch;
            // The ending note's own identifier is not kept in the table, so the note off carries
            // -1 and is matched by channel and pitch.
            off.noteOff.noteId = -1;
            out[count++] = off;
            pitch = silent;
        }
        // Key 60 with shift 7 starts at 67 and the table keeps 67; if the shift is 0 when key 60
        // is released, the note off still goes to 67.
        const int32 target = key + shift;
        // Key 120 with shift 12 would be 132: nothing starts and the entry stays silent, so the
        // later note off gives nothing either. The count is still 1 if an earlier note was ended
        // above.
        if (target < 0 || target > 127) return count;
        pitch = static_cast<int8>(target);
        out[count] = event;
        out[count].noteOn.pitch = static_cast<int16>(target);
        return count + 1;
    }
    case Event::noteOffEvent:
    case Event::polyPressureEvent: {
        // Both payloads start with channel and pitch.
        const bool off = event.type == Event::noteOffEvent;
        const int32 channel = off ? event.noteOff.channel : event.polyPressure.channel;
        const int32 key = off ? event.noteOff.pitch : event.polyPressure.pitch;
        if (!validNote(channel, key)) return 0;
        int8& pitch = sounding[static_cast<std::size_t>(channel)][static_cast<std::size_t>(key)];
        if (pitch == silent) return 0;
        out[0] = event;
        if (off) {
            out[0].noteOff.pitch = pitch;
            pitch = silent;
        } else {
            out[0].polyPressure.pitch = pitch;
        }
        return 1;
    }
    default: out[0] = event; return 1;
    }
}

} // namespace Orvanne::Examples::MidiEffect
