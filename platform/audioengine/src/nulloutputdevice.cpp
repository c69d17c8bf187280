#include "nulloutputdevice.h"

#include <chrono>
#include <cstdio>

namespace platform {

NullOutputDevice::NullOutputDevice(double sampleRate, std::uint32_t channelCount, AUAudioFrameCount framesPerBlock)
    : rate(sampleRate), channels(channelCount), frames(framesPerBlock),
      memory(channelCount, std::vector<float>(framesPerBlock, 0.0f)) {
    for (auto& channel : memory) pointers.push_back(channel.data());
}

NullOutputDevice::~NullOutputDevice() { stop(); }

std::string NullOutputDevice::description() const {
    char text[160];
    std::snprintf(text, sizeof(text), "null device (real time), %.0f Hz, %u channels, %u-frame blocks", rate,
                  channels, frames);
    return text;
}

bool NullOutputDevice::start(RenderPlan& plan, NSError*) {
    stop();
    stopping.store(false);
    thread = std::thread([this, &plan] { run(plan); });
    return true;
}

void NullOutputDevice::stop() {
    stopping.store(true);
    if (thread.joinable()) thread.join();
}

void NullOutputDevice::run(RenderPlan& plan) {
    using Clock = std::chrono::steady_clock;
    const double nanosecondsPerFrame = 1e9 / rate;
    auto start = Clock::now();
    std::uint64_t framesDone = 0;
    while (!stopping.load(std::memory_order_acquire)) {
        plan.render(frames, pointers.data());
        framesDone += frames;
        const auto deadline =
            start + std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(framesDone) * nanosecondsPerFrame));
        const auto now = Clock::now();
        if (now - deadline > std::chrono::nanoseconds(static_cast<std::int64_t>(4.0 * frames * nanosecondsPerFrame))) {
            start = now;
            framesDone = 0;
            continue;
        }
        std::this_thread::sleep_until(deadline);
    }
}

} // namespace platform
