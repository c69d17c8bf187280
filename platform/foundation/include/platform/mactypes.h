// The platform's basic scalar types shared by every framework: status codes and counts.
#pragma once

#include <cstdint>

namespace platform {

// A status: noErr (0) for success, a negative code of the framework that answered otherwise.
using OSStatus = std::int32_t;
// A number of items (sources, packets).
using ItemCount = std::uint64_t;

inline constexpr OSStatus noErr = 0;
// An argument is missing or malformed.
inline constexpr OSStatus paramErr = -50;

} // namespace platform
