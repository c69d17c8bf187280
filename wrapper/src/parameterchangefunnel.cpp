/*
 * Brings parameter changes from two sides to the render thread's block: other threads write into a
 * ring under a mutex, while the render thread appends to its own fixed array without a lock. Ring
 * changes are numbered as they are published; drain returns the number it has reached, and
 * changedSince tells whether a parameter was published again after such a number.
 */
#include "wrapper/parameterchangefunnel.h"

#include <algorithm>

namespace Orvanne::Mox {

ParameterChangeFunnel::ParameterChangeFunnel(int32 renderThreadCapacity)
    : capacity(std::max<int32>(renderThreadCapacity, 0)), pending(new ParameterChange[static_cast<size_t>(capacity)]) {}

bool ParameterChangeFunnel::addChange(ParameterChangeTransfer& ring, ParameterId id, ParamValue value) {
    if (renderThread.isCurrentThread()) {
        if (pendingCount >= capacity) return false;
        pending[static_cast<size_t>(pendingCount++)] = ParameterChange{id, value, 0};
        return true;
    }
    std::lock_guard<std::mutex> lock(producerMutex);
    // A refused change gets no number, so published counts exactly the entries that went into the
    // ring.
    if (!ring.tryAddChange(id, value, 0)) return false;
    // One writer (under the mutex): a plain increment, published with release for drain.
    const std::uint64_t number = published.load(std::memory_order_relaxed) + 1;
    lastPublished[id] = number;
    published.store(number, std::memory_order_release);
    return true;
}

std::uint64_t ParameterChangeFunnel::drain(ParameterChangeTransfer& ring, ParameterChanges& changes) {
    const std::uint64_t available = published.load(std::memory_order_acquire);
    ParameterChange change{};
    // Stops at the count read above even if the ring already holds more: with 5 published and 3
    // taken, at most 2 come out.
    while (taken < available && ring.getNextChange(change)) {
        ++taken;
        int32 index = 0;
        changes.queueFor(change.id, index).addPoint(change.sampleOffset, change.value, index);
    }
    return taken;
}

bool ParameterChangeFunnel::changedSince(ParameterId id, std::uint64_t takenBefore) {
    std::lock_guard<std::mutex> lock(producerMutex);
    const auto found = lastPublished.find(id);
    return found != lastPublished.end() && found->second > takenBefore;
}

void ParameterChangeFunnel::takeRenderThreadChanges(ParameterChanges& changes) {
    takeRenderThreadChanges([&changes](const ParameterChange& change) {
        int32 index = 0;
        changes.queueFor(change.id, index).addPoint(change.sampleOffset, change.value, index);
    });
}

} // namespace Orvanne::Mox
