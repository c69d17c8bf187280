// The lock-free single-producer single-consumer ring that carries a player's decoded frames from
// its feeder thread (the producer) to the render thread (the consumer).
//
// FramePositions is the ring's index arithmetic alone, apart from its storage, so that the
// wrap-around and full/empty cases can be tested as a table: both sides count frames for ever
// (64-bit counts never wrap in practice); a count modulo the capacity is a place in storage.
//
// FrameRing holds planar float storage for a fixed channel count. Each count is written by one side
// only, with release order, and read by the other with acquire order, so the frames written before
// a count is published are visible to the side that reads it. Each count sits on its own cache
// line, and each side keeps a cached copy of the other's count, reloaded only when the cached one
// does not leave room for (or hold) what a write (or read) asks for; writable() and readable()
// always reload it. Writing and reading never lock, wait or allocate.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// Pure arithmetic. [any-thread]
struct FramePositions {
    // A stretch of frames at storage places [first, first + firstLength) then
    // [0, secondLength): how count frames starting at frame number start lie in storage.
    struct Split {
        std::size_t first;
        std::size_t firstLength;
        std::size_t secondLength;
    };

    // Frames free for writing when written and read frames have passed.
    static std::size_t writable(std::uint64_t written, std::uint64_t read, std::size_t capacity) {
        return capacity - static_cast<std::size_t>(written - read);
    }
    // Frames waiting to be read.
    static std::size_t readable(std::uint64_t written, std::uint64_t read) {
        return static_cast<std::size_t>(written - read);
    }
    static Split split(std::uint64_t start, std::size_t count, std::size_t capacity) {
        const auto first = static_cast<std::size_t>(start % capacity);
        const std::size_t firstLength = count < capacity - first ? count : capacity - first;
        return {first, firstLength, count - firstLength};
    }
};

class FrameRing {
public:
    // Storage for capacity frames (at least 1) of channels channels. Allocates. [any-thread]
    FrameRing(std::uint32_t channels, std::size_t capacity);
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    // [any-thread]
    std::uint32_t channelCount() const { return channels; }
    std::size_t capacity() const { return frameCapacity; }

    // ---- Producer side [the feeder thread] -------------------------------------------------------
    std::size_t writable();
    // Copies up to frames frames (channels[c] holding channel c) and answers how many fit.
    std::size_t write(const float* const* channels, std::size_t frames);

    // ---- Consumer side [render-thread] -----------------------------------------------------------
    std::size_t readable();
    // Copies up to frames frames into channels[c] at offset and answers how many there were.
    std::size_t read(float* const* channels, std::size_t offset, std::size_t frames);
    // Drops every frame written so far.
    void discard();

private:
    const std::uint32_t channels;
    const std::size_t frameCapacity;
    std::vector<std::vector<float>> storage; // per channel

    alignas(64) std::atomic<std::uint64_t> writtenCount{0}; // written by the producer
    alignas(64) std::atomic<std::uint64_t> readCount{0};    // written by the consumer
    alignas(64) std::uint64_t producerReadCache = 0;        // the producer's copy of readCount
    alignas(64) std::uint64_t consumerWrittenCache = 0;     // the consumer's copy of writtenCount
};

} // namespace platform
