// EffectChain: the effect's signal path for two channels, sample by sample:
//
//     input -> lookahead delay -> low-pass -> gain -> mix with the delayed dry signal -> bypass
//
// Bypass crossfades to the delayed input, so bypassed audio keeps the reported latency. Gain, mix
// and bypass ramp linearly over smoothingSeconds, the cutoff over the same time in octaves; the
// delay jumps (it changes the latency, which is not automated).
#pragma once

#include "examples/effect/dsp/delayline.h"
#include "examples/effect/dsp/lowpass.h"
#include "examples/effect/dsp/smoother.h"
#include "examples/effect/parameters.h"

#include <array>

namespace Orvanne::Examples::Effect {

// What the chain plays, derived from the normalised parameter values.
struct ChainSettings {
    double gain = 1;           // linear factor
    double mix = 1;            // share of the processed signal, 0..1
    double cutoffHz = maxCutoffHz;
    double bypass = 0;         // 0 or 1
    int32 delaySamples = 0;
};

using ParameterValues = std::array<Mox::ParamValue, parameterCount>;

// The settings for normalised values at sampleRate. [any-thread]
ChainSettings chainSettings(const ParameterValues& values, double sampleRate);
// The lookahead in whole samples. [any-thread]
int32 lookaheadSamples(Mox::ParamValue normalized, double sampleRate);

class EffectChain {
public:
    static constexpr double smoothingSeconds = 0.01;
    // Highest sample rate the chain is prepared for.
    static constexpr double maxSampleRate = 1000000.0;

    // Sizes the delay for the longest lookahead at sampleRate. False (nothing changed) for a rate
    // that is not in (0, maxSampleRate] or when memory cannot be had. [main-thread, not while
    // processing]
    bool prepare(double sampleRate);
    double sampleRate() const { return rate; }

    // Clears the signal memory and jumps to settings without ramps. [main-thread or render-thread]
    void reset(const ChainSettings& settings);
    // Ramps towards settings from the next sample on. [render-thread] Never allocates or locks.
    void setTargets(const ChainSettings& settings);
    // Frames start .. end - 1. A null input channel plays silence, a null output channel is
    // computed but not written; input and output may be the same memory. [render-thread] Never
    // allocates or locks.
    void process(const float* const input[2], float* const output[2], int32 start, int32 end);
    // The largest output magnitude since the last call. [render-thread]
    float takePeak();

private:
    static constexpr int32 coefficientInterval = 16; // samples between filter updates while ramping

    double rate = 0;
    int32 rampSamples = 1;
    LinearSmoother gain;
    LinearSmoother mix;
    LinearSmoother bypass;
    LinearSmoother logCutoff;
    int32 coefficientCountdown = 0;
    StereoLowPass filter;
    StereoDelay delay;
    float peak = 0;
};

} // namespace Orvanne::Examples::Effect
