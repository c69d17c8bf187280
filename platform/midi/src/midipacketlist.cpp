/*
 * Builds and measures lists of variable-length packets: a list header, then packets end to end,
 * each a header followed by its data. No index is kept, so a packet's place follows from the
 * lengths before it. A list is written either into a caller's buffer, each returned packet being
 * passed to the next add, or into a vector that grows. The size function walks the same layout.
 */
#include "platform/midipacketlist.h"

#include <cstring>

namespace platform {

MIDIPacket* MIDIPacketListInit(MIDIPacketList* list) {
    if (!list) return nullptr;
    list->numPackets = 0;
    return &list->packet[0];
}

MIDIPacket* MIDIPacketListAdd(MIDIPacketList* list, std::size_t listSize, MIDIPacket* curPacket, MIDITimeStamp time,
                              std::size_t nData, const Byte* data) {
    if (!list || !curPacket || (nData > 0 && !data) || nData > kMIDIPacketMaxLength) return nullptr;
    auto* const start = reinterpret_cast<Byte*>(list);
    // Offsets within the list, so that nothing outside its listSize bytes is read or written.
    const auto offsetOf = [&](const MIDIPacket* packet) -> std::size_t {
        const auto* at = reinterpret_cast<const Byte*>(packet);
        // 0 can stand for "outside" because no packet starts before the end of the list header.
        if (at < start + kMIDIPacketListHeaderSize || at > start + listSize) return 0;
        return static_cast<std::size_t>(at - start);
    };
    std::size_t at = offsetOf(curPacket);
    if (at == 0) return nullptr;
    // An empty list takes the new packet at curPacket itself. Otherwise it goes right after
    // curPacket, which must be the last one added, or later packets are overwritten.
    if (list->numPackets > 0) {
        if (listSize - at < kMIDIPacketHeaderSize) return nullptr;
        at += kMIDIPacketHeaderSize + curPacket->length;
        if (at > listSize) return nullptr;
    }
    // at is at most listSize here, so the unsigned subtraction cannot wrap.
    if (listSize - at < kMIDIPacketHeaderSize + nData) return nullptr;
    auto* packet = reinterpret_cast<MIDIPacket*>(start + at);
    packet->timeStamp = time;
    packet->length = static_cast<std::uint16_t>(nData);
    if (nData > 0) std::memcpy(start + at + kMIDIPacketHeaderSize, data, nData);
    ++list->numPackets;
    return packet;
}

// An empty list gives the header size, so 0 always means a refusal.
std::size_t MIDIPacketListByteSize(const MIDIPacketList* list, std::size_t byteSize) {
    if (!list || byteSize < kMIDIPacketListHeaderSize) return 0;
    const auto* bytes = reinterpret_cast<const Byte*>(list);
    std::size_t used = kMIDIPacketListHeaderSize;
    for (std::uint32_t i = 0; i < list->numPackets; ++i) {
        // The header first, then the length it gives: neither is read unless it lies within.
        if (byteSize - used < kMIDIPacketHeaderSize) return 0;
        const auto* packet = reinterpret_cast<const MIDIPacket*>(bytes + used);
        used += kMIDIPacketHeaderSize;
        if (byteSize - used < packet->length) return 0;
        used += packet->length;
    }
    return used;
}

MIDIPacketListBuffer::MIDIPacketListBuffer() : bytes(kMIDIPacketListHeaderSize, 0) {}

bool MIDIPacketListBuffer::add(MIDITimeStamp time, std::size_t nData, const Byte* data) {
    if (nData > kMIDIPacketMaxLength || (nData > 0 && !data)) return false;
    const std::size_t at = bytes.size();
    bytes.resize(at + kMIDIPacketHeaderSize + nData);
    // Taken after the resize, which may move the bytes.
    auto* packet = reinterpret_cast<MIDIPacket*>(bytes.data() + at);
    packet->timeStamp = time;
    packet->length = static_cast<std::uint16_t>(nData);
    if (nData > 0) std::memcpy(bytes.data() + at + kMIDIPacketHeaderSize, data, nData);
    ++reinterpret_cast<MIDIPacketList*>(bytes.data())->numPackets;
    return true;
}

void MIDIPacketListBuffer::clear() {
    bytes.assign(kMIDIPacketListHeaderSize, 0);
}

} // namespace platform
