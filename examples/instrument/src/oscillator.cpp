#include "examples/instrument/oscillator.h"

#include <cmath>
#include <numbers>

namespace Orvanne::Examples::Instrument {
namespace {

// The highest frequency as a fraction of the sample rate: below Nyquist, with room for the
// sawtooth's smoothing.
constexpr double highestIncrement = 0.45;

// The correction of a sawtooth's jump spread over the samples next to it (polynomial band-limited
// step): t is the position in the period, dt the increment.
double jumpCorrection(double t, double dt) {
    if (t < dt) {
        const double x = t / dt;
        return x + x - x * x - 1.0;
    }
    if (t > 1.0 - dt) {
        const double x = (t - 1.0) / dt;
        return x * x + x + x + 1.0;
    }
    return 0.0;
}

} // namespace

double noteFrequency(double note) { return 440.0 * std::exp2((note - 69.0) / 12.0); }

void Oscillator::setFrequency(double hertz, double sampleRate) {
    if (!(sampleRate > 0) || !(hertz > 0)) {
        phaseIncrement = 0;
        return;
    }
    const double increment = hertz / sampleRate;
    phaseIncrement = increment < highestIncrement ? increment : highestIncrement;
}

float Oscillator::next(double morph) {
    const double blend = morph > 0 ? (morph < 1 ? morph : 1.0) : 0.0;
    const double sine = std::sin(2.0 * std::numbers::pi * phase);
    double saw = 0.0;
    if (blend > 0) {
        // Shifted half a period: it rises through zero where the sine does and jumps at 0.5.
        double t = phase + 0.5;
        if (t >= 1.0) t -= 1.0;
        saw = 2.0 * t - 1.0 - jumpCorrection(t, phaseIncrement);
    }
    phase += phaseIncrement;
    if (phase >= 1.0) phase -= 1.0;
    return static_cast<float>((1.0 - blend) * sine + blend * saw);
}

} // namespace Orvanne::Examples::Instrument
