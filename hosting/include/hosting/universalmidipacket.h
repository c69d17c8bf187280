// Universal MIDI Packets: a message's size and the fields of its first word, as whoever walks a
// packet's words reads them. The one table of message sizes. constexpr, no state: usable on the
// render thread. [any-thread]
//
//   first word   bits 31-28 message type, 27-24 group; channel voice: 23-20 status, 19-16 channel
#pragma once

#include <cstddef>
#include <cstdint>

namespace Orvanne::Mox::UMP {

// Message types this project reads; every other one is passed by its size.
inline constexpr std::uint32_t midi1ChannelVoice = 0x2;
inline constexpr std::uint32_t midi2ChannelVoice = 0x4;

constexpr std::uint32_t messageType(std::uint32_t word) { return word >> 28; }
constexpr std::uint32_t group(std::uint32_t word) { return (word >> 24) & 0xFu; }
constexpr std::uint32_t status(std::uint32_t word) { return (word >> 20) & 0xFu; }
constexpr std::uint32_t channel(std::uint32_t word) { return (word >> 16) & 0xFu; }

// Words of the message whose first word is word, by its message type: utility, system,
// MIDI 1.0 channel voice and the reserved 0x6, 0x7 take 1; data (7-bit system exclusive),
// MIDI 2.0 channel voice and 0x8 to 0xA take 2; 0xB and 0xC take 3; data (8-bit), 0xD and the
// stream messages (0xF) take 4.
constexpr std::size_t messageWords(std::uint32_t word) {
    switch (messageType(word)) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x6:
    case 0x7: return 1;
    case 0x3:
    case 0x4:
    case 0x8:
    case 0x9:
    case 0xA: return 2;
    case 0xB:
    case 0xC: return 3;
    default: return 4; // 0x5, 0xD, 0xE, 0xF
    }
}

} // namespace Orvanne::Mox::UMP
