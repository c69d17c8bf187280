// RenderBypass: the wrapper's own bypass: fades, the delay lines and the plug-in's tail.
#include "wrapper/renderbypass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Orvanne::Mox {
namespace {

// Frames of seconds at rate, at least 0; what no real latency or tail exceeds.
uint64 framesOf(double seconds, double rate) {
    const double frames = seconds * rate;
    return std::isfinite(frames) && frames > 0 ? static_cast<uint64>(frames) : 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Set-up [main-thread, render calls closed]

void RenderBypass::allocate(uint32 latency, uint32 tail, double sampleRate, uint32 maxFrames, int32 busPairs,
                            const Channels& pairedChannels, int32 pluginBuses, const Channels& pluginInputs) {
    // A rate of 0 or no number would cap everything to nothing: take the common one then.
    const double rate = std::isfinite(sampleRate) && sampleRate > 0 ? sampleRate : 48000;
    delay = static_cast<uint32>(std::min({static_cast<uint64>(latency), framesOf(longestDelaySeconds, rate), longestDelayFrames}));
    tailFrames = std::min<uint64>(tail, framesOf(longestTailSeconds, rate));
    maxBlock = maxFrames;
    lineLength = static_cast<std::size_t>(delay) + maxBlock;

    pairs = std::clamp(busPairs, 0, HostProcessData::maxBusCount);
    std::size_t lineCount = 0;
    lineChannels.fill(0);
    for (int32 b = 0; b < pairs; ++b) {
        lineChannels[b] = pairedChannels[b];
        lineBase[b] = static_cast<uint32>(lineCount);
        lineCount += pairedChannels[b];
    }
    pluginBusCount = std::clamp(pluginBuses, 0, HostProcessData::maxBusCount);
    std::size_t scratchCount = 0;
    scratchChannels.fill(0);
    for (int32 b = 0; b < pluginBusCount; ++b) {
        scratchChannels[b] = static_cast<uint32>(std::max(pluginInputs[b], 0u));
        scratchBase[b] = static_cast<uint32>(scratchCount);
        scratchCount += scratchChannels[b];
    }
    lines.assign(lineCount * lineLength, 0.0f);
    scratchSamples.assign(scratchCount * maxBlock, 0.0f);
    dryGain.assign(maxBlock, 0.0f);
    wetGain.assign(maxBlock, 0.0f);

    // A fresh start: processing, or bypassed at once when the host asked for it before.
    engaged = isRequested();
    fade = engaged ? fadeFrames : 0;
    tailLeft = 0;
    quiet = delay;
    writeAt = 0;
    idle = !engaged;
}

void RenderBypass::release() {
    lines = {};
    scratchSamples = {};
    dryGain = {};
    wetGain = {};
    maxBlock = 0;
    pairs = 0;
    pluginBusCount = 0;
    idle = true;
}

// ---------------------------------------------------------------------------------------------
// One render call [render-thread: no allocation, lock or wait]

bool RenderBypass::beginBlock(uint32 frames) noexcept {
    if (frames > maxBlock) { // never allocated, or a call the engine would have refused
        idle = true;
        return true;
    }
    const bool wanted = isRequested();
    if (wanted != engaged) {
        engaged = wanted;
        // Fade in, the plug-in's latency and tail, then its output faded out.
        if (engaged) tailLeft = 2ull * fadeFrames + delay + tailFrames;
    }
    idle = !engaged && fade == 0 && quiet >= delay;
    if (idle) return true;

    // The dry share of every frame: moving one step a frame toward all dry or all processed.
    const bool tookInput = engaged || fade > 0;
    constexpr float step = 1.0f / static_cast<float>(fadeFrames);
    for (uint32 s = 0; s < frames; ++s) {
        if (engaged && fade < fadeFrames) ++fade;
        else if (!engaged && fade > 0) --fade;
        dryGain[s] = static_cast<float>(fade) * step;
    }
    quiet = tookInput ? 0 : quiet + frames;

    const bool runsPlugin = !engaged || tailLeft > 0;
    feedsPlugin = runsPlugin && tookInput;
    fadesWet = engaged && runsPlugin && tailLeft < static_cast<uint64>(frames) + fadeFrames;
    if (fadesWet)
        for (uint32 s = 0; s < frames; ++s) {
            const uint64 left = tailLeft > s ? tailLeft - s : 0;
            wetGain[s] = left >= fadeFrames ? 1.0f : static_cast<float>(left) * step;
        }
    if (engaged) tailLeft -= std::min<uint64>(tailLeft, frames);
    return runsPlugin;
}

void RenderBypass::feed(HostProcessData& data, const std::vector<BufferedInputBus>& inputs, int32 inputBuses,
                        const Channels& pulledChannels, uint32 frames) noexcept {
    if (idle) return;
    // The dry share into the delay lines; a channel the call did not pull gives silence.
    const int32 linedBuses = std::min({pairs, inputBuses, static_cast<int32>(inputs.size())});
    for (int32 b = 0; b < pairs; ++b) {
        for (uint32 c = 0; c < lineChannels[b]; ++c) {
            const float* in = nullptr;
            if (b < linedBuses && c < pulledChannels[b] && inputs[static_cast<std::size_t>(b)].workingBufferList)
                in = static_cast<const float*>(inputs[static_cast<std::size_t>(b)].workingBufferList->buffer(c).mData);
            float* storage = line(b, c);
            std::size_t at = writeAt;
            for (uint32 s = 0; s < frames; ++s) {
                storage[at] = in ? in[s] * dryGain[s] : 0.0f;
                if (++at == lineLength) at = 0;
            }
        }
    }
    if (!feedsPlugin) return;
    // The plug-in's share, in copies of our own: the host's input buffers stay as they came.
    const int32 buses = std::min(pluginBusCount, std::clamp(data.numInputs, 0, HostProcessData::maxBusCount));
    for (int32 b = 0; b < buses; ++b) {
        AudioBusBuffers& bus = data.inputs[b];
        const uint32 channels = std::min(scratchChannels[b], static_cast<uint32>(std::max(bus.numChannels, 0)));
        for (uint32 c = 0; c < channels; ++c) {
            const float* in = bus.channelBuffers32[c];
            float* copy = scratch(b, c);
            for (uint32 s = 0; s < frames; ++s) copy[s] = in ? in[s] * (1.0f - dryGain[s]) : 0.0f;
            bus.channelBuffers32[c] = copy;
        }
    }
}

void RenderBypass::finish(platform::AudioBufferList& output, int64 outputBus, uint32 frames) noexcept {
    if (idle) return;
    if (fadesWet)
        for (uint32 j = 0; j < output.mNumberBuffers; ++j) {
            auto* out = static_cast<float*>(output.buffer(j).mData);
            if (!out) continue;
            for (uint32 s = 0; s < frames; ++s) out[s] *= wetGain[s];
        }
    // What went into the lines `delay` frames ago.
    const std::size_t readFrom = (writeAt + lineLength - delay) % lineLength;
    if (outputBus >= 0 && outputBus < pairs) {
        const auto b = static_cast<int32>(outputBus);
        const uint32 channels = std::min(lineChannels[b], output.mNumberBuffers);
        for (uint32 j = 0; j < channels; ++j) {
            auto* out = static_cast<float*>(output.buffer(j).mData);
            if (!out) continue;
            const float* storage = line(b, j);
            std::size_t at = readFrom;
            for (uint32 s = 0; s < frames; ++s) {
                out[s] += storage[at];
                if (++at == lineLength) at = 0;
            }
        }
    }
    writeAt = (writeAt + frames) % lineLength;
}

} // namespace Orvanne::Mox
