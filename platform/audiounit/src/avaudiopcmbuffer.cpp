/*
 * Builds a float PCM buffer whose channels lie one after another in a single zeroed block. Two
 * buffer lists point into that block: one describes the full capacity, the other starts as its
 * copy. If any step fails, null is returned and the part-built buffer frees what it already holds.
 */
#include "platform/avaudiopcmbuffer.h"

#include <cstring>
#include <new>

namespace platform {

namespace {

// Samples of one channel's region: the capacity rounded up to whole 64-byte lines, so that every
// channel starts aligned.
constexpr std::size_t channelStride(AUAudioFrameCount frameCapacity) {
    constexpr std::size_t perLine = 64 / sizeof(float);
    // With 16 floats to a line, a capacity of 100 gives (100 + 15) / 16 = 7 lines, or 112 samples.
    return (std::size_t{frameCapacity} + perLine - 1) / perLine * perLine;
}

} // namespace

std::shared_ptr<AVAudioPCMBuffer> AVAudioPCMBuffer::initWithPCMFormat(std::shared_ptr<AVAudioFormat> format,
                                                                     AUAudioFrameCount frameCapacity) {
    if (!format || frameCapacity == 0 || frameCapacity > kMaxFrameCapacity) return nullptr;
    const AUAudioChannelCount channels = format->channelCount();
    const std::size_t stride = channelStride(frameCapacity);
    // Dividing the limit instead of multiplying the stride avoids overflow. The channel count is
    // never 0, as the format's factory refuses that.
    if (stride > kMaxSampleCount / channels) return nullptr;

    std::shared_ptr<AVAudioPCMBuffer> buffer(new (std::nothrow) AVAudioPCMBuffer());
    if (!buffer) return nullptr;
    // aligned_alloc does not zero the memory.
    void* memory = std::aligned_alloc(64, stride * channels * sizeof(float));
    if (!memory) return nullptr;
    std::memset(memory, 0, stride * channels * sizeof(float));
    buffer->samples.reset(static_cast<float*>(memory));
    buffer->ownList = allocateAudioBufferList(channels);
    buffer->workingList = allocateAudioBufferList(channels);
    if (!buffer->ownList || !buffer->workingList) return nullptr;

    buffer->pcmFormat = std::move(format);
    buffer->capacity = frameCapacity;
    buffer->channelPointers.resize(channels);
    for (AUAudioChannelCount j = 0; j < channels; ++j) {
        float* channel = buffer->samples.get() + j * stride;
        buffer->channelPointers[j] = channel;
        AudioBuffer& own = buffer->ownList->buffer(j);
        own.mNumberChannels = 1;
        // The size covers the usable frames only, without the padding up to the stride.
        own.mDataByteSize = frameCapacity * static_cast<std::uint32_t>(sizeof(float));
        own.mData = channel;
        buffer->workingList->buffer(j) = own;
    }
    return buffer;
}

bool AVAudioPCMBuffer::setFrameLength(AUAudioFrameCount frameLength) {
    // A length beyond the capacity is refused and the old one stays.
    if (frameLength > capacity) return false;
    length = frameLength;
    return true;
}

} // namespace platform
