// NullOutputDevice: a device that plays nothing and keeps real time. Its thread renders one block,
// then sleeps until the absolute deadline of the next on the steady clock (deadlines counted from
// the start, so that sleeping late never accumulates into drift). A thread that falls more than
// four blocks behind starts counting again from now rather than render a burst.
//
// Recording (the record:<path> output): each block is also handed to a file's encoder, on the
// device's thread between render calls (never inside one), and the file is finished at stop().
// A write that fails ends the recording with one log line; playing goes on.
#pragma once

#include "audiooutputdevice.h"

#include "platform/audiofilewriter.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace platform {

class NullOutputDevice : public AudioOutputDevice {
public:
    // Allocates the block's memory. [main-thread]
    NullOutputDevice(double sampleRate, std::uint32_t channels, AUAudioFrameCount framesPerBlock);
    // The same, recording into recorder's file (made for this rate and channel count).
    // [main-thread]
    NullOutputDevice(double sampleRate, std::uint32_t channels, AUAudioFrameCount framesPerBlock,
                     std::unique_ptr<AudioFileWriter> recorder);
    ~NullOutputDevice() override;

    AudioOutputChoice::Kind kind() const override {
        return recorder ? AudioOutputChoice::Kind::record : AudioOutputChoice::Kind::null;
    }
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
    std::unique_ptr<AudioFileWriter> recorder;
    bool recording = false; // the device's thread while it runs, else the main thread
    std::atomic<bool> stopping{false};
    std::thread thread;
};

} // namespace platform
