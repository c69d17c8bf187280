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
    virtual ~ParameterChangeTransfer();

    // Gives the ring 2 × maxParameters slots. The same size changes nothing; a new size drops
    // whatever is pending and starts both indices at 0. Allocates.
    // [main-thread & neither side using the ring]
    void setMaxParameters(int32 maxParameters);

    // Publishes one change; a change that finds the ring full (or no storage) is lost without
    // notice. Never allocates, locks or waits. [any-thread & the one producer]
    void addChange(ParameterId id, ParamValue value, int32 sampleOffset);
    // As addChange, and answers whether the change was published. Never allocates, locks or waits.
    // [any-thread & the one producer]
    bool tryAddChange(ParameterId id, ParamValue value, int32 sampleOffset);
    // Takes the oldest pending change; false, outputs untouched, when nothing is pending.
    // Never allocates, locks or waits. [any-thread & the one consumer]
    bool getNextChange(ParameterId& id, ParamValue& value, int32& sampleOffset);

    // Moves every pending change into changes (not cleared first): changes of one parameter join
    // one queue in offset order, a later change at the same offset wins. Allocates only if changes
    // has to grow. [any-thread & the one consumer]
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

} // namespace Orvanne::Mox
