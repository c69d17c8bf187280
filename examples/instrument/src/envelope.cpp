/*
 * Gives a note a level that moves in straight lines: start and release work out the step from the
 * current sample rate, and next applies it once per sample and moves the stage on.
 */
#include "examples/instrument/envelope.h"

#include <algorithm>

namespace Orvanne::Examples::Instrument {
namespace {

// At least one sample, so a step is never infinite.
double samplesOf(double seconds, double sampleRate) {
    const double samples = seconds * sampleRate;
    return samples > 1.0 ? samples : 1.0; // also not a number
}

} // namespace

void Envelope::setSampleRate(double rate) {
    if (rate > 0) sampleRate = rate;
}

void Envelope::start(double attackSeconds) {
    // The level is not reset, so a restart climbs from where it stands. At 48000 Hz, 0.01 s is 480
    // samples and a step of 1/480.
    step = 1.0 / samplesOf(attackSeconds, sampleRate);
    currentStage = Stage::attack;
}

void Envelope::release(double releaseSeconds) {
    if (currentStage == Stage::idle) return;
    // Measured from the current level, so a note released halfway up its attack still takes the
    // whole release time.
    step = currentLevel / samplesOf(releaseSeconds, sampleRate);
    currentStage = Stage::release;
    if (currentLevel <= 0) reset();
}

void Envelope::reset() {
    currentStage = Stage::idle;
    currentLevel = 0;
    step = 0;
}

float Envelope::next() {
    switch (currentStage) {
    case Stage::idle: return 0.0f;
    case Stage::attack:
        currentLevel += step;
        if (currentLevel >= 1.0) {
            currentLevel = 1.0;
            currentStage = Stage::sustain;
        }
        break;
    case Stage::sustain: break;
    case Stage::release:
        currentLevel -= step;
        // The small margin ends the fall despite rounding left by the repeated subtraction.
        if (currentLevel <= 1e-9) {
            reset();
            return 0.0f;
        }
        break;
    }
    return static_cast<float>(currentLevel);
}

} // namespace Orvanne::Examples::Instrument
