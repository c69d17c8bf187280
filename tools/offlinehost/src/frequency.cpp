#include "offlinehost/frequency.h"

#include <cmath>

namespace Orvanne::Mox {
namespace {

// How far below the mean, as a fraction of the largest excursion, the signal must fall before the
// next rising crossing counts.
constexpr double rearmFraction = 0.3;

} // namespace

std::optional<double> estimateFrequency(const float* samples, std::size_t count, double sampleRate) {
    if (!samples || count < 2 || !(sampleRate > 0) || !std::isfinite(sampleRate)) return std::nullopt;

    double mean = 0;
    for (std::size_t i = 0; i < count; ++i) mean += samples[i];
    mean /= static_cast<double>(count);
    double excursion = 0;
    for (std::size_t i = 0; i < count; ++i) excursion = std::max(excursion, std::abs(samples[i] - mean));
    if (!(excursion > 0) || !std::isfinite(excursion)) return std::nullopt;
    const double rearmLevel = -rearmFraction * excursion;

    double first = 0;
    double last = 0;
    std::size_t crossings = 0;
    bool armed = false; // the signal went low enough since the last crossing
    for (std::size_t i = 1; i < count; ++i) {
        const double before = samples[i - 1] - mean;
        const double now = samples[i] - mean;
        if (before <= rearmLevel || now <= rearmLevel) armed = true;
        if (armed && before < 0 && now >= 0) {
            // Where the line between the two samples meets zero.
            const double at = static_cast<double>(i - 1) + before / (before - now);
            if (crossings == 0) first = at;
            last = at;
            ++crossings;
            armed = false;
        }
    }
    if (crossings < 2 || !(last > first)) return std::nullopt;
    return static_cast<double>(crossings - 1) * sampleRate / (last - first);
}

} // namespace Orvanne::Mox
