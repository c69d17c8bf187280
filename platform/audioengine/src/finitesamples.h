// Samples that are not finite numbers (NaN, infinities) replaced with silence. A damaged float file
// or a misbehaving audio unit can hand them on; played, one of them is a full-scale click, and a
// filter that takes one in may give nothing else from then on.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace platform {

// Replaces every NaN and infinity among count samples with 0; answers how many there were. Reads
// the exponent bits instead of asking the floating-point unit, so that it holds whatever the
// compiler is told to assume about finite maths. [any-thread] Never allocates, locks or waits.
inline std::size_t silenceNonFinite(float* samples, std::size_t count) {
    constexpr std::uint32_t exponent = 0x7f800000u; // all ones: an infinity or a NaN
    std::size_t replaced = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const bool bad = (std::bit_cast<std::uint32_t>(samples[i]) & exponent) == exponent;
        replaced += bad ? 1 : 0;
        samples[i] = bad ? 0.0f : samples[i];
    }
    return replaced;
}

} // namespace platform
