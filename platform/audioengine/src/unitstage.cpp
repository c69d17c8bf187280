#include "unitstage.h"

#include <cstring>

namespace platform {

UnitStage::UnitStage(std::shared_ptr<AUAudioUnit> audioUnit, std::unique_ptr<RenderStage> before,
                     std::uint32_t inputs, std::uint32_t outputs, AUAudioFrameCount frames)
    : unit(std::move(audioUnit)), upstream(std::move(before)), inputChannels(inputs), outputChannels(outputs),
      maxFrames(frames), renderBlock(unit->renderBlock()), outputList(allocateAudioBufferList(outputs)), inputMemory(inputs, std::vector<float>(frames, 0.0f)),
      inputPointers(inputs, nullptr) {
    pullBlock = makeBlock<AURenderPullInputBlock>(
        [this](AudioUnitRenderActionFlags*, const AudioTimeStamp* time, AUAudioFrameCount count, NSInteger bus,
               AudioBufferList* list) { return pullInput(time, count, bus, list); });
}

// ---- Render path [render-thread]: no allocation, lock or wait --------------------------------------

OSStatus UnitStage::render(const AudioTimeStamp& time, AUAudioFrameCount frames, float* const* out) {
    // 1. The output list points at the caller's memory, sized for this call: the audio unit
    // renders where the caller reads.
    for (std::uint32_t c = 0; c < outputChannels; ++c) {
        AudioBuffer& buffer = outputList->buffer(c);
        buffer.mNumberChannels = 1;
        buffer.mDataByteSize = frames * static_cast<std::uint32_t>(sizeof(float));
        buffer.mData = out[c];
    }
    // 2. One render call through the audio unit's host-facing block.
    AudioUnitRenderActionFlags flags = 0;
    const OSStatus status = (*renderBlock)(&flags, &time, frames, 0, outputList.get(), nullptr, pullBlock);
    // 3. A failing audio unit gives silence (and is counted); an audio unit that rendered into
    // buffers of its own has them copied.
    for (std::uint32_t c = 0; c < outputChannels; ++c) {
        const void* data = outputList->buffer(c).mData;
        if (status != noErr || !data) std::memset(out[c], 0, frames * sizeof(float));
        else if (data != out[c]) std::memcpy(out[c], data, frames * sizeof(float));
    }
    if (status != noErr) {
        failureCount.fetch_add(1, std::memory_order_relaxed);
        lastStatus.store(status, std::memory_order_relaxed);
    }
    return status;
}

OSStatus UnitStage::pullInput(const AudioTimeStamp* time, AUAudioFrameCount frames, NSInteger bus,
                              AudioBufferList* list) {
    if (!list || bus != 0 || frames > maxFrames) return kAudioUnitErr_InvalidParameter;
    const auto bytes = frames * static_cast<std::uint32_t>(sizeof(float));
    const std::uint32_t count = list->mNumberBuffers < inputChannels ? list->mNumberBuffers : inputChannels;
    for (std::uint32_t c = 0; c < list->mNumberBuffers; ++c) {
        AudioBuffer& buffer = list->buffer(c);
        if (!buffer.mData) {
            // A buffer handed over without memory gets the stage's own.
            if (c >= inputChannels) return kAudioUnitErr_InvalidParameter;
            buffer.mData = inputMemory[c].data();
        } else if (buffer.mDataByteSize < bytes) {
            return kAudioUnitErr_InvalidParameter;
        }
        buffer.mDataByteSize = bytes;
        if (c < count) inputPointers[c] = static_cast<float*>(buffer.mData);
        else std::memset(buffer.mData, 0, bytes);
    }
    if (!upstream) {
        for (std::uint32_t c = 0; c < count; ++c) std::memset(inputPointers[c], 0, frames * sizeof(float));
        return noErr;
    }
    if (count < inputChannels) {
        // Fewer buffers than the bus's channels: the stage before renders into the stage's memory.
        for (std::uint32_t c = count; c < inputChannels; ++c) inputPointers[c] = inputMemory[c].data();
    }
    const AudioTimeStamp now = time ? *time : AudioTimeStamp{};
    return upstream->render(now, frames, inputPointers.data());
}

} // namespace platform
