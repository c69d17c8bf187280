// The instrument through the wrapper, as a host plays it: loaded from its container bundle (only
// inside auv3.appex), rendered offline, measured from the audio that comes out.
#include "examples/instrument/ids.h"
#include "examples/instrument/noteexpression.h"
#include "offlinehost/frequency.h"
#include "offlinehost/levels.h"
#include "offlinehost/offlinehost.h"
#include "offlinehost/renderschedule.h"
#include "platform/auparameter.h"
#include "platform/auparametertree.h"
#include "rtcheck/allocationhook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <numbers>

using namespace Orvanne;
using namespace Orvanne::Mox;
namespace Instrument = Orvanne::Examples::Instrument;

namespace {

// Magnitudes of single frequencies in a stretch of audio under a Hann window (Goertzel's
// recurrence), and the peak near a frequency.
class Spectrum {
public:
    Spectrum(const std::vector<float>& samples, double sampleRate) : rate(sampleRate), windowed(samples.size()) {
        const double n = static_cast<double>(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            windowed[i] = samples[i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / n));
    }

    double magnitude(double frequency) const {
        const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
        double s1 = 0;
        double s2 = 0;
        for (const double x : windowed) {
            const double s0 = x + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2)) /
               static_cast<double>(windowed.size());
    }

    // The frequency within ±4 Hz of around where the spectrum peaks, to 0.01 Hz.
    double peakNear(double around) const {
        double best = around;
        for (const auto& [step, span] : {std::pair{0.2, 4.0}, std::pair{0.01, 0.2}}) {
            const double centre = best;
            double bestMagnitude = -1;
            for (double f = centre - span; f <= centre + span; f += step) {
                const double m = magnitude(f);
                if (m > bestMagnitude) {
                    bestMagnitude = m;
                    best = f;
                }
            }
        }
        return best;
    }

private:
    double rate;
    std::vector<double> windowed;
};

// Equal temperament from A4 = 440 Hz; note may carry a fraction of a semitone.
double tone(double note) { return 440.0 * std::exp2((note - 69.0) / 12.0); }

// The 14-bit pitch-bend value that bends an MPE note by semitones.
uint16 bendFor(double semitones) {
    const double range = Instrument::defaultTuningRange;
    return static_cast<uint16>(std::lround((semitones + range) / (2 * range) * 16383.0));
}
// What the instrument makes of a 14-bit bend: the wrapper's mapping onto the tuning range.
double semitonesOf(uint16 bend) {
    const double range = Instrument::defaultTuningRange;
    return -range + 2 * range * (bend * (1.0 / 16383.0));
}

class InstrumentThroughWrapper : public ::testing::Test {
protected:
    void SetUp() override {
        auto description = OfflineHost::defaultDescription();
        description.componentType = platform::UTGetOSTypeFromString("aumu");
        host = OfflineHost::create(description, error);
        ASSERT_NE(nullptr, host) << error;
    }

    void prepare(double sampleRate) {
        RenderSetup setup;
        setup.sampleRate = sampleRate;
        setup.maxFrames = block;
        setup.outputChannels = {2};
        ASSERT_EQ(true, host->prepare(setup, error)) << error;
    }

    // Sets a parameter as a host does, and lets the main thread carry it to the controller.
    void setParameter(ParameterId id, float value) {
        auto parameter = host->unit()->parameterTree()->parameterWithAddress(id);
        ASSERT_NE(nullptr, parameter);
        parameter->setValue(value);
        host->idle();
    }

    // frames frames of the left channel, rendered with the schedule's events.
    std::vector<float> render(RenderSchedule& schedule, uint64 frames) {
        std::vector<float> samples;
        samples.reserve(frames);
        while (samples.size() < frames) {
            const uint32 count = static_cast<uint32>(std::min<uint64>(block, frames - samples.size()));
            EXPECT_EQ(0, host->renderBlock(count, schedule.eventsForBlock(host->position(), count)));
            samples.insert(samples.end(), host->output(0), host->output(0) + count);
        }
        return samples;
    }

    static std::vector<float> part(const std::vector<float>& samples, double rate, double fromSeconds, double toSeconds) {
        return {samples.begin() + static_cast<long>(fromSeconds * rate), samples.begin() + static_cast<long>(toSeconds * rate)};
    }

