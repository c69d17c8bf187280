// Voices: how notes start, end, find their voice and carry their own expression.
#include "instrumentrig.h"

#include "examples/instrument/noteexpression.h"
#include "examples/instrument/oscillator.h"
#include "examples/instrument/parameters.h"
#include "examples/instrument/voicepool.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace instrumenttest;
using Instrument::VoicePool;

namespace {

// The pool takes the bare note-on structure, so it is picked out of the event that the rig's
// helper builds. Offset 0 and velocity 0.8 are fixed, as these tests vary key, identifier and
// channel.
NoteOnEvent on(int16 pitch, int32 noteId, int16 channel = 0) {
    return noteOnEvent(0, pitch, noteId, 0.8f, channel).noteOn;
}
NoteOffEvent off(int16 pitch, int32 noteId, int16 channel = 0) { return noteOffEvent(0, pitch, noteId, channel).noteOff; }

// At 48000 samples a second, one millisecond is 48 frames, the length play renders.
VoicePool poolAt48k() {
    VoicePool pool;
    pool.setSampleRate(48000);
    return pool;
}

// Lets the voices sound for a millisecond (a note released before it sounded ends at once).
void play(VoicePool& pool) { pool.render(nullptr, nullptr, 48, 0.5); }

} // namespace

TEST(InstrumentVoices, NoteOffEndsTheNoteWithinTheRelease) {
    for (const double releaseMs : {5.0, 50.0, 100.0}) {
        SCOPED_TRACE("release " + std::to_string(releaseMs) + " ms");
        InstrumentRig rig(48000, 240);
        rig.setParameter(Instrument::releaseId, Instrument::normalizedFromPlain(Instrument::releaseId, releaseMs));
        rig.add(noteOnEvent(0, 69, 7));
        rig.render(4800);
        rig.add(noteOffEvent(0, 69, 7));
        // 9600 frames are 200 ms, twice the longest release tried, so there is a silent tail to
        // check in each case.
        const auto after = rig.render(9600);
        // Milliseconds times 48 gives frames, and one more allows for the last step: 5 ms ends by
        // frame 241, 100 ms by frame 4801.
        const std::size_t releaseEnd = static_cast<std::size_t>(std::ceil(releaseMs * 48.0)) + 1;
        EXPECT_GT(rms(after, 0, releaseEnd / 2), 0.01) << "the release fades, it does not cut";
        // Exactly 0.0, not merely quiet: a finished voice must add nothing to the output.
        EXPECT_EQ(0.0, rms(after, releaseEnd, after.size())) << "silent once the release is over";
        EXPECT_EQ(0, rig.processor().voices().activeCount());
    }
}

TEST(InstrumentVoices, NoteOffFindsItsNoteByIdentifierOrElseByPitchAndChannel) {
    VoicePool pool = poolAt48k();
    pool.noteOn(on(60, 1), 0.001, 0.05);
    pool.noteOn(on(60, 2), 0.001, 0.05); // same key again: a second note
    pool.noteOn(on(60, -1, 3), 0.001, 0.05);
    play(pool);

    // Notes 1 and 2 share key and channel, so the identifier alone decides which of them is
    // released.
    pool.noteOff(off(60, 2), 0.05);
    ASSERT_NE(nullptr, pool.findNote(1));
    ASSERT_NE(nullptr, pool.findNote(2));
    EXPECT_EQ(false, pool.findNote(1)->isReleased());
    EXPECT_EQ(true, pool.findNote(2)->isReleased());

    pool.noteOff(off(60, -1), 0.05); // no identifier: the oldest held note of key 60 on channel 0
    // Note 2 has key 60 on channel 0 as well, but it is already released. A search by key passes
    // over released notes.
    EXPECT_EQ(true, pool.findNote(1)->isReleased());

    pool.noteOff(off(61, -1, 3), 0.05); // nothing sounds there
    pool.noteOff(off(60, 99, 3), 0.05); // an identifier nobody has does not fall back to the key
    int32 heldOnChannel3 = 0;
    for (int32 i = 0; i < VoicePool::voiceCount; ++i) {
        const auto& voice = pool.voice(i);
        // A released voice stays active while it fades, so both conditions are needed to count the
        // notes still held.
        if (voice.isActive() && !voice.isReleased() && voice.channel() == 3) ++heldOnChannel3;
    }
    EXPECT_EQ(1, heldOnChannel3);
    pool.noteOff(off(60, -1, 3), 0.05);
    EXPECT_EQ(0, [&] {
        int32 held = 0;
        for (int32 i = 0; i < VoicePool::voiceCount; ++i) held += pool.voice(i).isActive() && !pool.voice(i).isReleased();
        return held;
    }());
}

