#include "platform/midieventqueue.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace platform {

namespace {

constexpr std::size_t kMaxCapacity = 65536;
constexpr AUEventSampleTime kImmediateRange = AUEventSampleTime{1} << 31;

// Bytes of one render-event record: room for the longest message, never less than the whole
// AURenderEvent union (so a record may be read as one), in whole 8-byte units.
std::size_t recordSizeFor(std::size_t maxBytes) {
    static_assert(sizeof(AURenderEvent) % 8 == 0);
    return std::max(AUMIDIEventRecordSize(maxBytes), sizeof(AURenderEvent));
}

AUEventSampleTime deliveryTime(AUEventSampleTime scheduled, AUEventSampleTime blockStart) {
    // Bounds compared directly: the distance from a time far above the range would not fit.
    if (scheduled >= AUEventSampleTimeImmediate && scheduled < AUEventSampleTimeImmediate + kImmediateRange)
        return blockStart + (scheduled - AUEventSampleTimeImmediate);
    return scheduled;
}

} // namespace

SingleReaderMultipleWriterMIDIQueue::SingleReaderMultipleWriterMIDIQueue(std::size_t capacity,
                                                                         std::size_t maxMessageBytes)
    : cellCount(std::bit_ceil(std::clamp<std::size_t>(capacity, 2, kMaxCapacity))),
      mask(cellCount - 1),
      maxBytes(std::clamp<std::size_t>(maxMessageBytes, 3, 0xFFFF)),
      recordStride(recordSizeFor(maxBytes)),
      cells(new Cell[cellCount]),
      cellBytes(cellCount * maxBytes),
      records(new std::uint64_t[recordStride / 8 * cellCount]()) {
    for (std::size_t i = 0; i < cellCount; ++i) cells[i].sequence.store(i, std::memory_order_relaxed);
}

SingleReaderMultipleWriterMIDIQueue::~SingleReaderMultipleWriterMIDIQueue() = default;

bool SingleReaderMultipleWriterMIDIQueue::schedule(AUEventSampleTime sampleTime, std::uint8_t cable,
                                                   const std::uint8_t* bytes, std::size_t length) {
    if (!bytes || length == 0 || length > maxBytes) return false;
    std::size_t position = writePosition.load(std::memory_order_relaxed);
    Cell* cell;
    for (;;) {
        cell = &cells[position & mask];
        const std::size_t sequence = cell->sequence.load(std::memory_order_acquire);
        const auto lag = static_cast<std::ptrdiff_t>(sequence - position);
        if (lag == 0) {
            if (writePosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) break;
        } else if (lag < 0) {
            return false; // the reader has not taken this cell's previous message yet
        } else {
            position = writePosition.load(std::memory_order_relaxed);
        }
    }
    cell->sampleTime = sampleTime;
    cell->cable = cable;
    cell->length = static_cast<std::uint16_t>(length);
    std::memcpy(&cellBytes[(position & mask) * maxBytes], bytes, length);
    cell->sequence.store(position + 1, std::memory_order_release);
    return true;
}

AURenderEvent* SingleReaderMultipleWriterMIDIQueue::drainInto(AUEventSampleTime blockStartSampleTime,
                                                              const AURenderEvent* hostEvents) {
    // The host's records are read-only to us; only our own records' next pointers are written.
    auto* following = const_cast<AURenderEvent*>(hostEvents);
    auto* storage = reinterpret_cast<std::uint8_t*>(records.get());
    AURenderEvent* head = nullptr;
    AUMIDIEvent* last = nullptr;
    for (std::size_t taken = 0; taken < cellCount; ++taken) {
        Cell& cell = cells[readPosition & mask];
        if (cell.sequence.load(std::memory_order_acquire) != readPosition + 1) break;

        auto* event = new (storage + taken * recordStride) AUMIDIEvent{};
        const std::uint8_t* bytes = &cellBytes[(readPosition & mask) * maxBytes];
        event->eventSampleTime = deliveryTime(cell.sampleTime, blockStartSampleTime);
        event->eventType = bytes[0] == 0xF0 ? AURenderEventMIDISysEx : AURenderEventMIDI;
        event->length = cell.length;
        event->cable = cell.cable;
        // The record's storage runs recordStride bytes: the message continues past data[3].
        std::memcpy(storage + taken * recordStride + AUMIDIEventBytesOffset, bytes, cell.length);

        cell.sequence.store(readPosition + cellCount, std::memory_order_release);
        ++readPosition;
        auto* record = reinterpret_cast<AURenderEvent*>(event);
        if (last) last->next = record;
        else head = record;
        last = event;
    }
    if (!last) return following;
    last->next = following;
    return head;
}

} // namespace platform
