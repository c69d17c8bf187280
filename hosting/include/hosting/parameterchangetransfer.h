// ParameterChangeTransfer: a fixed-size, lock-free ring that carries single parameter changes from
// one thread to another (main thread → render thread for the host's changes, render thread → main
// thread for the plug-in's own).
//
// Single producer, single consumer: at any moment one thread calls addChange / tryAddChange /
// transferChangesFrom and one thread calls getNextChange / transferChangesTo. Each side writes
// only its own index, with release ordering after it has written (producer) or copied out
// (consumer) the slot, and reads the other side's with acquire ordering; each side also keeps a
// cached copy of the other's index and only reloads it when the cached value says empty or full.
// The indices live on separate cache lines.
//
// A ring made for n parameters has 2n slots and holds at most 2n - 1 pending changes; a change
// that finds it full is dropped. setMaxParameters, construction and destruction must not run
// while either side uses the ring.
#pragma once

#include "hosting/parameterchanges.h"
#include "hosting/ringpositions.h"

#include <atomic>
#include <memory>

namespace Orvanne::Mox {

// One entry of the ring: 24 bytes.
struct ParameterChange {
    ParameterId id;
    ParamValue value;
    int32 sampleOffset;
};
static_assert(sizeof(ParameterChange) == 24);

class ParameterChangeTransfer {
public:
    // Room for 2 × maxParameters slots; no storage when maxParameters is 0 or less. [main-thread]
    explicit ParameterChangeTransfer(int32 maxParameters);
    ParameterChangeTransfer(const ParameterChangeTransfer&) = delete;
    ParameterChangeTransfer& operator=(const ParameterChangeTransfer&) = delete;
    ~ParameterChangeTransfer();

    // Gives the ring 2 × maxParameters slots. The same size changes nothing; a new size drops
    // whatever is pending and starts both indices at 0. Allocates.
    // [main-thread & neither side using the ring]
    void setMaxParameters(int32 maxParameters);

    // Publishes one change; false when the ring is full (or has no storage), and the change is
    // lost. Never allocates, locks or waits. [any-thread & the one producer]
    bool tryAddChange(const ParameterChange& change);
    // As tryAddChange, for callers that hold the fields apart. [any-thread & the one producer]
    bool tryAddChange(ParameterId id, ParamValue value, int32 sampleOffset) {
        return tryAddChange(ParameterChange{id, value, sampleOffset});
    }
    // As tryAddChange, without saying whether the change was published.
    // [any-thread & the one producer]
    void addChange(ParameterId id, ParamValue value, int32 sampleOffset) { tryAddChange(id, value, sampleOffset); }

    // Takes the oldest pending change; false, change untouched, when nothing is pending.
    // Never allocates, locks or waits. [any-thread & the one consumer]
    bool getNextChange(ParameterChange& change);
    // As getNextChange, into separate fields; untouched when nothing is pending.
    // [any-thread & the one consumer]
    bool getNextChange(ParameterId& id, ParamValue& value, int32& sampleOffset);

    // Moves the changes pending when the call begins into changes (not cleared first): changes of
    // one parameter join one queue in offset order, a later change at the same offset wins. Takes
    // at most slotCount() - 1 changes, so a producer that keeps publishing cannot hold the
    // consumer here: what arrives meanwhile waits for the next call. Never locks; allocates only
    // if changes has to grow. [any-thread & the one consumer]
    void transferChangesTo(ParameterChanges& changes);
    // Adds every point of every used queue of changes (not cleared afterwards), queue by queue,
    // through their interfaces. Never allocates, locks or waits. [any-thread & the one producer]
    void transferChangesFrom(ParameterChanges& changes);

    // Number of slots: twice the maximum number of parameters. [any-thread]
    int32 slotCount() const { return size; }

private:
    // Keeps each index, and the other side's cached copy of it, off the other's cache line.
    static constexpr size_t cacheLine = 64;

    void allocate(int32 maxParameters);

    int32 size = 0;
    std::unique_ptr<ParameterChange[]> changes;

    // Consumer's line: its index and its last look at the producer's.
    alignas(cacheLine) std::atomic<int32> readIndex{0};
    int32 cachedWriteIndex = 0;

    // Producer's line: its index and its last look at the consumer's.
    alignas(cacheLine) std::atomic<int32> writeIndex{0};
    int32 cachedReadIndex = 0;
};

// ================================ implementation: the hot operations, inline

inline bool ParameterChangeTransfer::tryAddChange(const ParameterChange& change) {
    const RingPositions positions(size);
    const int32 write = writeIndex.load(std::memory_order_relaxed);
    // Only a ring that looks full is worth a look at the consumer's line.
    if (positions.isFull(cachedReadIndex, write)) {
        cachedReadIndex = readIndex.load(std::memory_order_acquire);
        if (positions.isFull(cachedReadIndex, write)) return false;
    }
    changes[static_cast<size_t>(write)] = change;
    writeIndex.store(positions.next(write), std::memory_order_release);
    return true;
}

inline bool ParameterChangeTransfer::getNextChange(ParameterChange& change) {
    const RingPositions positions(size);
    const int32 read = readIndex.load(std::memory_order_relaxed);
    // Only a ring that looks empty is worth a look at the producer's line.
    if (positions.isEmpty(read, cachedWriteIndex)) {
        cachedWriteIndex = writeIndex.load(std::memory_order_acquire);
        if (positions.isEmpty(read, cachedWriteIndex)) return false;
    }
    change = changes[static_cast<size_t>(read)];
    readIndex.store(positions.next(read), std::memory_order_release);
    return true;
}

inline bool ParameterChangeTransfer::getNextChange(ParameterId& id, ParamValue& value, int32& sampleOffset) {
    ParameterChange change;
    if (!getNextChange(change)) return false;
    id = change.id;
    value = change.value;
    sampleOffset = change.sampleOffset;
    return true;
}

} // namespace Orvanne::Mox
