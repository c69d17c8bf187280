// What the engine's tests share: audio files of known content written through FFmpeg's encoders
// (no audio file lives in the repository), damaged copies of them, reading a file back whole, and
// two audio units of the tests' own that report what they render through a probe.
#pragma once

#include "platform/auaudiounit.h"
#include "platform/avaudiofile.h"
#include "rtcheck/allocationhook.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace enginetest {

// ---- Files of known content ------------------------------------------------------------------------

// The content every generated file holds: channel 0 a 440 Hz sine of peak 0.5, channel 1 silence
// but for an impulse of 0.9 at impulseFrame, every further channel c a sine of (440 + 110 c) Hz
// of peak 0.25.
struct KnownContent {
    static constexpr std::int64_t impulseFrame = 7000;
    static float sample(std::uint32_t channel, std::int64_t frame, double rate) {
        if (channel == 1) return frame == impulseFrame ? 0.9f : 0.0f;
        const double frequency = channel == 0 ? 440.0 : 440.0 + 110.0 * channel;
        const double peak = channel == 0 ? 0.5 : 0.25;
        return static_cast<float>(peak * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(frame) / rate));
    }
};

// Channel c of frames frames at rate, made by sample(c, frame).
using SampleFunction = float (*)(std::uint32_t channel, std::int64_t frame, double rate);

// Writes a file of the type its name's extension says (a .wav of 32-bit float samples with
// floatSamples); fails the calling test (and answers an empty path) when the writer refuses.
std::filesystem::path writeAudioFile(const std::filesystem::path& path, double rate, std::uint32_t channels,
                                     std::int64_t frames, SampleFunction sample = &KnownContent::sample,
                                     bool floatSamples = false);

// Copies of a file: its first fraction of bytes; bytes in the middle overwritten with noise.
std::filesystem::path truncatedCopy(const std::filesystem::path& file, double fraction, const std::string& name);
std::filesystem::path corruptedCopy(const std::filesystem::path& file, const std::string& name);

// A file read whole through AVAudioFile, or the error that refused it.
struct DecodedFile {
    std::shared_ptr<platform::AVAudioFile> file;
    platform::NSError error;
    std::vector<std::vector<float>> channels;
};
DecodedFile readWhole(const std::filesystem::path& path);

// A fresh folder, removed with its contents afterwards.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& path() const { return root; }
    std::filesystem::path operator/(const std::string& name) const { return root / name; }

private:
    std::filesystem::path root;
};

// ---- Audio units of the tests' own -------------------------------------------------------------------

// What a test unit did on the render thread, in memory made beforehand so that reporting it
// allocates nothing.
struct UnitProbe {
    explicit UnitProbe(std::size_t framesToRecord = 0, std::uint32_t channelsToRecord = 2)
        : recorded(channelsToRecord, std::vector<float>(framesToRecord, 0.0f)) {}

    std::atomic<float> gain{1.0f};
    std::vector<std::vector<float>> recorded; // the output's first frames, per channel
    std::atomic<std::size_t> recordedFrames{0};
    std::atomic<std::uint64_t> renders{0};
    std::atomic<std::uint32_t> renderedChannels{0};

    // Allocation hook over the render thread: armed at the first render call after
    // blocksToWatch is set, read after that many calls.
    std::atomic<int> blocksToWatch{0};
    int blocksWatched = 0; // render thread
    std::optional<Orvanne::AllocationHook> hook; // render thread
    std::atomic<bool> watched{false};
    std::atomic<std::size_t> allocations{0};
    std::atomic<std::size_t> locks{0};

    // [render-thread] Records and watches one rendered block.
    void report(const platform::AudioBufferList& output, platform::AUAudioFrameCount frames);
};

// An effect: one input and one output bus (nextChannels at first, stereo unless set; any channel
// count unless its capabilities say otherwise), output = input × gain, in place.
class GainUnit : public platform::AUAudioUnit {
public:
    static const platform::AudioComponentDescription description;
    // Taken by the next instance made.
    static inline std::shared_ptr<UnitProbe> nextProbe;
    static inline std::shared_ptr<platform::NSArray> nextCapabilities;
    static inline bool nextRefusesResources = false;
    static inline std::uint32_t nextChannels = 2;

    bool initWithComponentDescription(const platform::AudioComponentDescription& description,
                                      platform::AudioComponentInstantiationOptions options,
                                      platform::NSError* outError) override;
    std::shared_ptr<platform::AUAudioUnitBusArray> inputBusses() override { return inputs; }
    std::shared_ptr<platform::AUAudioUnitBusArray> outputBusses() override { return outputs; }
    std::shared_ptr<platform::NSArray> channelCapabilities() override { return capabilities; }
    bool allocateRenderResourcesAndReturnError(platform::NSError* outError) override;
    platform::AUInternalRenderBlock internalRenderBlock() override;

    std::shared_ptr<UnitProbe> probe;

private:
    std::shared_ptr<platform::AUAudioUnitBusArray> inputs, outputs;
    std::shared_ptr<platform::NSArray> capabilities;
    bool refusesResources = false;
};

// An instrument: no input bus, a stereo output that holds 0.25 while a note is on (MIDI from the
// render events) and silence otherwise.
class ToneUnit : public platform::AUAudioUnit {
public:
    static const platform::AudioComponentDescription description;
    static inline std::shared_ptr<UnitProbe> nextProbe;

    bool initWithComponentDescription(const platform::AudioComponentDescription& description,
                                      platform::AudioComponentInstantiationOptions options,
                                      platform::NSError* outError) override;
    std::shared_ptr<platform::AUAudioUnitBusArray> outputBusses() override { return outputs; }
    platform::AUInternalRenderBlock internalRenderBlock() override;

    std::shared_ptr<UnitProbe> probe;

private:
    std::shared_ptr<platform::AUAudioUnitBusArray> outputs;
};

// Registers both units with the component registry (once per process).
void registerTestUnits();

} // namespace enginetest
