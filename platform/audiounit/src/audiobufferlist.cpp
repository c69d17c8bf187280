/*
 * Allocates an AudioBufferList and its trailing buffers as one zeroed block, or returns null when
 * the count is too large or memory runs out.
 */
#include "platform/audiobufferlist.h"

#include <cstring>
#include <new>

namespace platform {

// The block came from plain ::operator new, so it must go back the same way.
void AudioBufferListDeleter::operator()(AudioBufferList* list) const { ::operator delete(list); }

AudioBufferListPtr allocateAudioBufferList(std::uint32_t numberBuffers) {
    if (numberBuffers > kAudioBufferListMaxBuffers) return nullptr;
    const std::size_t size = AudioBufferListSize(numberBuffers);
    void* memory = ::operator new(size, std::nothrow);
    if (!memory) return nullptr;
    std::memset(memory, 0, size);
    auto* list = static_cast<AudioBufferList*>(memory);
    list->mNumberBuffers = numberBuffers;
    return AudioBufferListPtr(list);
}

} // namespace platform
