// MIDI packet lists, with the platform's layout.
//
//     MIDIPacketList   numPackets (unsigned 32-bit), then numPackets packets
//     MIDIPacket       timeStamp (64-bit host time), length (16-bit byte count), length bytes
//
// Packets have variable length: the next packet follows the last byte of the one before
// directly (MIDIPacketNext), so a packet may start at any byte. The records are therefore
// byte-packed: a field at any address is read with defined behaviour, and the offsets are the
// platform's. `data` is declared with the platform's 256 bytes, but a packet holds `length`
// bytes, up to 65535 (a long system-exclusive message): reach them through a pointer
// (`packet->data + i`), never by indexing the array past 255. Read the other fields by value:
// a reference or pointer to `timeStamp` or `length` may be misaligned.
//
// A list handed to a read procedure is well formed. A list from elsewhere (a caller, a file) is
// walked only within its byte size: MIDIPacketListByteSize says whether and where it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

using MIDITimeStamp = std::uint64_t; // host time in nanoseconds of the steady clock; 0 is "now"
using Byte = std::uint8_t;

#pragma pack(push, 1)
struct MIDIPacket {
    MIDITimeStamp timeStamp;
    std::uint16_t length;
    Byte data[256];
};

struct MIDIPacketList {
    std::uint32_t numPackets;
    MIDIPacket packet[1];
};
#pragma pack(pop)

static_assert(alignof(MIDIPacket) == 1 && alignof(MIDIPacketList) == 1);
static_assert(offsetof(MIDIPacket, timeStamp) == 0);
static_assert(offsetof(MIDIPacket, length) == 8);
static_assert(offsetof(MIDIPacket, data) == 10);
static_assert(offsetof(MIDIPacketList, numPackets) == 0);
static_assert(offsetof(MIDIPacketList, packet) == 4);

// Bytes before a packet's data, and before a list's first packet.
inline constexpr std::size_t kMIDIPacketHeaderSize = offsetof(MIDIPacket, data);
inline constexpr std::size_t kMIDIPacketListHeaderSize = offsetof(MIDIPacketList, packet);
// The most bytes one packet holds.
inline constexpr std::size_t kMIDIPacketMaxLength = 65535;

// [any-thread] The packet after packet: right behind its last byte.
inline const MIDIPacket* MIDIPacketNext(const MIDIPacket* packet) {
    return reinterpret_cast<const MIDIPacket*>(reinterpret_cast<const Byte*>(packet) + kMIDIPacketHeaderSize +
                                               packet->length);
}
inline MIDIPacket* MIDIPacketNext(MIDIPacket* packet) {
    return reinterpret_cast<MIDIPacket*>(reinterpret_cast<Byte*>(packet) + kMIDIPacketHeaderSize + packet->length);
}

// [any-thread] Empties list and answers where its first packet goes (for MIDIPacketListAdd).
MIDIPacket* MIDIPacketListInit(MIDIPacketList* list);

// [any-thread] Appends a packet of nData bytes at time to list, whose storage is listSize bytes;
// curPacket is what MIDIPacketListInit or the previous Add answered. Answers the new packet, or
// null (the list unchanged) when it does not fit, nData is above kMIDIPacketMaxLength or an
// argument is null. Every call makes a packet of its own: packets are never merged.
MIDIPacket* MIDIPacketListAdd(MIDIPacketList* list, std::size_t listSize, MIDIPacket* curPacket, MIDITimeStamp time,
                              std::size_t nData, const Byte* data);

// [any-thread] The bytes that list's numPackets packets take, header included, when they all lie
// within its first byteSize bytes; 0 when they do not (or list is null, or byteSize cannot hold
// the count). Reads nothing at or beyond byteSize.
std::size_t MIDIPacketListByteSize(const MIDIPacketList* list, std::size_t byteSize);

// A packet list in storage of its own that grows as packets are added. [any-thread, one thread
// at a time]
class MIDIPacketListBuffer {
public:
    MIDIPacketListBuffer();

    // Appends a packet; false when nData is above kMIDIPacketMaxLength (nothing added).
    bool add(MIDITimeStamp time, std::size_t nData, const Byte* data);
    // Empties the list; keeps the storage.
    void clear();

    const MIDIPacketList* list() const { return reinterpret_cast<const MIDIPacketList*>(bytes.data()); }
    std::uint32_t numPackets() const { return list()->numPackets; }
    // The bytes the list takes.
    std::size_t byteSize() const { return bytes.size(); }

private:
    std::vector<Byte> bytes;
};

} // namespace platform
