// Envelope: a linear attack to full level, held until the note is released, then a linear fall
// to silence that takes exactly the release time, so a released note always ends.
#pragma once

#include "orvanne/types.h"

namespace Orvanne::Examples::Instrument {

// [render-thread] Never allocates.
class Envelope {
public:
    enum class Stage { idle, attack, sustain, release };

    // Times are counted in samples at this rate.
    void setSampleRate(double rate);
    // Rises from the present level, so a retriggered note does not jump.
    void start(double attackSeconds);
    // Falls from the present level to 0 within releaseSeconds (at least one sample).
    void release(double releaseSeconds);
    // Silent at once.
    void reset();

    // The level of the next sample, 0..1.
    float next();

    Stage stage() const { return currentStage; }
    bool isActive() const { return currentStage != Stage::idle; }
    double level() const { return currentLevel; }

private:
    double sampleRate = 48000;
    Stage currentStage = Stage::idle;
    double currentLevel = 0;
    double step = 0; // change per sample in the attack and release stages
};

} // namespace Orvanne::Examples::Instrument
