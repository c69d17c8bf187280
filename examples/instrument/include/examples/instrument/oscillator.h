// Oscillator: one waveform that morphs from a sine (0) to a band-limited sawtooth (1). The phase
// advances in double precision, so a tone keeps its exact frequency over any length.
//
// Both shapes rise through zero at the start of each period, so every mix of them crosses zero
// upwards once per period.
#pragma once

#include "orvanne/types.h"

namespace Orvanne::Examples::Instrument {

// The frequency of a MIDI note number with a fraction (semitones): note 69 is exactly 440 Hz.
// [any-thread]
double noteFrequency(double note);

// [render-thread] Never allocates.
class Oscillator {
public:
    // Frequency in hertz at a sample rate; kept below a little under half the sample rate.
    void setFrequency(double hertz, double sampleRate);
    // Back to the start of a period.
    void reset() { phase = 0; }

    // The next sample, -1..1; morph 0..1 (clamped) blends sine into sawtooth.
    float next(double morph);

    // Phase advance per sample, in periods.
    double increment() const { return phaseIncrement; }

private:
    double phase = 0; // 0..1
    double phaseIncrement = 0;
};

} // namespace Orvanne::Examples::Instrument
