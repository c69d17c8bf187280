/*
 * Synthesizes the instruments sample by sample into a LoopBuffer and lays an echo over a finished
 * one. Each instrument hands addSound a function of the time since its start; addSound turns start
 * and duration into frames, applies gain and pan and adds the values to the ring. The functions of
 * kick, hat and clap carry state from one sample to the next, so they rely on being called once
 * per frame, in order.
 */
#include "voices.h"

#include <cmath>
#include <numbers>

namespace demoaudio {

namespace {

constexpr double twoPi = 2 * std::numbers::pi;

// Equal-power gains of a pan position.
void panGains(float pan, float& left, float& right) {
    // Pan -1, 0 and 1 become the angles 0, pi/4 and pi/2: the centre gives both sides about 0.707,
    // and the squares of the two gains sum to 1.
    const double angle = (static_cast<double>(pan) + 1) * std::numbers::pi / 4;
    left = static_cast<float>(std::cos(angle));
    right = static_cast<float>(std::sin(angle));
}

// A raised-cosine step from 0 to 1 over width seconds: no corner, so no click.
double smoothStep(double t, double width) {
    if (t <= 0) return 0;
    if (t >= width) return 1;
    return 0.5 - 0.5 * std::cos(std::numbers::pi * t / width);
}

// Attack, hold until length, release: the sustained instruments' envelope.
double envelope(double t, double attack, double length, double release) {
    // The product reaches 0 at length + release, which is just how long addPad and addBass render.
    // A note shorter than its attack starts its release from the level reached so far.
    return smoothStep(t, attack) * (1 - smoothStep(t - length, release));
}

// A small deterministic noise source.
class Noise {
public:
    // The multiplication spreads consecutive seeds, such as addDrums passes, over the state's
    // range. Unsigned overflow wraps, so a seed gives the same sequence on every run.
    explicit Noise(std::uint32_t seed) : state(seed * 2654435761u + 1) {}
    float next() {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly; the result runs from -1 to just below 1.
        return static_cast<float>(state >> 8) / static_cast<float>(1 << 24) * 2.0f - 1.0f;
    }

private:
    std::uint32_t state;
};

// Adds samples(t) (mono, panned) from start for seconds.
template <typename Samples>
void addSound(LoopBuffer& loop, double start, double seconds, float gain, float pan, Samples samples) {
    float left = 0, right = 0;
    panGains(pan, left, right);
    const std::int64_t first = loop.frameAt(start);
    const auto count = static_cast<std::int64_t>(seconds * loop.sampleRate());
    for (std::int64_t i = 0; i < count; ++i) {
        const auto sample = gain * static_cast<float>(samples(static_cast<double>(i) / loop.sampleRate()));
        loop.add(first + i, left * sample, right * sample);
    }
}

} // namespace

double noteFrequency(int midiNote) { return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0); }

void addPad(LoopBuffer& loop, const Note& note) {
    constexpr double attack = 0.35, release = 0.9;
    const double f = note.frequency;
    addSound(loop, note.start, note.length + release, note.gain, note.pan, [&](double t) {
        double sum = 0;
        for (int harmonic = 1; harmonic <= 5; ++harmonic) {
            const double amplitude = 1.0 / (harmonic * harmonic);
            // The two voices lie 0.15 % above and below the note, so they beat at 0.003 * f *
            // harmonic: 1.32 Hz for the first harmonic of 440 Hz.
            sum += amplitude * (std::sin(twoPi * f * 1.0015 * harmonic * t) + std::sin(twoPi * f * 0.9985 * harmonic * t + 1.0));
        }
        return 0.35 * sum * envelope(t, attack, note.length, release);
    });
}

void addBass(LoopBuffer& loop, const Note& note) {
    constexpr double release = 0.06;
    const double f = note.frequency;
    addSound(loop, note.start, note.length + release, note.gain, note.pan, [&](double t) {
        const double tone = std::sin(twoPi * f * t) + 0.25 * std::sin(2 * twoPi * f * t) + 0.08 * std::sin(3 * twoPi * f * t);
        // Falls from 1 towards 0.55 with a time constant of 0.18 s, which makes the pluck.
        const double level = 0.55 + 0.45 * std::exp(-t / 0.18);
        return tone * level * envelope(t, 0.006, note.length, release);
    });
}

