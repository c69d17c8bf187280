// RingPositions: the index arithmetic of a single-producer single-consumer ring, kept apart from
// its storage and its atomics so that wrap-around, empty and full can be checked without threads.
//
// A ring of n slots keeps one slot empty, so that "read == write" means empty and never full: it
// holds at most n - 1 entries. The consumer owns the read index, the producer the write index.
#pragma once

#include "orvanne/types.h"

namespace Orvanne::Mox {

class RingPositions {
public:
    // A ring without slots (0 or less) is always empty and always full. [any-thread]
    explicit constexpr RingPositions(int32 slotCount) : count(slotCount > 0 ? slotCount : 0) {}

    // [any-thread]
    constexpr int32 slotCount() const { return count; }
    // Most entries pending at once. [any-thread]
    constexpr int32 capacity() const { return count > 0 ? count - 1 : 0; }
    // The slot after index, wrapping to 0 at the end. [any-thread]
    constexpr int32 next(int32 index) const { return index + 1 >= count ? 0 : index + 1; }
    // Nothing pending. [any-thread]
    constexpr bool isEmpty(int32 read, int32 write) const { return read == write; }
    // Publishing one more entry would make the indices equal. [any-thread]
    constexpr bool isFull(int32 read, int32 write) const { return count == 0 || next(write) == read; }
    // Entries between read and write. [any-thread]
    constexpr int32 pendingCount(int32 read, int32 write) const {
        return write >= read ? write - read : write + count - read;
    }

private:
    int32 count; // not "slots": Qt defines that word as a macro
};

} // namespace Orvanne::Mox
