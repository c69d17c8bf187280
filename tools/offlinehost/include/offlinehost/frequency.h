// Frequency of a steady tone in rendered audio.
//
// The estimate counts whole periods between the first and the last rising zero crossing, each
// crossing placed between its two samples by linear interpolation, so it is exact to a small
// fraction of a hertz over a few hundred periods (440 Hz over 0.5 s: well under 0.01 Hz). The
// signal's mean is taken off first, and a crossing counts only after the signal has fallen below
// a fraction of its peak since the last one, so a little noise or a few harmonics do not add
// crossings.
#pragma once

#include <cstddef>
#include <optional>

namespace Orvanne::Mox {

// The tone's frequency in hertz; nothing when the samples hold fewer than two rising crossings
// (silence, DC, less than a period) or sampleRate is not above 0. Never allocates. [any-thread]
std::optional<double> estimateFrequency(const float* samples, std::size_t count, double sampleRate);

} // namespace Orvanne::Mox
