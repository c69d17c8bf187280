// MIDI event lists: Universal MIDI Packets, with the platform's layout.
//
//     MIDIEventList    protocol (MIDIProtocolID), numPackets, then numPackets packets
//     MIDIEventPacket  timeStamp (64-bit host time), wordCount, wordCount 32-bit words
//
// These are the MIDI framework's records. They live with the audio-unit framework because a
// render event of type 10 (aurenderevent.h) embeds one: render-side code reads them without
// linking the MIDI services (ALSA).
//
// Packets have variable length: the next packet follows the last word of the one before
// directly (MIDIEventPacketNext). `words` is declared with the platform's 64 words, the most a
// packet holds. The records are packed to 4 bytes, as the platform packs them, so a packet's
// 64-bit timeStamp may sit at an address that is a multiple of 4 only: read it by value.
//
// A list from elsewhere (a host's render event) is not trusted: its reader bounds what it reads
// (see AUMIDIEventListMaxBytes in aurenderevent.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The protocol of the messages a list carries: MIDI 1.0 channel voice (message type 0x2) or
// MIDI 2.0 channel voice (0x4), besides utility, system and data messages.
enum MIDIProtocolID : std::int32_t {
    kMIDIProtocol_1_0 = 1,
    kMIDIProtocol_2_0 = 2,
};

// Host time in nanoseconds of the steady clock; 0 is "now" (as platform/midipacketlist.h has it).
using MIDITimeStamp = std::uint64_t;

#pragma pack(push, 4)
struct MIDIEventPacket {
    MIDITimeStamp timeStamp;
    std::uint32_t wordCount; // words used, at most 64
    std::uint32_t words[64];
};

struct MIDIEventList {
    MIDIProtocolID protocol;
    std::uint32_t numPackets;
    MIDIEventPacket packet[1];
};
#pragma pack(pop)

static_assert(alignof(MIDIEventPacket) == 4 && alignof(MIDIEventList) == 4);
static_assert(sizeof(MIDIEventPacket) == 268 && sizeof(MIDIEventList) == 276);
static_assert(offsetof(MIDIEventPacket, wordCount) == 8);
static_assert(offsetof(MIDIEventPacket, words) == 12);
static_assert(offsetof(MIDIEventList, numPackets) == 4);
static_assert(offsetof(MIDIEventList, packet) == 8);

// Bytes before a packet's words, and before a list's first packet; the most words of a packet.
inline constexpr std::size_t kMIDIEventPacketHeaderSize = offsetof(MIDIEventPacket, words);
inline constexpr std::size_t kMIDIEventListHeaderSize = offsetof(MIDIEventList, packet);
inline constexpr std::uint32_t kMIDIEventPacketMaxWords = 64;

// [any-thread] The packet after packet: right behind its last word.
inline const MIDIEventPacket* MIDIEventPacketNext(const MIDIEventPacket* packet) {
    return reinterpret_cast<const MIDIEventPacket*>(&packet->words[packet->wordCount]);
}
inline MIDIEventPacket* MIDIEventPacketNext(MIDIEventPacket* packet) {
    return reinterpret_cast<MIDIEventPacket*>(&packet->words[packet->wordCount]);
}

// [any-thread] Empties list, sets its protocol and answers where its first packet goes (for
// MIDIEventListAdd); null for a null list.
MIDIEventPacket* MIDIEventListInit(MIDIEventList* list, MIDIProtocolID protocol);

// [any-thread] Appends a packet of wordCount words at time to list, whose storage is listSize
// bytes; curPacket is what MIDIEventListInit or the previous Add answered. Answers the new packet,
// or null (the list unchanged) when it does not fit, wordCount is 0 or above 64, or an argument is
// null. Every call makes a packet of its own: packets are never merged.
MIDIEventPacket* MIDIEventListAdd(MIDIEventList* list, std::size_t listSize, MIDIEventPacket* curPacket,
                                  MIDITimeStamp time, std::size_t wordCount, const std::uint32_t* words);

} // namespace platform
