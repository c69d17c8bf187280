// SingleReaderMultipleWriterMIDIQueue: MIDI messages scheduled from any threads, delivered to the
// next render call as render events. The machinery behind an audio unit's scheduleMIDIEventBlock.
//
//   writers (any threads)   schedule(sampleTime, cable, bytes, length)  → false when full
//   reader (render thread)  drainInto(blockStartSampleTime, hostEvents) → head of a render-event
//                           list: every message scheduled so far, in order, then hostEvents
//
// One scheduled message is one event: type 9 (system exclusive) when its first byte is 0xF0,
// type 8 otherwise; its bytes are copied as given (no splitting, no running status). Its time:
// a sample time from AUEventSampleTimeImmediate up to (not including) that + 2^31 means "that
// many frames after the start of the block that receives it" and becomes blockStartSampleTime +
// the offset; any other time is passed on unchanged.
//
// Merging with the host's events: the drained messages come first, and the last one's next
// points at the host's list. The host's records are never written, and the messages, scheduled
// before this render began, precede what the host hands with it.
//
// How: a bounded ring of fixed-size cells, each with a sequence number (a multi-producer ring):
// a writer claims a position with a compare-and-swap on the write index, copies its message into
// that cell and publishes it by storing position + 1 as the cell's sequence (release). The reader
// takes cells in position order while their sequence says "published" (acquire), copies each
// into a render-event record of its own buffer and hands the cell back (sequence = position +
// capacity). A writer never locks, waits or allocates; a writer that finds its cell still unread
// reports full. The reader never locks, waits or allocates; a cell whose writer is still copying
// stops the drain there and is taken, in order, by the next one.
#pragma once

#include "platform/aurenderevent.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

class SingleReaderMultipleWriterMIDIQueue {
public:
    // capacity: messages pending at most, rounded up to a power of two between 2 and 65536.
    // maxMessageBytes: the longest message, between 3 and 65535. Allocates. [main-thread]
    explicit SingleReaderMultipleWriterMIDIQueue(std::size_t capacity = 256, std::size_t maxMessageBytes = 256);
    SingleReaderMultipleWriterMIDIQueue(const SingleReaderMultipleWriterMIDIQueue&) = delete;
    SingleReaderMultipleWriterMIDIQueue& operator=(const SingleReaderMultipleWriterMIDIQueue&) = delete;
    ~SingleReaderMultipleWriterMIDIQueue();

    // [any-thread]
    std::size_t capacity() const { return cellCount; }
    // [any-thread]
    std::size_t maxMessageBytes() const { return maxBytes; }

    // Queues one message of length bytes; false (nothing queued) when the queue is full, bytes is
    // null, length is 0 or above maxMessageBytes. Never locks, waits or allocates. [any-thread]
    bool schedule(AUEventSampleTime sampleTime, std::uint8_t cable, const std::uint8_t* bytes, std::size_t length);

    // Moves every published message into this queue's render-event records and answers the head
    // of the list they form, in schedule order, whose last record leads on to hostEvents; answers
    // hostEvents itself when nothing was pending. The records stay valid until the next
    // drainInto. Never locks, waits or allocates. [render-thread & the one reader]
    AURenderEvent* drainInto(AUEventSampleTime blockStartSampleTime, const AURenderEvent* hostEvents);

private:
    struct Cell {
        std::atomic<std::size_t> sequence;
        AUEventSampleTime sampleTime;
        std::uint16_t length;
        std::uint8_t cable;
    };

    std::size_t cellCount;
    std::size_t mask;
    std::size_t maxBytes;
    std::size_t recordStride;
    std::unique_ptr<Cell[]> cells;
    std::vector<std::uint8_t> cellBytes;     // maxBytes per cell
    std::unique_ptr<std::uint64_t[]> records; // recordStride bytes per record, reader only

    alignas(64) std::atomic<std::size_t> writePosition{0};
    alignas(64) std::size_t readPosition = 0; // reader only
};

} // namespace platform
