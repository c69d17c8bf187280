// PortAudioOutputDevice: the machine's default output device through PortAudio, non-interleaved
// 32-bit float, rendered from PortAudio's callback thread.
//
// PortAudio is initialised once per process, with the ALSA and JACK libraries' error and info
// printers silenced first: probing them without a sound server prints dozens of lines.
#pragma once

#include "audiooutputdevice.h"

#include <memory>
#include <string>

namespace platform {

class PortAudioOutputDevice : public AudioOutputDevice {
public:
    // Opens the default output for channels channels (fewer when it has fewer) at preferredRate when
    // it takes that rate, else at its own. Null with the reason when there is no default output or
    // it cannot be opened. [main-thread]
    static std::unique_ptr<PortAudioOutputDevice> open(double preferredRate, std::uint32_t channels,
                                                       AUAudioFrameCount framesPerBlock, std::string& reason);
    ~PortAudioOutputDevice() override;

    AudioOutputChoice::Kind kind() const override { return AudioOutputChoice::Kind::systemDefault; }
    double sampleRate() const override { return rate; }
    std::uint32_t channelCount() const override { return channels; }
    AUAudioFrameCount framesPerBlock() const override { return frames; }
    std::string description() const override;

    bool start(RenderPlan& plan, NSError* outError) override;
    void stop() override;

    // The callback: renders the plan into PortAudio's buffers. [render-thread]
    RenderPlan* renderPlan() const { return plan; }

private:
    PortAudioOutputDevice() = default;

    void* stream = nullptr; // PaStream
    std::string deviceName;
    double rate = 0;
    std::uint32_t channels = 0;
    AUAudioFrameCount frames = 0;
    RenderPlan* plan = nullptr;
    bool started = false;
};

} // namespace platform
