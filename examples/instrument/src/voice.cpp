/*
 * Plays one note: an oscillator shaped by an envelope and a smoothed gain, added to whatever the
 * buffers already hold. The setters store targets that render reads, and those affecting pitch
 * retune the oscillator at once. A voice is free again when its envelope ends, at which point it
 * also gives up its note identifier.
 */
#include "examples/instrument/voice.h"

#include <cmath>

namespace Orvanne::Examples::Instrument {
namespace {

constexpr double tuningLimit = 96.0;
constexpr double pressureGain = 0.5;       // full pressure: half as loud again
constexpr double pressureBrightness = 0.3; // and somewhat brighter
constexpr double gainSmoothingSeconds = 0.003;

double clamp01(double value) { return value > 0 ? (value < 1 ? value : 1.0) : 0.0; }

} // namespace

void Voice::setSampleRate(double rate) {
    if (!(rate > 0)) return;
    sampleRate = rate;
    envelope.setSampleRate(rate);
    gainSmoothing = 1.0 - std::exp(-1.0 / (gainSmoothingSeconds * rate));
    retune();
}

void Voice::start(const NoteStart& start, uint64 order, double attackSeconds) {
    const bool wasSounding = envelope.isActive();
    note = start;
    note.velocity = static_cast<float>(clamp01(start.velocity));
    startOrder = order;
    // Expression belongs to a single note and starts afresh; the bend is left alone because the
    // pool sets it for all voices.
    tuningSemitones = 0;
    volumeGain = 1;
    lift = 0;
    pressureAmount = 0;
    retune();
    // A voice taken over while sounding keeps its oscillator phase and gain, since a jump in
    // either would click.
    if (!wasSounding) {
        oscillator.reset();
        smoothedGain = note.velocity; // a new note starts from silence through its envelope
    }
    envelope.start(attackSeconds);
}

void Voice::release(double releaseSeconds) { envelope.release(releaseSeconds); }

void Voice::stop() {
    envelope.reset();
    note.noteId = -1;
}

void Voice::setTuning(double semitones) {
    if (!std::isfinite(semitones)) return;
    tuningSemitones = semitones > tuningLimit ? tuningLimit : (semitones < -tuningLimit ? -tuningLimit : semitones);
    retune();
}

void Voice::setBend(double semitones) {
    if (!std::isfinite(semitones) || semitones == bendSemitones) return;
    bendSemitones = semitones;
    retune();
}

void Voice::setVolume(double gain) {
    if (std::isfinite(gain)) volumeGain = clamp01(gain);
}

void Voice::setBrightness(double amount) {
    if (std::isfinite(amount)) lift = clamp01(amount);
}

void Voice::setPressure(double amount) {
    if (std::isfinite(amount)) pressureAmount = clamp01(amount);
}

double Voice::frequency() const {
    // All parts are in semitones: pitch 60 with 50 cents and a tuning of 2 gives 62.5 without
    // bend.
    return noteFrequency(note.pitch + note.tuningCents / 100.0 + tuningSemitones + bendSemitones);
}

void Voice::retune() { oscillator.setFrequency(frequency(), sampleRate); }

void Voice::render(float* left, float* right, int32 frames, double brightness) {
    if (!envelope.isActive()) return;
    const double base = clamp01(brightness);
    // The lift covers a share of what is left above the base: 0.5 with a lift of 0.5 gives 0.75,
    // and full pressure brings that to 1.05, limited to 1.
    const double morph = clamp01(base + (1.0 - base) * lift + pressureBrightness * pressureAmount);
    const double target = note.velocity * volumeGain * (1.0 + pressureGain * pressureAmount);
    for (int32 i = 0; i < frames; ++i) {
        smoothedGain += (target - smoothedGain) * gainSmoothing;
        const float sample = static_cast<float>(oscillator.next(morph) * envelope.next() * smoothedGain);
        if (left) left[i] += sample;
        if (right) right[i] += sample;
        if (!envelope.isActive()) {
            note.noteId = -1; // ended: its identifier is free again
            return;
        }
    }
}

} // namespace Orvanne::Examples::Instrument
