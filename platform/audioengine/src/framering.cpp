/*
 * Passes planar float frames from one thread to another without locks. write and read mirror each
 * other: each sizes its request by a cached copy of the other side's count, reloads that count
 * only when the cache falls short, splits the range where storage ends, copies, and then publishes
 * its own count. The caches are plain integers, so each side's methods must stay on that side's
 * one thread.
 */
#include "framering.h"

#include <cstring>

namespace platform {

// A capacity of 0 becomes 1, since split divides by it.
FrameRing::FrameRing(std::uint32_t channelCount, std::size_t capacity)
    : channels(channelCount), frameCapacity(capacity ? capacity : 1),
      storage(channelCount, std::vector<float>(capacity ? capacity : 1, 0.0f)) {}

std::size_t FrameRing::writable() {
    producerReadCache = readCount.load(std::memory_order_acquire);
    return FramePositions::writable(writtenCount.load(std::memory_order_relaxed), producerReadCache, frameCapacity);
}

std::size_t FrameRing::write(const float* const* source, std::size_t frames) {
    // The cached count of the reader is enough while it leaves room for everything.
    const std::uint64_t writtenNow = writtenCount.load(std::memory_order_relaxed);
    // A stale cache holds too low a read count, so it can only understate the room, never expose
    // unread frames. With capacity 8, written 10 and cached read 4, the room is 2; asking for 5
    // reloads, and a read count of 7 gives 5.
    std::size_t room = FramePositions::writable(writtenNow, producerReadCache, frameCapacity);
    if (room < frames) room = writable();
    const std::size_t count = frames < room ? frames : room;
    const std::uint64_t written = writtenCount.load(std::memory_order_relaxed);
    // With capacity 8, 5 frames from count 6 go to places 6 and 7, then 0 to 2.
    const auto at = FramePositions::split(written, count, frameCapacity);
    for (std::uint32_t c = 0; c < channels; ++c) {
        std::memcpy(storage[c].data() + at.first, source[c], at.firstLength * sizeof(float));
        std::memcpy(storage[c].data(), source[c] + at.firstLength, at.secondLength * sizeof(float));
    }
    // Must follow the copies: the reader may take the frames as soon as it sees this count.
    writtenCount.store(written + count, std::memory_order_release);
    return count;
}

std::size_t FrameRing::readable() {
    consumerWrittenCache = writtenCount.load(std::memory_order_acquire);
    return FramePositions::readable(consumerWrittenCache, readCount.load(std::memory_order_relaxed));
}

std::size_t FrameRing::read(float* const* target, std::size_t offset, std::size_t frames) {
    // The cached count of the writer is enough while it covers the request.
    std::size_t waiting = FramePositions::readable(consumerWrittenCache, readCount.load(std::memory_order_relaxed));
    if (waiting < frames) waiting = readable();
    const std::size_t count = frames < waiting ? frames : waiting;
    const std::uint64_t read = readCount.load(std::memory_order_relaxed);
    const auto at = FramePositions::split(read, count, frameCapacity);
    for (std::uint32_t c = 0; c < channels; ++c) {
        std::memcpy(target[c] + offset, storage[c].data() + at.first, at.firstLength * sizeof(float));
        std::memcpy(target[c] + offset + at.firstLength, storage[c].data(), at.secondLength * sizeof(float));
    }
    // Hands the places back to the producer, which may overwrite them at once, so the copies must
    // be done.
    readCount.store(read + count, std::memory_order_release);
    return count;
}

void FrameRing::discard() {
    // Moves the read count up to the written one without touching storage; frames published after
    // this load stay readable.
    consumerWrittenCache = writtenCount.load(std::memory_order_acquire);
    readCount.store(consumerWrittenCache, std::memory_order_release);
}

} // namespace platform
