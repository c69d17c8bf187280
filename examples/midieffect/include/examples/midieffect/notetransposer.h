// NoteTransposer: what the MIDI effect makes of each event it receives. A note starts at its key
// plus the transposition of the moment and ends at the pitch it started at, whatever the
// transposition has become since; its pressure follows it there.
//
//   event                  becomes
//   note on                a note on at key + semitones; none when that lies outside 0..127. A
//                          key of the channel that still sounds first gets its note off (at the
//                          pitch it sounds), so that no transposed note is left hanging
//   note off               a note off at the pitch the key's note started at; none when the key
//                          does not sound
//   poly pressure          the same, at that pitch
//   anything else          itself, unchanged
// A note event of a channel outside 0..15 or a key outside 0..127 becomes nothing.
//
// [render-thread, or while not processing] Never allocates, locks or throws.
#pragma once

#include "orvanne/mox/events.h"

#include <array>

namespace Orvanne::Examples::MidiEffect {

class NoteTransposer {
public:
    // At most this many events come out of one.
    static constexpr int32 maxOutputs = 2;

    NoteTransposer() { reset(); }

    // The transposition of notes that start from now on.
    void setSemitones(int32 semitones) { shift = semitones; }
    int32 semitones() const { return shift; }

    // Writes what event becomes into out (see the top of this file) and answers how many: 0 to
    // maxOutputs.
    int32 process(const Mox::Event& event, Mox::Event (&out)[maxOutputs]);

    // Forgets every sounding note (processing stopped: no note off will follow).
    void reset();
    // The pitch a key of a channel sounds at; -1 when it does not sound.
    int32 soundingPitch(int32 channel, int32 key) const;

private:
    static constexpr int8 silent = -1;
    int32 shift = 0;
    std::array<std::array<int8, 128>, 16> sounding{};
};

} // namespace Orvanne::Examples::MidiEffect
