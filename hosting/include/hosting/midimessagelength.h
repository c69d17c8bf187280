// The length of a MIDI message by its status byte, as the MPE processor walks a buffer (no running
// status). Shared by the processor and by whoever checks a buffer before handing it over, so the
// two always agree. constexpr, no state: usable on the render thread. [any-thread]
#pragma once

#include <cstddef>
#include <cstdint>

namespace Orvanne::Mox::MPE {

inline constexpr std::uint8_t sysexStart = 0xF0;
inline constexpr std::uint8_t sysexEnd = 0xF7;

// Bytes of the message that starts with status (0x80..0xFF, not sysexStart): program change and
// channel pressure 2, other channel messages 3, every other system message 1.
constexpr std::size_t messageLength(std::uint8_t status) {
    switch (status >> 4) {
    case 0xC:
    case 0xD: return 2;
    case 0xF: return 1;
    default: return 3;
    }
}

} // namespace Orvanne::Mox::MPE
