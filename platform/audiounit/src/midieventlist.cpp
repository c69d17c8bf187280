/*
 * Builds a list of variable-length MIDI event packets inside memory the caller provides.
 * MIDIEventListInit empties the list and returns the first position; each MIDIEventListAdd returns
 * the packet it wrote, which the caller passes back as curPacket for the next. A null result
 * leaves the list unchanged.
 */
#include "platform/midieventlist.h"

#include <cstring>

namespace platform {

MIDIEventPacket* MIDIEventListInit(MIDIEventList* list, MIDIProtocolID protocol) {
    if (!list) return nullptr;
    list->protocol = protocol;
    list->numPackets = 0;
    return &list->packet[0];
}

MIDIEventPacket* MIDIEventListAdd(MIDIEventList* list, std::size_t listSize, MIDIEventPacket* curPacket,
                                  MIDITimeStamp time, std::size_t wordCount, const std::uint32_t* words) {
    if (!list || !curPacket || !words || wordCount == 0 || wordCount > kMIDIEventPacketMaxWords) return nullptr;
    auto* const start = reinterpret_cast<std::uint8_t*>(list);
    const auto* at = reinterpret_cast<const std::uint8_t*>(curPacket);
    // Offsets within the list, so that nothing outside its listSize bytes is read or written.
    if (at < start + kMIDIEventListHeaderSize || at > start + listSize) return nullptr;
    std::size_t offset = static_cast<std::size_t>(at - start);
    // In an empty list curPacket is where to write; otherwise it is the last packet, and the new
    // one goes right after its words.
    if (list->numPackets > 0) {
        // The header must lie within the list before its wordCount can be read.
        if (listSize - offset < kMIDIEventPacketHeaderSize) return nullptr;
        const std::uint32_t used = curPacket->wordCount;
        if (used > kMIDIEventPacketMaxWords) return nullptr;
        offset += kMIDIEventPacketHeaderSize + used * sizeof(std::uint32_t);
        if (offset > listSize) return nullptr;
    }
    // The offset is at most listSize here, so the subtraction cannot wrap around.
    if (listSize - offset < kMIDIEventPacketHeaderSize + wordCount * sizeof(std::uint32_t)) return nullptr;
    auto* packet = reinterpret_cast<MIDIEventPacket*>(start + offset);
    packet->timeStamp = time;
    packet->wordCount = static_cast<std::uint32_t>(wordCount);
    std::memcpy(start + offset + kMIDIEventPacketHeaderSize, words, wordCount * sizeof(std::uint32_t));
    ++list->numPackets;
    return packet;
}

} // namespace platform
