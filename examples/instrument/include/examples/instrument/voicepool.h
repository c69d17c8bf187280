// VoicePool: the instrument's fixed set of voices and how note events find them.
//
//   note on      a free voice, else the oldest released one, else the oldest held one (stolen);
//                the new note takes its identifier over from any older voice
//   note off     the held voice with the event's identifier; with identifier -1 the oldest held
//                voice of the same pitch and channel
//   expression   the voice with the event's identifier
//   pressure     as note off (identifier, else pitch and channel)
//
// The pitch bend moves every voice, sounding or not yet started, by the same interval. It glides
// to a new value within a few milliseconds, so a moving wheel does not click, stepping every
// bendStepFrames frames, and lands on the value exactly; while nothing sounds it is there at once.
#pragma once

#include "examples/instrument/voice.h"
#include "orvanne/mox/events.h"

#include <array>

namespace Orvanne::Examples::Instrument {

// [render-thread] Never allocates; every voice exists from construction.
class VoicePool {
public:
    static constexpr int32 voiceCount = 16;
    static constexpr int32 bendStepFrames = 32;

    void setSampleRate(double rate);
    // Every voice silent at once; the bend is at its target at once too.
    void reset();

    // The bend, in semitones, that render glides every voice to; not a number is ignored.
    void setPitchBend(double semitones);
    // The bend the voices have reached.
    double pitchBend() const { return currentBend; }

    // A note-on with velocity 0 ends the note instead, as MIDI does.
    void noteOn(const Mox::NoteOnEvent& event, double attackSeconds, double releaseSeconds);
    // A note-off that finds no voice is ignored.
    void noteOff(const Mox::NoteOffEvent& event, double releaseSeconds);
    // Types the instrument does not know are ignored (see noteexpression.h).
    void noteExpression(const Mox::NoteExpressionValueEvent& event);
    void polyPressure(const Mox::PolyPressureEvent& event);

    // Adds every sounding voice to left and right (either may be null).
    void render(float* left, float* right, int32 frames, double brightness);

    int32 activeCount() const;
    const Voice& voice(int32 index) const { return voices[static_cast<std::size_t>(index)]; }
    // The sounding voice with a note identifier (not -1), or null.
    const Voice* findNote(int32 noteId) const;

private:
    Voice* byNoteId(int32 noteId);
    // The oldest held voice of pitch and channel.
    Voice* heldByPitch(int16 channel, int16 pitch);
    Voice* voiceForNewNote();
    // One step of the glide towards targetBend, for the next frames frames.
    void stepBend(int32 frames);
    void applyBend(double semitones);

    std::array<Voice, voiceCount> voices;
    uint64 nextOrder = 1;
    double sampleRate = 48000;
    double targetBend = 0;
    double currentBend = 0;
};

} // namespace Orvanne::Examples::Instrument
