// ALSAMIDIEventDecoder: the MIDI bytes of ALSA sequencer events, for the ALSA sequencer system.
// Public so that its decoding is tested on machines where no sequencer opens (ALSA's decoder
// works without one).
//
// Every message comes out complete, with its status byte (ALSA's decoder would otherwise drop
// repeated status bytes: running status). A system-exclusive event longer than the buffer is
// delivered whole: the buffer grows to hold it (up to 16 MiB; a longer one is dropped).
#pragma once

#include "platform/midipacketlist.h"

#include <cstddef>
#include <span>
#include <vector>

struct snd_midi_event;
struct snd_seq_event;

namespace platform {

class ALSAMIDIEventDecoder {
public:
    // bufferSize: the bytes of output the decoder starts with (at least 12, the longest
    // decoding of one controller event). [any-thread]
    explicit ALSAMIDIEventDecoder(std::size_t bufferSize = 256);
    ~ALSAMIDIEventDecoder();
    ALSAMIDIEventDecoder(const ALSAMIDIEventDecoder&) = delete;
    ALSAMIDIEventDecoder& operator=(const ALSAMIDIEventDecoder&) = delete;

    // [midi-thread] The bytes of event, valid until the next call; empty for an event that
    // carries no MIDI (announcements, queue control) or cannot be decoded.
    std::span<const Byte> decode(const snd_seq_event& event);

    // [midi-thread] The output buffer's size now.
    std::size_t bufferSize() const { return buffer.size(); }

private:
    snd_midi_event* decoder = nullptr;
    std::vector<Byte> buffer;
};

} // namespace platform
