/*
 * Supplies material for test renders: a sine, recorded channels and a short MIDI phrase. Both
 * input sources work from the absolute position alone, so the samples do not depend on how a
 * render is split into blocks.
 */
#include "offlinehost/testsignal.h"

#include <cmath>
#include <numbers>

namespace Orvanne::Mox {

SineSource::SineSource(double frequency, double sampleRate, double amplitude)
    : frequency(frequency), sampleRate(sampleRate), amplitude(amplitude) {}

float SineSource::sampleAt(uint64 position) const {
    // The phase from the whole cycles elapsed, so that long renders keep their precision.
    const double cycles = static_cast<double>(position) * frequency / sampleRate;
    // At 440 Hz and 48000 Hz, position 1000 is about 9.167 cycles, which leaves a phase of 0.167.
    const double phase = cycles - std::floor(cycles);
    return static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * phase));
}

InputSource SineSource::source() const {
    // Captures this, so the SineSource must outlive the returned source.
    return [this](uint32, uint64 position, uint32 frames, float* const* channels, uint32 channelCount) {
        for (uint32 f = 0; f < frames; ++f) {
            const float sample = sampleAt(position + f);
            for (uint32 c = 0; c < channelCount; ++c) channels[c][f] = sample;
        }
    };
}

InputSource bufferInput(const std::vector<std::vector<float>>& channels) {
    // The samples are referenced, not copied, so channels must outlive the source. Missing
    // channels and positions past the end read as silence.
    return [&channels](uint32, uint64 position, uint32 frames, float* const* out, uint32 channelCount) {
        for (uint32 c = 0; c < channelCount; ++c) {
            const std::vector<float>* source = c < channels.size() ? &channels[c] : nullptr;
            for (uint32 f = 0; f < frames; ++f) {
                const uint64 at = position + f;
                out[c][f] = source && at < source->size() ? (*source)[at] : 0.0f;
            }
        }
    };
}

uint32 addTestPhrase(RenderSchedule& schedule, double sampleRate, uint64 frames) {
    static constexpr uint8 notes[] = {60, 64, 67, 72};
    if (!(sampleRate > 0)) return 0;
    const auto step = static_cast<uint64>(sampleRate * 0.25);
    const auto held = static_cast<uint64>(sampleRate * 0.2);
    if (step == 0 || held == 0) return 0;
    uint32 added = 0;
    // A note is added only if its note off also falls before frames: 48000 frames at 48000 Hz hold
    // four, starting 12000 apart and held for 9600.
    for (uint64 start = 0; start + held < frames; start += step) {
        const uint8 note = notes[added % std::size(notes)];
        schedule.noteOn(start, 0, note, 100).noteOff(start + held, 0, note);
        ++added;
    }
    return added;
}

} // namespace Orvanne::Mox
