// Fixed-width types shared by every interface of the component model.
#pragma once

#include <cstdint>

namespace Orvanne {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;

// Booleans cross the binary boundary as one byte, never as the compiler's bool.
using TBool = uint8;

// An interface or class identifier: 16 bytes, always passed as a pointer to its first byte.
using TUID = uint8[16];

// A zero-terminated UTF-16 text in a caller's fixed buffer of 128 units.
using String128 = char16_t[128];

// A result of every interface operation; see resultcode.h.
using ResultCode = int32;

} // namespace Orvanne
