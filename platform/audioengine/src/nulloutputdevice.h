// NullOutputDevice: a device that plays nothing and keeps real time. Its thread renders one block,
// then sleeps until the absolute deadline of the next on the steady clock (deadlines counted from
// the start, so that sleeping late never accumulates into drift). A thread that falls more than
// four blocks behind starts counting again from now rather than render a burst.
#pragma once

#include "audiooutputdevice.h"

#include <atomic>
#include <thread>
#include <vector>

namespace platform {

class NullOutputDevice : public AudioOutputDevice {
public:
    // Allocates the block's memory. [main-thread]
    NullOutputDevice(double sampleRate, std::uint32_t channels, AUAudioFrameCount framesPerBlock);
    ~NullOutputDevice() override;

    AudioOutputChoice::Kind kind() const override { return AudioOutputChoice::Kind::null; }
    double sampleRate() const override { return rate; }
    std::uint32_t channelCount() const override { return channels; }
    AUAudioFrameCount framesPerBlock() const override { return frames; }
    std::string description() const override;

    bool start(RenderPlan& plan, NSError* outError) override;
    void stop() override;

private:
    // The device's thread: the render loop. Only plan.render allocates nothing there; the loop
    // itself does nothing but sleep.
    void run(RenderPlan& plan);

    const double rate;
    const std::uint32_t channels;
    const AUAudioFrameCount frames;
    std::vector<std::vector<float>> memory;
    std::vector<float*> pointers;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

} // namespace platform
