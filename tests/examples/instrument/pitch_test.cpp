// The instrument plays in tune: equal temperament from A4 = 440 Hz, at any sample rate and for
// every waveform; the pitch bend moves every note by its interval.
#include "instrumentrig.h"

#include "examples/instrument/oscillator.h"
#include "examples/instrument/parameters.h"
#include "examples/instrument/voicepool.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace instrumenttest;

TEST(InstrumentPitch, A4IsExactly440HzAndOctavesAreExact) {
    // Note 69 is the reference and an octave is a factor of 2, so 440 * 2^(12/12) is exactly 880.
    // Middle C lies nine semitones below, an irrational ratio, and needs a tolerance.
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
        // Leaves out the first tenth of a second, 4410 samples at 44100 Hz, so the start of the
        // note does not enter the measurement.
        const std::vector<float> steady(samples.begin() + static_cast<long>(c.sampleRate / 10), samples.end());
        const double expected = 440.0 * std::exp2((c.note - 69) / 12.0);
        // The tolerance scales with the pitch: about 0.009 Hz at 440 Hz and 0.00055 Hz at note 21,
        // which is 27.5 Hz. Both are about 0.035 cents.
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

TEST(InstrumentPitch, PitchBendRetunesNotesExactlyWhetherItComesBeforeOrDuringThem) {
    struct Case {
        ParamValue bend;
        int16 note;
        double semitones;
        bool whileSounding; // bent a tenth of a second after the note started, else before it
    };
    // The semitones follow from (bend - 0.5) * 4: 0.25 gives -1 and 0.625 gives +0.5.
    const Case cases[] = {
        {1.0, 69, 2.0, false}, {1.0, 69, 2.0, true}, {0.0, 69, -2.0, true},
        {0.25, 60, -1.0, false}, {0.625, 57, 0.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bend " + std::to_string(c.bend) + " of note " + std::to_string(c.note) +
                     (c.whileSounding ? " while sounding" : " before it"));
        InstrumentRig rig(48000);
        rig.setParameter(Instrument::brightnessId, 0.0);
        // A bend sent before the note still shares its first block, both at offset 0.
        if (!c.whileSounding) rig.setParameter(Instrument::pitchBendId, c.bend);
        rig.add(noteOnEvent(0, c.note, 1));
        rig.render(4800);
        if (c.whileSounding) rig.setParameter(Instrument::pitchBendId, c.bend);
        const auto samples = rig.render(48000);
        // Skips another tenth of a second, so a bend made while the note sounds has finished
        // gliding before the pitch is measured.
        const std::vector<float> settled(samples.begin() + 4800, samples.end());
        const double expected = 440.0 * std::exp2((c.note + c.semitones - 69) / 12.0);
        EXPECT_NEAR(expected, measuredFrequency(settled, 48000), expected * 2e-5);
    }
}

TEST(InstrumentPitch, ABendGlidesEveryVoiceOnTopOfItsOwnTuningAndLandsExactly) {
    InstrumentRig rig(48000, 256);
    rig.add(noteOnEvent(0, 69, 1));
    rig.add(noteOnEvent(0, 60, 2));
    // Raises note 2 alone by three semitones, from 60 to 63, so the bend has a voice with its own
    // tuning to add to.
    rig.add(expressionEvent(0, noteExpressionTuning, 2, 3.0));
    rig.render(4800);
    const Instrument::VoicePool& pool = rig.processor().voices();
    ASSERT_NE(nullptr, pool.findNote(1));
    ASSERT_NE(nullptr, pool.findNote(2));
    // These references are read again after later blocks. That works because no note-off is sent,
    // so notes 1 and 2 keep their voices.
    const Instrument::Voice& plain = *pool.findNote(1);
    const Instrument::Voice& tuned = *pool.findNote(2);

    rig.setParameter(Instrument::pitchBendId, 1.0);
    rig.block(256);
    // About 5 ms later: on its way, not jumped (a jump in pitch clicks).
    EXPECT_GT(plain.frequency(), Instrument::noteFrequency(69.5));
    // The glide runs from 69 to 71; the two bounds show that it has left the start but not yet
    // arrived.
    EXPECT_LT(plain.frequency(), Instrument::noteFrequency(70.9));

    // 9600 samples are 0.2 seconds. The checks after it are exact, so the glide has to end on its
    // target and not merely come close: 69 + 2 = 71, and 60 + 3 + 2 = 65.
    rig.render(9600);
    EXPECT_EQ(Instrument::noteFrequency(71), plain.frequency());
    EXPECT_EQ(Instrument::noteFrequency(65), tuned.frequency()) << "its own tuning stays, the bend adds to it";
    EXPECT_EQ(0.0, plain.tuning()) << "the bend is no note expression";

    rig.add(noteOnEvent(0, 64, 3));
    // Only 16 samples, a third of a millisecond: a glide up from 64 would still be under way, so
    // an exact 66 means the voice began there.
    rig.block(16);
    ASSERT_NE(nullptr, pool.findNote(3));
    EXPECT_EQ(Instrument::noteFrequency(66), pool.findNote(3)->frequency()) << "a new note starts bent";

    rig.setParameter(Instrument::pitchBendId, 0.5);
    rig.render(9600);
    EXPECT_EQ(Instrument::noteFrequency(69), plain.frequency()) << "back at the centre, exactly in tune";
    // The bend is gone but the voice's own three semitones remain: 60 + 3 = 63.
    EXPECT_EQ(Instrument::noteFrequency(63), tuned.frequency());
}