TEST(InstrumentVoices, AFullPoolStealsTheOldestReleasedVoiceElseTheOldestHeld) {
    VoicePool pool = poolAt48k();
    // Seventeen notes for sixteen voices, with keys 41 to 57. The last one finds the pool full
    // with nothing released, so note 1 has to go.
    for (int32 id = 1; id <= 17; ++id) pool.noteOn(on(static_cast<int16>(40 + id), id), 0.001, 0.05);
    EXPECT_EQ(16, pool.activeCount());
    EXPECT_EQ(nullptr, pool.findNote(1)) << "the oldest held note made room";
    ASSERT_NE(nullptr, pool.findNote(17));
    EXPECT_EQ(57, pool.findNote(17)->pitch());

    // Needed before the note-offs: notes released before they sounded would end at once and leave
    // free voices, and the next note would have nothing to steal.
    play(pool);
    pool.noteOff(off(0, 5), 0.5);
    // Note 5 is released before note 4, yet note 4 is the one taken below. Age counts from the
    // start of the note, not from its release. Key 0 matches neither note, so the identifier finds
    // them.
    pool.noteOff(off(0, 4), 0.5);
    pool.noteOn(on(90, 18), 0.001, 0.05);
    EXPECT_EQ(nullptr, pool.findNote(4)) << "the oldest released note goes before any held one";
    EXPECT_NE(nullptr, pool.findNote(2));
    EXPECT_NE(nullptr, pool.findNote(5));
    EXPECT_EQ(16, pool.activeCount());
}

TEST(InstrumentVoices, ANewNoteTakesItsIdentifierFromAnOlderOne) {
    VoicePool pool = poolAt48k();
    pool.noteOn(on(60, 5), 0.001, 0.05);
    // The older note must have sounded, or its release would end it at once and leave one active
    // voice instead of two.
    play(pool);
    pool.noteOn(on(64, 5), 0.001, 0.05);
    ASSERT_NE(nullptr, pool.findNote(5));
    EXPECT_EQ(64, pool.findNote(5)->pitch());
    EXPECT_EQ(2, pool.activeCount()) << "the older note is released, not cut";
    // One semitone up from key 64 gives the frequency of 65. Had the expression gone to the older
    // note on key 60, the new one would still be at 64.
    pool.noteExpression(expressionEvent(0, noteExpressionTuning, 5, 1.0).noteExpressionValue);
    EXPECT_EQ(Instrument::noteFrequency(65), pool.findNote(5)->frequency());
}

