// AVAudioPCMBuffer: zeroed sample memory for frameCapacity frames of a standard format, one
// 32-bit float buffer per channel, and two buffer lists over that memory:
//
//   audioBufferList()         the buffer's own list, left as allocated: one AudioBuffer per
//                             channel, mNumberChannels 1, mDataByteSize frameCapacity × 4, mData
//                             that channel's memory;
//   mutableAudioBufferList()  a second list, the same at first, that a render path may rewrite
//                             (byte sizes, data pointers) without touching the first.
//
// Channel memory is 64-byte aligned. The buffer and its lists are not synchronised: one thread
// at a time writes them (the render thread while rendering).
#pragma once

#include "platform/audiobufferlist.h"
#include "platform/avaudioformat.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace platform {

class AVAudioPCMBuffer {
public:
    // Frames one buffer may hold: every channel's byte size fits in mDataByteSize.
    static constexpr AUAudioFrameCount kMaxFrameCapacity = 0xFFFFFFFFu / sizeof(float);
    // Samples (frames × channels) one buffer may hold: 1 GiB of memory.
    static constexpr std::size_t kMaxSampleCount = std::size_t{1} << 28;

    // Null for a null format, a capacity of 0, above kMaxFrameCapacity or above kMaxSampleCount
    // in all, or when memory is short. Allocates. [any-thread]
    static std::shared_ptr<AVAudioPCMBuffer> initWithPCMFormat(std::shared_ptr<AVAudioFormat> format,
                                                               AUAudioFrameCount frameCapacity);

    // [any-thread]
    const std::shared_ptr<AVAudioFormat>& format() const { return pcmFormat; }
    // [any-thread]
    AUAudioFrameCount frameCapacity() const { return capacity; }
    // Frames of valid content; 0 at first. [any-thread]
    AUAudioFrameCount frameLength() const { return length; }
    // False, nothing changed, above frameCapacity. The buffer lists keep their byte sizes.
    // [any-thread]
    bool setFrameLength(AUAudioFrameCount frameLength);

    // [any-thread]
    const AudioBufferList* audioBufferList() const { return ownList.get(); }
    // [any-thread]
    AudioBufferList* mutableAudioBufferList() { return workingList.get(); }
    // channelCount pointers, pointer j to channel j's frameCapacity samples. [any-thread]
    float* const* floatChannelData() const { return channelPointers.data(); }

private:
    struct FreeDeleter {
        void operator()(float* p) const { std::free(p); }
    };

    AVAudioPCMBuffer() = default;

    std::shared_ptr<AVAudioFormat> pcmFormat;
    AUAudioFrameCount capacity = 0;
    AUAudioFrameCount length = 0;
    std::unique_ptr<float, FreeDeleter> samples;
    std::vector<float*> channelPointers;
    AudioBufferListPtr ownList;
    AudioBufferListPtr workingList;
};

} // namespace platform
