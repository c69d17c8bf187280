// Stimulus: what the checks play into an audio unit. Audio for its input buses (the same samples
// on every input bus, channel by channel) and, for a unit that takes MIDI, notes.
//
//     Stimulus stimulus = Stimulus::programme(context.profile(), standardRate, frames, context.random());
//     stimulus.feed(*host);                           // before rendering; silence after its end
//     renderFramesChecked(*host, frames, stimulus.notes(), &output);
//
// A stimulus must outlive the renders it feeds, and one stimulus feeds one render at a time.
#pragma once

#include "checkedrender.h"
#include "unitprofile.h"

#include "offlinehost/renderschedule.h"

#include <random>

namespace Orvanne::Mox::Validation {

class Stimulus {
public:
    // frames frames at rate: two sines (220 Hz and 1.1 kHz) and a little noise of the random
    // numbers, peaking at peakLevel, on every input channel; for a unit that takes MIDI, notes of
    // random pitch on MIDI channel 0, every one ended before frames.
    static Stimulus programme(const UnitProfile& profile, double rate, uint64 frames, std::mt19937_64& random,
                              float peakLevel = 0.25f);
    // frames frames of random values of the denormal range (below the smallest normal float, of
    // either sign, zero excluded) on every input channel; no notes.
    static Stimulus denormals(const UnitProfile& profile, uint64 frames, std::mt19937_64& random);
    // Nothing at all: silence in, no notes.
    static Stimulus silence();

    // Makes the audio host's input, from the host's render position 0; silence after its end.
    void feed(OfflineHost& host) const;
    // The notes to render with, or null when there are none.
    RenderSchedule* notes() { return schedule.size() ? &schedule : nullptr; }
    const Channels& audio() const { return input; }
    // How many notes there are.
    std::size_t noteCount() const { return started; }

private:
    Channels input;
    RenderSchedule schedule;
    std::size_t started = 0;
};

} // namespace Orvanne::Mox::Validation
