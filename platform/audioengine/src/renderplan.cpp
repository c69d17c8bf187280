#include "renderplan.h"

#include "finitesamples.h"
#include "outputlevelmeter.h"
#include "unitstage.h"

#include <chrono>
#include <cstring>

namespace platform {

RenderPlan::RenderPlan(std::unique_ptr<RenderStage> chainEnd, std::vector<const UnitStage*> unitStages,
                       std::uint32_t deviceChannels, AUAudioFrameCount frames, OutputLevelMeter* levelMeter)
    : source(std::move(chainEnd)), units(std::move(unitStages)), outputChannels(deviceChannels), maxFrames(frames),
      meter(levelMeter) {
    const std::uint32_t channels = source ? source->channelCount() : 0;
    sourceMemory.assign(channels, std::vector<float>(frames, 0.0f));
    for (auto& channel : sourceMemory) sourcePointers.push_back(channel.data());
    devicePointers.assign(deviceChannels, nullptr);
}

std::uint64_t RenderPlan::unitFailures(OSStatus* lastStatus) const {
    std::uint64_t failures = 0;
    for (const UnitStage* unit : units) {
        if (unit->failures() == 0) continue;
        failures += unit->failures();
        if (lastStatus) *lastStatus = unit->lastFailure();
    }
    return failures;
}

// ---- Render path [render-thread]: no allocation, lock, wait or log -----------------------------------

void RenderPlan::render(AUAudioFrameCount frames, float* const* device) {
    for (AUAudioFrameCount done = 0; done < frames;) {
        const AUAudioFrameCount block = frames - done < maxFrames ? frames - done : maxFrames;
        const std::uint64_t position = rendered.load(std::memory_order_relaxed);
        if (!source) {
            for (std::uint32_t d = 0; d < outputChannels; ++d) std::memset(device[d] + done, 0, block * sizeof(float));
        } else {
            AudioTimeStamp time{};
            time.mSampleTime = static_cast<double>(position);
            time.mHostTime = static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                    .count());
            time.mRateScalar = 1.0;
            time.mFlags = kAudioTimeStampSampleHostTimeValid | kAudioTimeStampRateScalarValid;
            const auto channels = static_cast<std::uint32_t>(sourcePointers.size());
            if (channels == outputChannels) {
                // The chain renders straight into the device's memory.
                for (std::uint32_t d = 0; d < outputChannels; ++d) devicePointers[d] = device[d] + done;
                source->render(time, block, devicePointers.data());
                rendered.store(position + block, std::memory_order_release);
                done += block;
                continue;
            }
            source->render(time, block, sourcePointers.data());
            for (std::uint32_t d = 0; d < outputChannels; ++d) {
                float* to = device[d] + done;
                if (channels == 1 || channels == outputChannels || (channels < outputChannels && d < channels)) {
                    std::memcpy(to, sourcePointers[channels == 1 ? 0 : d], block * sizeof(float));
                } else if (channels < outputChannels) {
                    std::memset(to, 0, block * sizeof(float));
                } else {
                    std::memset(to, 0, block * sizeof(float));
                    std::uint32_t summed = 0;
                    for (std::uint32_t c = d; c < channels; c += outputChannels, ++summed)
                        for (AUAudioFrameCount i = 0; i < block; ++i) to[i] += sourcePointers[c][i];
                    const float scale = 1.0f / static_cast<float>(summed);
                    for (AUAudioFrameCount i = 0; i < block; ++i) to[i] *= scale;
                }
            }
        }
        rendered.store(position + block, std::memory_order_release);
        done += block;
    }
    // What leaves for the device is never a NaN or an infinity, whatever an audio unit made: a
    // device would play it as a full-scale click, a file would keep it.
    std::uint64_t replaced = 0;
    for (std::uint32_t d = 0; d < outputChannels; ++d) replaced += silenceNonFinite(device[d], frames);
    if (replaced > 0) silenced.fetch_add(replaced, std::memory_order_relaxed);
    if (meter) meter->measure(device, frames);
}

} // namespace platform
