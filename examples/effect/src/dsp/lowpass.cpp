/*
 * Turns a cutoff frequency into second-order low-pass coefficients divided by a0. The filter
 * memory is reset separately, so retuning leaves the running signal alone.
 */
#include "examples/effect/dsp/lowpass.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Orvanne::Examples::Effect {

void StereoLowPass::setCutoff(double cutoffHz, double sampleRate) {
    if (!(sampleRate > 0)) return;
    // Stays below half the sample rate: at 48000 Hz, a cutoff of 30000 becomes 21600.
    const double cutoff = std::clamp(cutoffHz, 1.0, 0.45 * sampleRate);
    const double q = std::numbers::sqrt2 / 2; // Butterworth: flat pass band, no peak
    const double w0 = 2 * std::numbers::pi * cutoff / sampleRate;
    const double cosW = std::cos(w0);
    const double alpha = std::sin(w0) / (2 * q);
    const double a0 = 1 + alpha;
    b0 = (1 - cosW) / 2 / a0;
    b1 = (1 - cosW) / a0;
    b2 = b0;
    a1 = -2 * cosW / a0;
    a2 = (1 - alpha) / a0;
}

void StereoLowPass::clear() {
    for (State& s : state) s = State{};
}

} // namespace Orvanne::Examples::Effect
