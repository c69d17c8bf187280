// Level measurement of rendered audio: RMS and peak of one channel, linear and in dBFS (0 dBFS is a
// full-scale sample of 1.0).
#pragma once

#include <cstddef>
#include <string>

namespace Orvanne::Mox {

struct ChannelLevels {
    double rms = 0;  // root of the mean square, linear
    double peak = 0; // largest absolute sample, linear

    // -infinity for silence. [any-thread]
    double rmsDBFS() const;
    double peakDBFS() const;
};

// The levels of count samples; zeros for none. Never allocates. [any-thread]
ChannelLevels measureLevels(const float* samples, std::size_t count);

// 20 log10(linear); -infinity for 0 (and below). [any-thread]
double toDBFS(double linear);
// The linear amplitude of a dBFS level. [any-thread]
double fromDBFS(double dBFS);
// A dBFS level as reports print it: "-12.00 dBFS" (decimals places), "-inf dBFS" for silence.
// [any-thread]
std::string dBFSText(double dBFS, int decimals = 2);

} // namespace Orvanne::Mox
