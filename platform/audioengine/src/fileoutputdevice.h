// FileOutputDevice: an offline render into a file, as fast as the machine allows. Its thread waits
// between blocks until every player can deliver the next (never rendering a decoder's delay as
// silence), renders the block and hands it to the file's encoder, until stop() or until it has
// written its maximum length, when it finishes the file and ends by itself.
#pragma once

#include "audiooutputdevice.h"

#include "platform/audiofilewriter.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace platform {

class FileOutputDevice : public AudioOutputDevice {
public:
    // Creates the file; null with the writer's error when it cannot. maximumFrames 0: no limit.
    // [main-thread]
    static std::unique_ptr<FileOutputDevice> open(const std::string& path, double sampleRate, std::uint32_t channels,
                                                  AUAudioFrameCount framesPerBlock, std::uint64_t maximumFrames,
                                                  NSError* outError);
    ~FileOutputDevice() override;

    AudioOutputChoice::Kind kind() const override { return AudioOutputChoice::Kind::file; }
    double sampleRate() const override { return rate; }
    std::uint32_t channelCount() const override { return channels; }
    AUAudioFrameCount framesPerBlock() const override { return frames; }
    std::string description() const override;

    bool start(RenderPlan& plan, NSError* outError) override;
    void stop() override;
    bool finished() const override { return done.load(std::memory_order_acquire); }

private:
    FileOutputDevice(std::unique_ptr<AudioFileWriter> writer, double sampleRate, std::uint32_t channels,
                     AUAudioFrameCount framesPerBlock, std::uint64_t maximumFrames);
    void run(RenderPlan& plan);

    std::unique_ptr<AudioFileWriter> writer;
    const double rate;
    const std::uint32_t channels;
    const AUAudioFrameCount frames;
    const std::uint64_t maximumFrames;
    std::uint64_t written = 0;
    std::vector<std::vector<float>> memory;
    std::vector<float*> pointers;
    std::atomic<bool> stopping{false};
    std::atomic<bool> done{false};
    std::thread thread;
};

} // namespace platform
