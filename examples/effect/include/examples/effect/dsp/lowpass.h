// StereoLowPass: a 12 dB/octave low-pass (two-pole, Butterworth Q) for two channels, in transposed
// direct form II with double-precision memory. A sample that is not a finite number does not
// poison the memory. [render-thread] Never allocates or locks.
#pragma once

#include <cmath>

namespace Orvanne::Examples::Effect {

class StereoLowPass {
public:
    static constexpr int channels = 2;

    // New coefficients for a cutoff in Hz at sampleRate; the cutoff is held below 0.45 of the
    // sample rate (and at or above 1 Hz), so the filter stays stable at any rate. The signal
    // memory is kept, so a moving cutoff does not click.
    void setCutoff(double cutoffHz, double sampleRate);
    // Clears the signal memory.
    void clear();
    // One sample of one channel (0 or 1).
    double process(int channel, double input) {
        State& s = state[channel];
        const double output = b0 * input + s.z1;
        s.z1 = b1 * input - a1 * output + s.z2;
        s.z2 = b2 * input - a2 * output;
        // A NaN or an infinity in (a damaged file, a plug-in before this one) would stay in the
        // memory for good and silence the channel; the memory starts afresh instead, so only the
        // bad sample itself comes out bad.
        if (!std::isfinite(s.z1) || !std::isfinite(s.z2)) s = State{};
        // A tail decaying towards zero would reach subnormal numbers, which cost many times a
        // normal sample on this hardware; far below any audible level the memory is zero instead.
        if (std::abs(s.z1) < tiny) s.z1 = 0;
        if (std::abs(s.z2) < tiny) s.z2 = 0;
        return output;
    }

private:
    static constexpr double tiny = 1e-30; // about -600 dBFS

    struct State {
        double z1 = 0;
        double z2 = 0;
    };
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    State state[channels];
};

} // namespace Orvanne::Examples::Effect
