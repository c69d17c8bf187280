// PortAudio: the machine's output devices (PortAudioSystem) and one of them opened for the engine
// (PortAudioOutputDevice), non-interleaved 32-bit float, rendered from PortAudio's callback thread.
//
// PortAudio is initialised at first use, with the ALSA and JACK libraries' error and info printers
// silenced first: probing them without a sound server prints dozens of lines. It reads the
// machine's devices only when it starts: a fresh list starts it again, which it can only while
// none of its streams is open.
#pragma once

#include "outputdevicesystem.h"

#include <memory>
#include <string>

namespace platform {

class PortAudioSystem : public OutputDeviceSystem {
public:
    // The process's. [main-thread]
    static PortAudioSystem& instance();

    std::vector<SystemOutputDevice> outputDevices(bool fresh, std::string& reason) override;
    bool takesRate(const SystemOutputDevice& device, std::uint32_t channels, double rate) override;
    std::unique_ptr<AudioOutputDevice> open(const SystemOutputDevice& device, AudioOutputChoice::Kind kind, double rate,
                                            std::uint32_t channels, AUAudioFrameCount framesPerBlock,
                                            std::string& reason) override;
};

class PortAudioOutputDevice : public AudioOutputDevice {
public:
    ~PortAudioOutputDevice() override;

    AudioOutputChoice::Kind kind() const override { return deviceKind; }
    double sampleRate() const override { return rate; }
    std::uint32_t channelCount() const override { return channels; }
    AUAudioFrameCount framesPerBlock() const override { return frames; }
    std::string description() const override;

    bool start(RenderPlan& plan, NSError* outError) override;
    void stop() override;

    // The callback: renders the plan into PortAudio's buffers. [render-thread]
    RenderPlan* renderPlan() const { return plan; }

private:
    friend class PortAudioSystem;
    PortAudioOutputDevice() = default;

    void* stream = nullptr; // PaStream
    AudioOutputChoice::Kind deviceKind = AudioOutputChoice::Kind::systemDefault;
    std::string deviceName;
    double rate = 0;
    std::uint32_t channels = 0;
    AUAudioFrameCount frames = 0;
    RenderPlan* plan = nullptr;
    bool started = false;
};

} // namespace platform
