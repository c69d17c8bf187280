// Test signals for offline renders: a sine as an input source, and a phrase of MIDI notes.
#pragma once

#include "offlinehost/offlinehost.h"
#include "offlinehost/renderschedule.h"

#include <vector>

namespace Orvanne::Mox {

// The test tone the command-line hosts play into a unit with an input bus.
inline constexpr double testToneFrequency = 440; // Hz
inline constexpr double testToneLevel = -12;     // dBFS

// A sine of one frequency and amplitude on every channel of every input bus; phase follows the
// render position, so blocks join without a seam. [any-thread]
class SineSource {
public:
    SineSource(double frequency, double sampleRate, double amplitude);

    // The sample at a render position.
    float sampleAt(uint64 position) const;
    // An input source that plays this sine; the SineSource must outlive it.
    InputSource source() const;

private:
    double frequency;
    double sampleRate;
    double amplitude;
};

// An input source that plays channels[c] on channel c of every input bus, from render position
// 0; silence past their end and on channels without a buffer. channels must outlive it.
// [any-thread]
InputSource bufferInput(const std::vector<std::vector<float>>& channels);

// A phrase of notes for an instrument: a C major arpeggio (C4 E4 G4 C5, velocity 100, MIDI
// channel 0), one note every quarter second, each held for 0.2 s, repeated to fill frames frames;
// every note that starts is also ended within them. Answers how many notes were added.
// [main-thread]
uint32 addTestPhrase(RenderSchedule& schedule, double sampleRate, uint64 frames);

} // namespace Orvanne::Mox