    static constexpr uint32 block = 512;
    std::string error;
    std::unique_ptr<OfflineHost> host;
};

} // namespace

TEST_F(InstrumentThroughWrapper, NoteA4SoundsAt440HzAtEverySampleRate) {
    for (const double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        prepare(rate);
        RenderSchedule schedule;
        schedule.noteOn(0, 0, 69, 100);
        const auto samples = render(schedule, static_cast<uint64>(rate));
        const auto steady = part(samples, rate, 0.1, 1.0);
        const auto frequency = estimateFrequency(steady.data(), steady.size(), rate);
        ASSERT_EQ(true, frequency.has_value());
        EXPECT_NEAR(440.0, *frequency, 0.5);
        EXPECT_GT(measureLevels(steady.data(), steady.size()).rmsDBFS(), -40.0);
    }
}

TEST_F(InstrumentThroughWrapper, NoteOffEndsTheNoteWithinTheRelease) {
    const double rate = 48000;
    prepare(rate);
    RenderSchedule schedule;
    schedule.noteOn(0, 0, 60, 100).noteOff(24000, 0, 60);
    const auto samples = render(schedule, 48000);
    const auto held = part(samples, rate, 0.3, 0.5);
    const auto fading = part(samples, rate, 0.5, 0.51);
    const auto after = part(samples, rate, 0.6, 1.0); // the default release is 50 ms
    EXPECT_GT(measureLevels(held.data(), held.size()).rmsDBFS(), -40.0);
    EXPECT_GT(measureLevels(fading.data(), fading.size()).peak, 0.0) << "a release, not a cut";
    EXPECT_EQ(0.0, measureLevels(after.data(), after.size()).peak);
}

TEST_F(InstrumentThroughWrapper, AnMPEPitchBendRetunesOnlyTheNoteOnItsChannel) {
    const double rate = 48000;
    prepare(rate);
    setParameter(Instrument::brightnessId, 0.0f); // sines: a clean spectrum
    const uint16 bend = bendFor(2.0);
    RenderSchedule schedule;
    // Channel 15 is a member channel only because the instrument set the zone to 1..15.
    schedule.noteOn(0, 1, 57, 100).noteOn(0, 15, 64, 100);
    schedule.midi(9600, {0xEF, static_cast<uint8>(bend & 0x7F), static_cast<uint8>(bend >> 7)});
    const auto samples = render(schedule, static_cast<uint64>(1.4 * rate));
    const Spectrum measured(part(samples, rate, 0.3, 1.4), rate);

    // A member channel's note starts with the channel's centred bend: a hair above its pitch.
    const double unbentA = tone(57 + semitonesOf(8192));
    const double bentB = tone(64 + semitonesOf(bend));
    const double unbentB = tone(64);
    EXPECT_NEAR(unbentA, measured.peakNear(tone(57)), 0.5);
    EXPECT_NEAR(bentB, measured.peakNear(bentB), 0.5);
    EXPECT_LT(measured.magnitude(unbentB), 0.05 * measured.magnitude(bentB))
        << "nothing is left at the bent note's old pitch";
}

TEST_F(InstrumentThroughWrapper, OnThePlainRouteABendIsThePitchBendParameterAndMovesEveryNoteAlike) {
    const double rate = 48000;
    prepare(rate);
    setParameter(Instrument::brightnessId, 0.0f);
    setParameter(Instrument::mpeId, 0.0f); // the controller switches the wrapper's MPE input off
    RenderSchedule schedule;
    schedule.noteOn(0, 2, 57, 100).noteOn(0, 3, 64, 100);
    // Full bend up, on the second note's channel only: two semitones through the MIDI mapping.
    schedule.midi(9600, {0xE3, 0x7F, 0x7F});
    const auto samples = render(schedule, static_cast<uint64>(1.4 * rate));
    const Spectrum measured(part(samples, rate, 0.3, 1.4), rate);

    // Not a note expression of the note on that channel: both notes moved by the same interval.
    const double a = tone(57 + 2);
    const double b = tone(64 + 2);
    EXPECT_NEAR(a, measured.peakNear(a), 0.5);
    EXPECT_NEAR(b, measured.peakNear(b), 0.5);
    EXPECT_LT(measured.magnitude(tone(57)), 0.05 * measured.magnitude(a)) << "nothing is left unbent";
    EXPECT_LT(measured.magnitude(tone(64)), 0.05 * measured.magnitude(b));
    const double ratio = measured.magnitude(b) / measured.magnitude(a);
    EXPECT_NEAR(1.0, ratio, 0.2) << "both notes at the same strength";

    host->idle(); // the wrapper made the bend an edit of Pitch Bend, which the tree shows
    EXPECT_EQ(1.0f, host->unit()->parameterTree()->parameterWithAddress(Instrument::pitchBendId)->value());
}

