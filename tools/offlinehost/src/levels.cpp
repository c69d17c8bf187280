/*
 * Measures the RMS and peak of a run of float samples and converts between linear amplitude and
 * dBFS, where 1.0 is 0 dBFS and silence is minus infinity.
 */
#include "offlinehost/levels.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace Orvanne::Mox {

double ChannelLevels::rmsDBFS() const { return toDBFS(rms); }

double ChannelLevels::peakDBFS() const { return toDBFS(peak); }

ChannelLevels measureLevels(const float* samples, std::size_t count) {
    ChannelLevels levels;
    if (!samples || count == 0) return levels;
    double sumOfSquares = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double sample = samples[i];
        sumOfSquares += sample * sample;
        levels.peak = std::max(levels.peak, std::abs(sample));
    }
    levels.rms = std::sqrt(sumOfSquares / static_cast<double>(count));
    return levels;
}

double toDBFS(double linear) {
    // The negated comparison also catches NaN, along with zero and negative values, none of which
    // may reach log10; 0.5 passes and gives about -6.02.
    if (!(linear > 0)) return -std::numeric_limits<double>::infinity();
    return 20 * std::log10(linear);
}

double fromDBFS(double dBFS) { return std::pow(10.0, dBFS / 20); }

std::string dBFSText(double dBFS, int decimals) {
    if (std::isinf(dBFS) && dBFS < 0) return "-inf dBFS";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f dBFS", decimals, dBFS);
    return text;
}

} // namespace Orvanne::Mox
