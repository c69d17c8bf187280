#include "platform/alsamidieventdecoder.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {
// Controller events with 14-bit values and parameter numbers decode to up to four messages.
constexpr std::size_t smallestBuffer = 12;
// Longer system-exclusive events are dropped rather than grown into.
constexpr std::size_t largestSysEx = std::size_t(1) << 24;
} // namespace

ALSAMIDIEventDecoder::ALSAMIDIEventDecoder(std::size_t bufferSize) : buffer(std::max(bufferSize, smallestBuffer)) {
    // The size given to ALSA is that of its encoder; decoding writes into our buffer.
    if (snd_midi_event_new(smallestBuffer, &decoder) < 0) {
        decoder = nullptr;
        return;
    }
    snd_midi_event_no_status(decoder, 1);
}

ALSAMIDIEventDecoder::~ALSAMIDIEventDecoder() {
    if (decoder) snd_midi_event_free(decoder);
}

std::span<const Byte> ALSAMIDIEventDecoder::decode(const snd_seq_event& event) {
    if (!decoder) return {};
    long length = snd_midi_event_decode(decoder, buffer.data(), static_cast<long>(buffer.size()), &event);
    const bool variableLength = (event.flags & SND_SEQ_EVENT_LENGTH_MASK) == SND_SEQ_EVENT_LENGTH_VARIABLE;
    if (length == -ENOMEM && event.type == SND_SEQ_EVENT_SYSEX && variableLength &&
        event.data.ext.len > buffer.size() && event.data.ext.len <= largestSysEx) {
        buffer.resize(event.data.ext.len);
        length = snd_midi_event_decode(decoder, buffer.data(), static_cast<long>(buffer.size()), &event);
    }
    if (length <= 0) return {};
    return {buffer.data(), static_cast<std::size_t>(length)};
}

} // namespace platform
