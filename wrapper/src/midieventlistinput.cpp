/*
 * Walks a host's MIDI event list and hands its channel voice messages to the MPEHandler in list
 * order. handleMIDIEventList finds each packet inside the record and handlePacket splits its words
 * into messages. The packet and word counts come from the record itself, so both loops check them
 * against the storage before reading.
 */
#include "wrapper/midieventlistinput.h"

#include "hosting/midimessagelength.h"
#include "hosting/universalmidipacket.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace Orvanne::Mox {
namespace {

using platform::MIDIEventPacket;

constexpr std::size_t wordBytes = sizeof(uint32);

// One packet's messages; words lie within the record's storage.
void handlePacket(MPEHandler& handler, MPEHandler::Context& context, const uint32* words, std::size_t count,
                  int32 sampleOffset) {
    std::size_t position = 0;
    while (position < count) {
        const uint32 first = words[position];
        const std::size_t size = UMP::messageWords(first);
        // Cut short by the packet's end: dropped, and nothing follows it.
        if (size > count - position) return;
        switch (UMP::messageType(first)) {
        case UMP::midi1ChannelVoice: {
            // The lower 24 bits hold the status byte and two data bytes: 0x20903C64 gives 90 3C
            // 64.
            const uint8 bytes[3] = {static_cast<uint8>(first >> 16), static_cast<uint8>(first >> 8),
                                    static_cast<uint8>(first)};
            handler.handleMIDIEvent(context, bytes, static_cast<uint16>(MPE::messageLength(bytes[0])), sampleOffset);
            break;
        }
        // The second word is within the packet, since the size check above has passed for this
        // two-word message.
        case UMP::midi2ChannelVoice: handler.handleMIDI2Message(context, first, words[position + 1], sampleOffset); break;
        // Other types are stepped over by their size, so the messages behind them are still read.
        default: break;
        }
        position += size;
    }
}

} // namespace

void handleMIDIEventList(MPEHandler& handler, MPEHandler::Context& context, const platform::AUMIDIEventList& event,
                         double timestampSampleTime) {
    // One offset serves the whole list; the packets' own timestamps are not read.
    const int32 sampleOffset = MPEHandler::sampleOffsetOf(event.eventSampleTime, timestampSampleTime);
    const auto* record = reinterpret_cast<const uint8*>(&event);
    constexpr std::size_t limit = platform::AUMIDIEventListMaxBytes;
    std::size_t at = offsetof(platform::AUMIDIEventList, eventList) + platform::kMIDIEventListHeaderSize;
    for (uint32 p = 0; p < event.eventList.numPackets; ++p) {
        if (limit - at < platform::kMIDIEventPacketHeaderSize) return;
        const auto* packet = reinterpret_cast<const MIDIEventPacket*>(record + at);
        const uint32 declared = packet->wordCount;
        at += platform::kMIDIEventPacketHeaderSize;
        // Whole words only: 10 bytes left hold 2 words.
        const std::size_t held = std::min<std::size_t>(platform::kMIDIEventPacketMaxWords, (limit - at) / wordBytes);
        const std::size_t count = std::min<std::size_t>(declared, held);
        // The words are 4-byte aligned in the record (its packets are packed to 4 bytes).
        handlePacket(handler, context, reinterpret_cast<const uint32*>(record + at), count, sampleOffset);
        // With words missing, the start of the next packet is unknown. The words that did fit have
        // already been handled.
        if (declared > count) return;
        at += count * wordBytes;
    }
}

} // namespace Orvanne::Mox
