// The demo's instruments: each adds one note (or hit) to a LoopBuffer, with soft envelopes so that
// nothing clicks. Times in seconds from the loop's start, frequencies in Hz, pan from -1 (left) to
// 1 (right), equal-power.
#pragma once

#include "loopbuffer.h"

#include <cstdint>

namespace demoaudio {

struct Note {
    double start = 0;    // s
    double length = 0;   // s, until the release begins
    double frequency = 0; // Hz
    float gain = 1;
    float pan = 0;
};

// Warm pad: a few soft harmonics in two slightly detuned voices; slow attack and release.
void addPad(LoopBuffer& loop, const Note& note);
// Round bass: a sine with a little second and third harmonic; plucked, then sustaining low.
void addBass(LoopBuffer& loop, const Note& note);
// Bell: a sine whose brightness (a small phase modulation) and level fade together.
void addBell(LoopBuffer& loop, const Note& note);
// Kick: a sine falling from about 140 Hz to 50 Hz.
void addKick(LoopBuffer& loop, double start, float gain);
// Closed hi-hat and a soft clap: filtered noise from a fixed seed (the same file every build).
void addHat(LoopBuffer& loop, double start, float gain, float pan, std::uint32_t seed);
void addClap(LoopBuffer& loop, double start, float gain, std::uint32_t seed);

// A ping-pong echo over the whole loop, its repeats wrapping around the loop point like the notes:
// each repeat delay seconds after the last, feedback times as loud, on the other side.
void pingPongEcho(LoopBuffer& loop, double delay, float feedback);

// The frequency of a MIDI note number (69: 440 Hz).
double noteFrequency(int midiNote);

} // namespace demoaudio
