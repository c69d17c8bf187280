// AudioBuffer and AudioBufferList with the platform's layout, and an owning allocation of a list
// of any number of buffers.
//
// A list is a count followed by that many buffers. The record declares one buffer, as the
// platform's does; a list of n buffers needs AudioBufferListSize(n) bytes, which
// allocateAudioBufferList provides. Reach buffer j of any list with list.mBuffers[j] or
// list.buffer(j).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

struct AudioBuffer {
    std::uint32_t mNumberChannels; // interleaved channels in mData
    std::uint32_t mDataByteSize;   // bytes in mData
    void* mData;
};
static_assert(sizeof(AudioBuffer) == 16);
static_assert(offsetof(AudioBuffer, mNumberChannels) == 0);
static_assert(offsetof(AudioBuffer, mDataByteSize) == 4);
static_assert(offsetof(AudioBuffer, mData) == 8);

struct AudioBufferList {
    std::uint32_t mNumberBuffers;
    AudioBuffer mBuffers[1]; // really mNumberBuffers of them

    // Buffer j; j must be below mNumberBuffers. [any-thread]
    AudioBuffer& buffer(std::uint32_t j) { return (&mBuffers[0])[j]; }
    const AudioBuffer& buffer(std::uint32_t j) const { return (&mBuffers[0])[j]; }
};
static_assert(sizeof(AudioBufferList) == 24);
static_assert(offsetof(AudioBufferList, mNumberBuffers) == 0);
static_assert(offsetof(AudioBufferList, mBuffers) == 8);

// Most buffers one allocated list may hold.
inline constexpr std::uint32_t kAudioBufferListMaxBuffers = 1024;

// Bytes a list of numberBuffers buffers occupies (never less than the record itself). [any-thread]
constexpr std::size_t AudioBufferListSize(std::uint32_t numberBuffers) {
    return offsetof(AudioBufferList, mBuffers) + (numberBuffers ? numberBuffers : 1) * sizeof(AudioBuffer);
}

struct AudioBufferListDeleter {
    void operator()(AudioBufferList* list) const;
};
using AudioBufferListPtr = std::unique_ptr<AudioBufferList, AudioBufferListDeleter>;

// A zeroed list whose mNumberBuffers is numberBuffers, with room for all of them; null when
// numberBuffers is above kAudioBufferListMaxBuffers or memory is short. Allocates. [any-thread]
AudioBufferListPtr allocateAudioBufferList(std::uint32_t numberBuffers);

} // namespace platform
