/*
 * Renders a plan offline into an audio file. open creates the file's writer first and builds a
 * device only around one that succeeded. start hands the plan to a thread, whose loop waits for
 * the decoders, renders a block into the planar memory and writes that same memory out. Two flags
 * link the threads: stopping asks the loop to leave, done tells that it has left. The thread holds
 * the plan by reference, so the plan must live until stop has joined.
 */
#include "fileoutputdevice.h"

#include "platform/nslog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace platform {

std::unique_ptr<FileOutputDevice> FileOutputDevice::open(const std::string& path, double sampleRate,
                                                         std::uint32_t channels, AUAudioFrameCount framesPerBlock,
                                                         std::uint64_t maximumFrames, NSError* outError) {
    AudioFileWriter::Settings settings;
    settings.sampleRate = sampleRate;
    settings.channels = channels;
    auto writer = AudioFileWriter::create(path, settings, outError);
    if (!writer) return nullptr;
    return std::unique_ptr<FileOutputDevice>(
        new FileOutputDevice(std::move(writer), sampleRate, channels, framesPerBlock, maximumFrames));
}

FileOutputDevice::FileOutputDevice(std::unique_ptr<AudioFileWriter> fileWriter, double sampleRate,
                                   std::uint32_t channelCount, AUAudioFrameCount framesPerBlock,
                                   std::uint64_t maximum)
    : writer(std::move(fileWriter)), rate(sampleRate), channels(channelCount), frames(framesPerBlock),
      maximumFrames(maximum), memory(channelCount, std::vector<float>(framesPerBlock, 0.0f)) {
    // memory is never resized after this, so the channel pointers stay valid for the device's
    // life.
    for (auto& channel : memory) pointers.push_back(channel.data());
}

FileOutputDevice::~FileOutputDevice() { stop(); }

std::string FileOutputDevice::description() const {
    char text[160];
    std::snprintf(text, sizeof(text), ", %.0f Hz, %u channels, %u-frame blocks", rate, channels, frames);
    std::string limit = maximumFrames ? ", at most " + std::to_string(maximumFrames) + " frames" : "";
    return "file \"" + writer->path() + "\" (offline, " + writer->typeDescription() + ")" + text + limit;
}

bool FileOutputDevice::start(RenderPlan& plan, NSError*) {
    // The thread stays joinable after run ends by itself, until stop joins it; done covers the
    // time after that join.
    if (thread.joinable() || done.load()) return true; // a file is written once
    stopping.store(false);
    thread = std::thread([this, &plan] { run(plan); });
    return true;
}

void FileOutputDevice::stop() {
    stopping.store(true);
    if (thread.joinable()) thread.join();
}

void FileOutputDevice::run(RenderPlan& plan) {
    NSError error;
    bool failed = false;
    while (!stopping.load(std::memory_order_acquire) && (maximumFrames == 0 || written < maximumFrames)) {
        // The last block is cut to what the limit leaves: blocks of 512 under a limit of 1200 come
        // out as 512, 512 and 176.
        const auto block = static_cast<AUAudioFrameCount>(
            maximumFrames ? std::min<std::uint64_t>(frames, maximumFrames - written) : frames);
        // Between blocks, not inside a render call: wait for the decoders.
        while (!plan.readyFor(block) && !stopping.load(std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // The wait above also ends on stopping, perhaps with the decoders still behind; leaving
        // here keeps such a block out of the file.
        if (stopping.load(std::memory_order_acquire)) break;
        plan.render(block, pointers.data());
        if (!writer->write(pointers.data(), block, &error)) {
            failed = true;
            break;
        }
        written += block;
    }
    // Reached on stop as well as at the limit, so a render cut short is finished too. After a
    // failed write, error keeps the write's reason.
    if (!failed && !writer->finish(&error)) failed = true;
    if (failed) NSLog("audio output: %@", error.localizedDescription());
    done.store(true, std::memory_order_release);
}

} // namespace platform
