/*
 * Turns normalised parameter values into plain settings and runs stereo audio through a lookahead
 * delay, a filter, gain, mix and bypass. A successful prepare must come first, as it sizes the
 * delay and fixes the sample rate and ramp length that the other calls use. After it, reset jumps
 * to settings and clears the signal memory, while setTargets starts ramps that process follows
 * sample by sample.
 */
#include "examples/effect/effectchain.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Orvanne::Examples::Effect {

ChainSettings chainSettings(const ParameterValues& values, double sampleRate) {
    ChainSettings settings;
    settings.gain = dbToLinear(toPlain(gainIndex, values[gainIndex]));
    settings.mix = toPlain(mixIndex, values[mixIndex]) / 100.0;
    settings.cutoffHz = toPlain(cutoffIndex, values[cutoffIndex]);
    settings.bypass = toPlain(bypassIndex, values[bypassIndex]);
    settings.delaySamples = lookaheadSamples(values[lookaheadIndex], sampleRate);
    return settings;
}

// Rounds milliseconds to whole samples: a plain value of 5 at 48000 Hz gives 240. The negated test
// also catches a NaN rate.
int32 lookaheadSamples(Mox::ParamValue normalized, double sampleRate) {
    if (!(sampleRate > 0) || sampleRate > EffectChain::maxSampleRate) return 0;
    return static_cast<int32>(std::lround(toPlain(lookaheadIndex, normalized) * sampleRate / 1000.0));
}

bool EffectChain::prepare(double sampleRate) {
    if (!(sampleRate > 0) || sampleRate > maxSampleRate) return false;
    // Sized for the longest lookahead, so a later setDelay needs no new memory. If it fails, rate
    // and ramp length stay as they were.
    if (!delay.allocate(lookaheadSamples(1.0, sampleRate))) return false;
    rate = sampleRate;
    rampSamples = std::max(1, static_cast<int32>(std::lround(smoothingSeconds * rate)));
    return true;
}

void EffectChain::reset(const ChainSettings& settings) {
    gain.reset(settings.gain);
    mix.reset(settings.mix);
    bypass.reset(settings.bypass);
    logCutoff.reset(std::log(settings.cutoffHz));
    filter.setCutoff(settings.cutoffHz, rate);
    filter.clear();
    delay.clear();
    delay.setDelay(settings.delaySamples);
    coefficientCountdown = 0;
    peak = 0;
}

void EffectChain::setTargets(const ChainSettings& settings) {
    gain.setTarget(settings.gain, rampSamples);
    mix.setTarget(settings.mix, rampSamples);
    bypass.setTarget(settings.bypass, rampSamples);
    // Ramps in logarithms, where the midpoint between 100 and 10000 Hz is 1000 Hz.
    logCutoff.setTarget(std::log(settings.cutoffHz), rampSamples);
    delay.setDelay(settings.delaySamples);
}

void EffectChain::process(const float* const input[2], float* const output[2], int32 start, int32 end) {
    for (int32 i = start; i < end; ++i) {
        const double g = gain.next();
        const double m = mix.next();
        const double b = bypass.next();
        if (logCutoff.ramping()) {
            const double logHz = logCutoff.next();
            // New coefficients are costly, so they come at intervals; the ramp's last sample
            // forces one so that the filter lands on the target.
            if (--coefficientCountdown <= 0 || !logCutoff.ramping()) {
                filter.setCutoff(std::exp(logHz), rate);
                coefficientCountdown = coefficientInterval;
            }
        }
        for (int c = 0; c < 2; ++c) {
            const float x = input[c] ? input[c][i] : 0.0f;
            // Dry is the delayed input, which keeps it aligned with wet and leaves the latency
            // unchanged under bypass.
            const double dry = delay.process(c, x);
            const double wet = filter.process(c, dry) * g;
            // Written so that mix 1 and bypass 1 give exactly the wet and the dry signal.
            const double mixed = (1 - m) * dry + m * wet;
            const auto y = static_cast<float>((1 - b) * mixed + b * dry);
            if (output[c]) output[c][i] = y;
            peak = std::max(peak, std::abs(y));
        }
        delay.advance();
    }
}

float EffectChain::takePeak() { return std::exchange(peak, 0.0f); }

} // namespace Orvanne::Examples::Effect