TEST(InstrumentVoices, NoteExpressionMovesOnlyItsOwnNote) {
    VoicePool pool = poolAt48k();
    pool.noteOn(on(60, 1), 0.001, 0.05);
    pool.noteOn(on(64, 2), 0.001, 0.05);
    ASSERT_NE(nullptr, pool.findNote(1));
    ASSERT_NE(nullptr, pool.findNote(2));

    pool.noteExpression(expressionEvent(0, noteExpressionTuning, 2, 2.5).noteExpressionValue);
    pool.noteExpression(expressionEvent(0, noteExpressionVolume, 2, 0.25).noteExpressionValue);
    pool.noteExpression(expressionEvent(0, noteExpressionBrightness, 2, 0.75).noteExpressionValue);
    pool.noteExpression(expressionEvent(0, Instrument::pressureExpressionType, 2, 0.5).noteExpressionValue);
    pool.noteExpression(expressionEvent(0, noteExpressionTuning, 77, 12.0).noteExpressionValue); // nobody's
    pool.noteExpression(expressionEvent(0, noteExpressionVibrato, 1, 1.0).noteExpressionValue);  // not known

    // These references stay on the same voices, so the checks at the end of the test see the later
    // expressions through them.
    const auto& first = *pool.findNote(1);
    const auto& second = *pool.findNote(2);
    EXPECT_EQ(Instrument::noteFrequency(60), first.frequency());
    // Key 64 raised by 2.5 semitones gives 66.5; tuning is not rounded to whole keys.
    EXPECT_EQ(Instrument::noteFrequency(66.5), second.frequency());
    EXPECT_EQ(1.0, first.volume());
    EXPECT_EQ(0.25, second.volume());
    EXPECT_EQ(0.0, first.brightnessLift());
    EXPECT_EQ(0.75, second.brightnessLift());
    EXPECT_EQ(0.0, first.pressure());
    EXPECT_EQ(0.5, second.pressure());

    // Out-of-range and non-finite values are held to the ranges.
    pool.noteExpression(expressionEvent(0, noteExpressionTuning, 1, 500.0).noteExpressionValue);
    pool.noteExpression(expressionEvent(0, noteExpressionVolume, 1, std::nan("")).noteExpressionValue);
    // 500 semitones are held to 96, the widest tuning. The volume that was not a number leaves the
    // note at 1.0, where it started.
    EXPECT_EQ(Instrument::noteFrequency(60 + 96), first.frequency());
    EXPECT_EQ(1.0, first.volume());
}

TEST(InstrumentVoices, TuningExpressionRetunesTheSoundingNote) {
    InstrumentRig rig(44100);
    rig.setParameter(Instrument::brightnessId, 0.0);
    rig.add(noteOnEvent(0, 69, 3));
    rig.add(noteOnEvent(0, 57, 4));
    rig.add(noteOffEvent(10, 57, 4)); // leaves only note 3 sounding after its release
    rig.render(22050);
    rig.add(expressionEvent(0, noteExpressionTuning, 3, 12.0));
    const auto samples = rig.render(44100);
    // Key 69 is 440 Hz, and 12 semitones double it. The half second rendered before the tuning
    // also lets note 4 fade out, so its pitch does not disturb the measurement.
    EXPECT_NEAR(880.0, measuredFrequency(samples, 44100), 0.02);
}

TEST(InstrumentVoices, PolyphonicPressureReachesOneNoteByIdentifierOrByKey) {
    VoicePool pool = poolAt48k();
    pool.noteOn(on(60, 1), 0.001, 0.05);
    pool.noteOn(on(62, 2), 0.001, 0.05);
    pool.noteOn(on(62, 3, 1), 0.001, 0.05);
    ASSERT_EQ(3, pool.activeCount());
    // The event's key is 0 while note 1 plays key 60: with an identifier given, the key is not
    // consulted.
    pool.polyPressure(pressureEvent(0, 0, 1, 0.75f).polyPressure);
    pool.polyPressure(pressureEvent(0, 62, -1, 0.5f, 1).polyPressure); // by key, on channel 1
    EXPECT_EQ(0.75, pool.findNote(1)->pressure());
    EXPECT_EQ(0.0, pool.findNote(2)->pressure());
    // Notes 2 and 3 share key 62, so the channel is what separates them.
    EXPECT_EQ(0.5, pool.findNote(3)->pressure());
}

TEST(InstrumentVoices, PressureMakesANoteLouder) {
    InstrumentRig rig(48000);
    rig.add(noteOnEvent(0, 60, 1));
    const auto plain = rig.render(9600);
    rig.add(pressureEvent(0, 60, -1, 1.0f));
    const auto pressed = rig.render(9600);
    // Half as loud again, and a little brighter (which changes the level a little too).
    const double ratio = rms(pressed, 2400, 9600) / rms(plain, 2400, 9600);
    // The bounds lie on both sides of 1.5. Both measurements skip the first 2400 frames, 50 ms,
    // which keeps the attack out of one and the moment the pressure changes out of the other.
    EXPECT_GT(ratio, 1.3);
    EXPECT_LT(ratio, 1.7);
}
