// The instrument plays in tune: equal temperament from A4 = 440 Hz, at any sample rate and for
// every waveform.
#include "instrumentrig.h"

#include "examples/instrument/oscillator.h"
#include "examples/instrument/parameters.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace instrumenttest;

TEST(InstrumentPitch, A4IsExactly440HzAndOctavesAreExact) {
    EXPECT_EQ(440.0, Instrument::noteFrequency(69));
    EXPECT_EQ(880.0, Instrument::noteFrequency(81));
    EXPECT_EQ(220.0, Instrument::noteFrequency(57));
    EXPECT_NEAR(261.6255653, Instrument::noteFrequency(60), 1e-6);
}

TEST(InstrumentPitch, RenderedNotesHaveTheirFrequencyAtEverySampleRate) {
    struct Case {
        int16 note;
        double sampleRate;
        double brightness; // 0: sine .. 1: sawtooth
    };
    const Case cases[] = {
        {69, 44100, 0.0}, {69, 48000, 0.0}, {69, 96000, 0.0}, {69, 44100, 0.5}, {69, 48000, 1.0},
        {21, 44100, 0.0}, {60, 48000, 0.5}, {57, 88200, 0.0}, {84, 44100, 0.0}, {96, 48000, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("note " + std::to_string(c.note) + " at " + std::to_string(c.sampleRate) + " Hz, brightness " +
                     std::to_string(c.brightness));
        InstrumentRig rig(c.sampleRate);
        rig.setParameter(Instrument::brightnessId, c.brightness);
        rig.add(noteOnEvent(0, c.note, 1));
        const auto samples = rig.render(static_cast<int32>(c.sampleRate)); // one second
        const std::vector<float> steady(samples.begin() + static_cast<long>(c.sampleRate / 10), samples.end());
        const double expected = 440.0 * std::exp2((c.note - 69) / 12.0);
        EXPECT_NEAR(expected, measuredFrequency(steady, c.sampleRate), expected * 2e-5);
    }
}

TEST(InstrumentPitch, NoteOnTuningIsInCents) {
    InstrumentRig rig(48000);
    rig.setParameter(Instrument::brightnessId, 0.0);
    Event note = noteOnEvent(0, 69, 1);
    note.noteOn.tuning = 100.0f; // one semitone up
    rig.add(note);
    const auto samples = rig.render(48000);
    EXPECT_NEAR(Instrument::noteFrequency(70), measuredFrequency(samples, 48000), 0.01);
}
