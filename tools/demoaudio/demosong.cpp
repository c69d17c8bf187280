#include "demosong.h"

#include "voices.h"

#include <cmath>

namespace demoaudio {

namespace {

constexpr double beat = 60.0 / DemoSong::beatsPerMinute;
constexpr double eighth = beat / 2;
constexpr double bar = beat * DemoSong::beatsPerBar;

// One chord per bar: its pad voicing (MIDI notes), the bass's root and the seventh the bass plays
// (semitones above the root).
struct Chord {
    int voicing[4];
    int root;
    int seventh;
};
constexpr Chord chords[DemoSong::bars] = {
    {{57, 60, 64, 67}, 45, 10}, // Am7
    {{53, 57, 60, 64}, 41, 11}, // Fmaj7
    {{55, 60, 64, 71}, 48, 11}, // Cmaj7
    {{55, 59, 62, 65}, 43, 10}, // G7, back to the Am7 at the loop's start
};

void addPads(LoopBuffer& loop) {
    for (int b = 0; b < DemoSong::bars; ++b)
        for (int v = 0; v < 4; ++v)
            addPad(loop, {b * bar, bar - 0.25, noteFrequency(chords[b].voicing[v]), 0.08f, -0.45f + 0.3f * v});
}

void addBassLine(LoopBuffer& loop) {
    // Per bar, in eighths: where a note starts, how many eighths it lasts, semitones above the root
    // (-1: the chord's seventh).
    struct Step {
        int at, eighths, interval;
    };
    constexpr Step steps[] = {{0, 2, 0}, {3, 1, 0}, {4, 1, 12}, {5, 1, 0}, {6, 1, 7}, {7, 1, -1}};
    for (int b = 0; b < DemoSong::bars; ++b)
        for (const Step& step : steps) {
            const int interval = step.interval < 0 ? chords[b].seventh : step.interval;
            addBass(loop, {b * bar + step.at * eighth, step.eighths * eighth * 0.85,
                           noteFrequency(chords[b].root + interval), 0.32f, 0.0f});
        }
}

LoopBuffer bellArpeggio(double sampleRate) {
    LoopBuffer bells(std::llround(DemoSong::seconds * sampleRate), sampleRate);
    constexpr int order[8] = {0, 1, 2, 3, 2, 1, 3, 2};
    for (int b = 0; b < DemoSong::bars; ++b)
        for (int e = 0; e < 8; ++e) {
            const float accent = e % 2 == 0 ? 1.0f : 0.7f;
            addBell(bells, {b * bar + e * eighth, eighth, noteFrequency(chords[b].voicing[order[e]] + 12),
                            0.09f * accent, e % 2 == 0 ? -0.2f : 0.2f});
        }
    pingPongEcho(bells, 3 * eighth, 0.35f);
    return bells;
}

void addDrums(LoopBuffer& loop) {
    std::uint32_t seed = 1;
    for (int b = 0; b < DemoSong::bars; ++b) {
        const double at = b * bar;
        addKick(loop, at, 0.55f);
        addKick(loop, at + 2 * beat, 0.5f);
        if (b == DemoSong::bars - 1) addKick(loop, at + 3.5 * beat, 0.35f);
        addClap(loop, at + beat, 0.22f, seed++);
        addClap(loop, at + 3 * beat, 0.22f, seed++);
        for (int e = 0; e < 8; ++e) addHat(loop, at + e * eighth, e % 2 ? 0.12f : 0.07f, 0.3f, seed++);
    }
}

} // namespace

LoopBuffer DemoSong::render(double sampleRate) {
    LoopBuffer loop(std::llround(seconds * sampleRate), sampleRate);
    addPads(loop);
    addBassLine(loop);
    addDrums(loop);
    loop.mix(bellArpeggio(sampleRate), 1.0f);
    if (const float loudest = loop.peak(); loudest > 0) loop.scale(peak / loudest);
    return loop;
}

} // namespace demoaudio
