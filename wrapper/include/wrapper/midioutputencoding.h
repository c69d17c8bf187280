// MIDI 1.0 messages of a plug-in's output events: what the render path sends to the host's MIDI
// output block (midioutputforwarder.h). Pure functions of one event; nothing is kept.
//
//   event                      message                 from the event's fields
//   note on                    9n kk vv                vv = velocity × 127 rounded, 1..127 (a
//                                                      note on of velocity 0 would end the note)
//   note off                   8n kk vv                vv = velocity × 127 rounded, 0..127
//   poly pressure              An kk vv                vv = pressure × 127 rounded, 0..127
//   controller 0..127          Bn cc vv                vv = value × 127 rounded, 0..127
//   channel pressure (128)     Dn vv                   as above
//   pitch bend (129)           En ll mm                value × 16383 rounded, 0..16383, low 7
//                                                      bits first
//   program change (130)       Cn pp                   pp = value × 127 rounded, 0..127
//   data, system exclusive     F0 ... F7               the bytes, framed by F0 and F7 where they
//                                                      lack them
//
// n is the channel clamped to 0..15; kk the pitch, which must be 0..127. No message for: a pitch
// or controller number out of range, a value that is not a number (except a note off's velocity,
// which then is 0: a note must be able to end), note expression, data of another type, unknown
// kinds, system-exclusive data that is null, empty, longer than maxSysExBytes once framed, or
// holds a status byte (0x80 and up) between its framing bytes.
#pragma once

#include "orvanne/mox/events.h"

#include <array>

namespace Orvanne::Mox {

// The longest system-exclusive message sent to a host, F0 and F7 included.
inline constexpr uint32 maxSysExBytes = 65536;

// One message of at most three bytes; length 0 for none.
struct MIDIShortMessage {
    std::array<uint8, 3> bytes{};
    uint8 length = 0;
};

// The message of a note, pressure or controller event (see the table); none for any other kind.
// [any-thread] Never allocates.
MIDIShortMessage shortMessageOf(const Event& event);

// The system-exclusive message of a data event, framed, written to out (capacity bytes); its
// length, or 0 for none (see the table; also when it does not fit capacity). The event's size
// bytes at bytes are read: the plug-in vouches for them. [any-thread] Never allocates.
uint32 sysExMessageOf(const DataEvent& data, uint8* out, uint32 capacity);

} // namespace Orvanne::Mox
