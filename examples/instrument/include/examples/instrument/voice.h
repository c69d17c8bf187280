// Voice: one sounding note: an oscillator at the note's pitch, an envelope, and the note's own
// expression (tuning, volume, brightness, pressure) that moves only this voice. The pitch bend,
// which the pool gives every voice alike, is added to the note's own tuning.
#pragma once

#include "examples/instrument/envelope.h"
#include "examples/instrument/oscillator.h"

namespace Orvanne::Examples::Instrument {

// What starts a voice.
struct NoteStart {
    int32 noteId = -1; // -1: the host gives none
    int16 channel = 0;
    int16 pitch = 60;
    float tuningCents = 0;
    float velocity = 1; // 0..1
};

// [render-thread] Never allocates.
class Voice {
public:
    void setSampleRate(double rate);

    // Starts note at its pitch with fresh expression; order tells voices' ages apart.
    void start(const NoteStart& note, uint64 order, double attackSeconds);
    // Lets the note fall silent within releaseSeconds.
    void release(double releaseSeconds);
    // Silent at once.
    void stop();

    // Note expression, each in its own unit: tuning in semitones (clamped to ±96), volume a gain
    // 0..1, brightness a lift 0..1 above the sound's brightness, pressure 0..1 (louder and brighter).
    void setTuning(double semitones);
    void setVolume(double gain);
    void setBrightness(double lift);
    void setPressure(double amount);
    // The instrument's pitch bend in semitones; kept when a new note starts on this voice.
    void setBend(double semitones);

    // Adds frames samples to left and right; either may be null (the voice still moves on).
    // brightness is the sound's brightness 0..1.
    void render(float* left, float* right, int32 frames, double brightness);

    bool isActive() const { return envelope.isActive(); }
    bool isReleased() const { return envelope.stage() == Envelope::Stage::release; }
    double level() const { return envelope.level(); }
    // The sounding frequency, with tuning, expression and the pitch bend.
    double frequency() const;

    int32 noteId() const { return note.noteId; }
    int16 channel() const { return note.channel; }
    int16 pitch() const { return note.pitch; }
    uint64 order() const { return startOrder; }
    double tuning() const { return tuningSemitones; }
    double bend() const { return bendSemitones; }
    double pressure() const { return pressureAmount; }
    double volume() const { return volumeGain; }
    double brightnessLift() const { return lift; }
    // Forgets the identifier, so later events with it no longer reach this voice.
    void dropNoteId() { note.noteId = -1; }

private:
    void retune();

    double sampleRate = 48000;
    NoteStart note;
    uint64 startOrder = 0;
    Oscillator oscillator;
    Envelope envelope;
    double tuningSemitones = 0;
    double bendSemitones = 0;
    double volumeGain = 1;
    double lift = 0;
    double pressureAmount = 0;
    double smoothedGain = 0; // follows the target gain within a few milliseconds, without clicks
    double gainSmoothing = 0.01;
};

} // namespace Orvanne::Examples::Instrument
