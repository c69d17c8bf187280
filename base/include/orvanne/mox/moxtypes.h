// Value types and constants of the audio plug-in API.
#pragma once

#include "orvanne/types.h"

#include <bit>

namespace Orvanne::Mox {

using ParameterId = uint32;   // a parameter's identifier
using ParamValue = double;    // a normalised value, 0..1
using SpeakerArrangement = uint64; // one set bit per channel

inline constexpr ParameterId noParameterId = 0xFFFFFFFFu;

// Media types of buses.
inline constexpr int32 mediaTypeAudio = 0;
inline constexpr int32 mediaTypeEvent = 1;

// Bus directions.
inline constexpr int32 directionInput = 0;
inline constexpr int32 directionOutput = 1;

// Processing modes.
inline constexpr int32 processModeRealtime = 0;
inline constexpr int32 processModePrefetch = 1;
inline constexpr int32 processModeOffline = 2;

// Sample sizes.
inline constexpr int32 sampleSize32 = 0; // 32-bit float samples
inline constexpr int32 sampleSize64 = 1; // 64-bit float samples

// Speaker arrangements that the wrapper derives from channel counts.
inline constexpr SpeakerArrangement arrangementEmpty = 0;
inline constexpr SpeakerArrangement arrangementMono = 0x80000;   // 1 channel
inline constexpr SpeakerArrangement arrangementStereo = 0x3;     // 2 channels
inline constexpr SpeakerArrangement arrangement51 = 0x3F;        // 6 channels

// Number of channels of an arrangement: one per set bit.
constexpr int32 channelCountOf(SpeakerArrangement arrangement) {
    return std::popcount(arrangement);
}

} // namespace Orvanne::Mox