TEST_F(InstrumentThroughWrapper, RenderingAllocatesNothingAfterWarmUp) {
    const double rate = 48000;
    prepare(rate);
    RenderSchedule schedule;
    // Warm-up, then a busy second: plain and MPE notes, bends, pressure, slides, more notes than voices.
    schedule.noteOn(0, 0, 60, 90).noteOff(4000, 0, 60);
    for (uint8 i = 0; i < 40; ++i) {
        const uint64 at = 8192 + i * 1000u;
        const uint8 channel = static_cast<uint8>(i % 16);
        schedule.noteOn(at, channel, static_cast<uint8>(40 + i), 100);
        schedule.midi(at + 100, {static_cast<uint8>(0xE0 | channel), 0x10, 0x45});
        schedule.midi(at + 200, {static_cast<uint8>(0xD0 | channel), 0x50});
        schedule.midi(at + 300, {static_cast<uint8>(0xB0 | channel), 74, 0x30});
        if (i % 3 == 0) schedule.noteOff(at + 20000, channel, static_cast<uint8>(40 + i));
    }
    for (uint64 start = 0; start < 8192; start += block)
        ASSERT_EQ(0, host->renderBlock(block, schedule.eventsForBlock(start, block)));

    std::size_t allocations = 0;
    std::size_t locks = 0;
    {
        Orvanne::AllocationHook hook;
        for (uint64 start = 8192; start < 8192 + 48000; start += block)
            host->renderBlock(block, schedule.eventsForBlock(start, block));
        allocations = hook.allocations();
        locks = hook.locks();
    }
    EXPECT_EQ(0u, allocations);
    EXPECT_EQ(0u, locks);
    EXPECT_GT(measureLevels(host->output(0), block).peak, 0.0) << "the voices were playing";
}

TEST_F(InstrumentThroughWrapper, ProgramsAreTheFactoryPresetsAndTheFullStateKeepsTheSound) {
    auto presets = host->unit()->factoryPresets();
    ASSERT_NE(nullptr, presets);
    std::vector<std::string> names;
    for (const auto& preset : *presets) names.push_back(preset->name().value_or(""));
    EXPECT_EQ((std::vector<std::string>{"Init", "Soft Keys", "Bright Lead", "Slow Pad"}), names);

    prepare(48000);
    auto tree = host->unit()->parameterTree();
    host->unit()->setCurrentPreset((*presets)[2]);
    RenderSchedule none;
    render(none, 2048);
    host->idle();
    EXPECT_NEAR(0.9, tree->parameterWithAddress(Instrument::brightnessId)->value(), 1e-6) << "Bright Lead: 90 %";
    EXPECT_NEAR(0.5, tree->parameterWithAddress(Instrument::programId)->value(), 1e-6);

    setParameter(Instrument::volumeId, 0.25f);
    render(none, 512); // the processor, whose state is saved, takes the change with the next block
    const auto state = host->unit()->fullState();
    ASSERT_NE(nullptr, state);

    std::string otherError;
    auto description = OfflineHost::defaultDescription();
    description.componentType = platform::UTGetOSTypeFromString("aumu");
    auto other = OfflineHost::create(description, otherError);
    ASSERT_NE(nullptr, other) << otherError;
    auto otherTree = other->unit()->parameterTree();
    EXPECT_NEAR(0.5, otherTree->parameterWithAddress(Instrument::brightnessId)->value(), 1e-6) << "a new unit: Init";
    other->unit()->setFullState(state);
    other->idle();
    EXPECT_NEAR(0.9, otherTree->parameterWithAddress(Instrument::brightnessId)->value(), 1e-6);
    EXPECT_NEAR(0.25, otherTree->parameterWithAddress(Instrument::volumeId)->value(), 1e-6);
    EXPECT_NEAR(0.5, otherTree->parameterWithAddress(Instrument::programId)->value(), 1e-6);
}
