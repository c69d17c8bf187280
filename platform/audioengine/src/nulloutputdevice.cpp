/*
 * Drives a render plan at the pace of a real device and, given a recorder, writes each block to
 * its file. start launches the thread that runs the loop; stop raises the flag, joins, and only
 * then finishes the recording. That order matters because recording is a plain bool that the loop
 * also changes: stop reads it only once the thread is gone. The plan is held by reference and must
 * outlive the run.
 */
#include "nulloutputdevice.h"

#include "platform/nslog.h"

#include <chrono>
#include <cstdio>

namespace platform {

NullOutputDevice::NullOutputDevice(double sampleRate, std::uint32_t channelCount, AUAudioFrameCount framesPerBlock)
    : rate(sampleRate), channels(channelCount), frames(framesPerBlock),
      memory(channelCount, std::vector<float>(framesPerBlock, 0.0f)) {
    for (auto& channel : memory) pointers.push_back(channel.data());
}

NullOutputDevice::NullOutputDevice(double sampleRate, std::uint32_t channelCount, AUAudioFrameCount framesPerBlock,
                                   std::unique_ptr<AudioFileWriter> fileRecorder)
    : NullOutputDevice(sampleRate, channelCount, framesPerBlock) {
    // Set in the body because a delegating constructor can initialise no members itself.
    recorder = std::move(fileRecorder);
    recording = recorder != nullptr;
}

NullOutputDevice::~NullOutputDevice() { stop(); }

std::string NullOutputDevice::description() const {
    char text[160];
    std::snprintf(text, sizeof(text), "null device (real time), %.0f Hz, %u channels, %u-frame blocks", rate,
                  channels, frames);
    if (!recorder) return text;
    return std::string(text) + ", recording into \"" + recorder->path() + "\" (" + recorder->typeDescription() + ")";
}

bool NullOutputDevice::start(RenderPlan& plan, NSError*) {
    // Assigning to a thread that is still joinable would terminate the program, so an earlier run
    // is joined first, which also closes its recording.
    stop();
    stopping.store(false);
    thread = std::thread([this, &plan] { run(plan); });
    return true;
}

void NullOutputDevice::stop() {
    stopping.store(true);
    // Taken before the join, which makes the thread unjoinable. A stop with no run before it
    // leaves the recorder alone, so the destructor may call stop again.
    const bool ran = thread.joinable();
    if (ran) thread.join();
    if (ran && recording) {
        // A file is recorded once: the next start of this device plays without recording.
        recording = false;
        NSError error;
        if (!recorder->finish(&error)) NSLog("audio output: %@", error.localizedDescription());
    }
}

void NullOutputDevice::run(RenderPlan& plan) {
    using Clock = std::chrono::steady_clock;
    const double nanosecondsPerFrame = 1e9 / rate;
    auto start = Clock::now();
    std::uint64_t framesDone = 0;
    while (!stopping.load(std::memory_order_acquire)) {
        plan.render(frames, pointers.data());
        if (recording) {
            // Between render calls, as an offline output writes.
            NSError error;
            if (!recorder->write(pointers.data(), frames, &error)) {
                NSLog("audio output: recording ended: %@", error.localizedDescription());
                recording = false;
            }
        }
        framesDone += frames;
        // At 48000 Hz with 480-frame blocks, the third block's deadline is start plus 30 ms,
        // however late the earlier sleeps ended.
        const auto deadline =
            start + std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(framesDone) * nanosecondsPerFrame));
        const auto now = Clock::now();
        // In that example the limit is 40 ms behind. Counting then restarts from now, and the next
        // block is rendered without a sleep.
        if (now - deadline > std::chrono::nanoseconds(static_cast<std::int64_t>(4.0 * frames * nanosecondsPerFrame))) {
            start = now;
            framesDone = 0;
            continue;
        }
        std::this_thread::sleep_until(deadline);
    }
}

} // namespace platform
