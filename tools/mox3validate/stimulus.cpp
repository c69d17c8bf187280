#include "stimulus.h"

#include "offlinehost/testsignal.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace Orvanne::Mox::Validation {
namespace {

// Channels of input audio a stimulus carries: as many as input bus 0 has, at least one.
std::size_t inputChannelsFor(const UnitProfile& profile) {
    uint32 most = 0;
    for (const uint32 channels : profile.inputChannels) most = std::max(most, channels);
    return profile.hasAudioInput() ? most : 0;
}

} // namespace

Stimulus Stimulus::programme(const UnitProfile& profile, double rate, uint64 frames, std::mt19937_64& random,
                             float peakLevel) {
    Stimulus stimulus;
    const std::size_t channels = inputChannelsFor(profile);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    stimulus.input.assign(channels, std::vector<float>(frames));
    for (std::size_t c = 0; c < channels; ++c) {
        // Each channel a little apart, so that a unit that swaps or mixes channels shows it.
        const double offset = 0.25 * static_cast<double>(c);
        for (uint64 i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double tone = 0.55 * std::sin(2 * std::numbers::pi * 220 * t + offset) +
                                0.35 * std::sin(2 * std::numbers::pi * 1100 * t + 2 * offset);
            stimulus.input[c][i] = peakLevel * static_cast<float>(tone + 0.1 * noise(random));
        }
    }
    if (profile.takesMIDI) {
        // A note every 0.15 s, each held 0.1 s: several start and end in any render of a few
        // hundred milliseconds.
        const uint64 step = std::max<uint64>(1, static_cast<uint64>(0.15 * rate));
        const uint64 held = std::max<uint64>(1, static_cast<uint64>(0.1 * rate));
        std::uniform_int_distribution<int> pitch(48, 84);
        std::uniform_int_distribution<int> velocity(40, 127);
        for (uint64 at = 0; at + held < frames; at += step) {
            const auto note = static_cast<uint8>(pitch(random));
            stimulus.schedule.noteOn(at, 0, note, static_cast<uint8>(velocity(random)));
            stimulus.schedule.noteOff(at + held, 0, note);
            ++stimulus.started;
        }
    }
    return stimulus;
}

Stimulus Stimulus::denormals(const UnitProfile& profile, uint64 frames, std::mt19937_64& random) {
    Stimulus stimulus;
    const std::size_t channels = inputChannelsFor(profile);
    // Every subnormal float, as bit patterns: exponent 0, a mantissa that is not all zeros.
    std::uniform_int_distribution<std::uint32_t> mantissa(1, (1u << 23) - 1);
    std::bernoulli_distribution negative(0.5);
    stimulus.input.assign(channels, std::vector<float>(frames));
    for (auto& channel : stimulus.input) {
        for (float& sample : channel) {
            const std::uint32_t bits = mantissa(random) | (negative(random) ? 0x80000000u : 0u);
            sample = std::bit_cast<float>(bits);
        }
    }
    return stimulus;
}

Stimulus Stimulus::silence() { return Stimulus(); }

void Stimulus::feed(OfflineHost& host) const { host.setInput(bufferInput(input)); }

} // namespace Orvanne::Mox::Validation