void addBell(LoopBuffer& loop, const Note& note) {
    const double f = note.frequency;
    // For a length of 0.3125 s the sound lasts 1.5125 s; when its final fade begins, at 1.3125 s,
    // decay is already down to about 0.024.
    const double seconds = note.length + 1.2;
    addSound(loop, note.start, seconds, note.gain, note.pan, [&](double t) {
        const double decay = std::exp(-t / 0.35);
        const double modulation = 1.2 * decay * std::sin(twoPi * 2 * f * t);
        // Faded out before the sound's end.
        return std::sin(twoPi * f * t + modulation) * decay * smoothStep(t, 0.004) * (1 - smoothStep(t - (seconds - 0.2), 0.2));
    });
}

void addKick(LoopBuffer& loop, double start, float gain) {
    double phase = 0;
    const double step = 1 / loop.sampleRate();
    // The duration matches the end of the fade below, 0.4 + 0.05 s; shortening only the duration
    // would cut the tail off with a click.
    addSound(loop, start, 0.45, gain, 0, [&](double t) {
        const double frequency = 50 + 90 * std::exp(-t / 0.035);
        const double sample = std::sin(phase) * std::exp(-t / 0.16) * smoothStep(t, 0.002) * (1 - smoothStep(t - 0.4, 0.05));
        // The frequency changes with t, so the phase has to be summed step by step; twoPi *
        // frequency * t would give another pitch curve.
        phase += twoPi * frequency * step;
        return sample;
    });
}

void addHat(LoopBuffer& loop, double start, float gain, float pan, std::uint32_t seed) {
    Noise noise(seed);
    float previous = 0;
    addSound(loop, start, 0.09, gain, pan, [&](double t) {
        // The difference of successive noise samples: only its highs.
        const float white = noise.next();
        const double high = white - previous;
        previous = white;
        return 0.5 * high * std::exp(-t / 0.018) * smoothStep(t, 0.001) * (1 - smoothStep(t - 0.07, 0.02));
    });
}

void addClap(LoopBuffer& loop, double start, float gain, std::uint32_t seed) {
    Noise noise(seed);
    double low = 0;
    addSound(loop, start, 0.35, gain, 0, [&](double t) {
        // Noise through a one-pole low-pass, minus its lows: a band around 1 to 3 kHz.
        const double white = noise.next();
        const double previous = low;
        low += 0.35 * (white - low);
        // For a constant input low equals previous, and a tenth of it remains: the lows are
        // weakened, not removed.
        const double band = low - previous * 0.9;
        const double body = 0.3 * std::sin(twoPi * 190 * t) * std::exp(-t / 0.05);
        return (band * std::exp(-t / 0.09) + body) * smoothStep(t, 0.002) * (1 - smoothStep(t - 0.3, 0.05));
    });
}

void pingPongEcho(LoopBuffer& loop, double delay, float feedback) {
    const std::int64_t length = loop.frames();
    const std::int64_t lag = loop.frameAt(delay);
    // The loop below overwrites both channels, and each pass needs the sound without echo again.
    const std::vector<float> dryLeft = loop.left, dryRight = loop.right;
    // The repeats of the loop's end reach its start: a second pass starts from the first pass's
    // end, by which time what the first pass missed has decayed by feedback^(length / lag).
    for (int pass = 0; pass < 2; ++pass) {
        for (std::int64_t i = 0; i < length; ++i) {
            const auto at = static_cast<std::size_t>(i);
            // Adding length keeps the index from going negative as long as lag is at most length:
            // with length 100 and lag 30, frame 10 reads frame 80.
            const auto from = static_cast<std::size_t>((i - lag + length) % length);
            // Reading the opposite channel moves each repeat to the other side. From i = lag on,
            // the source was already rewritten in this pass, so repeats feed further repeats.
            loop.left[at] = dryLeft[at] + feedback * loop.right[from];
            loop.right[at] = dryRight[at] + feedback * loop.left[from];
        }
    }
}

} // namespace demoaudio
