#include "hosting/parameterchangetransfer.h"

#include <limits>
#include <new>

namespace Orvanne::Mox {

ParameterChangeTransfer::ParameterChangeTransfer(int32 maxParameters) { allocate(maxParameters); }

ParameterChangeTransfer::~ParameterChangeTransfer() = default;

void ParameterChangeTransfer::allocate(int32 maxParameters) {
    changes.reset();
    size = 0;
    // A negative count, or one whose slot count does not fit, gives a ring without storage that
    // ignores every change, rather than a negative size or an overflow.
    if (maxParameters <= 0 || maxParameters > std::numeric_limits<int32>::max() / 2) return;
    const int32 slotTotal = 2 * maxParameters;
    changes.reset(new (std::nothrow) ParameterChange[static_cast<size_t>(slotTotal)]());
    if (changes) size = slotTotal;
}

void ParameterChangeTransfer::setMaxParameters(int32 maxParameters) {
    const int64 wanted = maxParameters > 0 ? 2 * static_cast<int64>(maxParameters) : 0;
    if (wanted == size) return;
    allocate(maxParameters);
    // Old indices may lie beyond the new storage and old pending slots are gone: start afresh.
    readIndex.store(0, std::memory_order_relaxed);
    writeIndex.store(0, std::memory_order_relaxed);
    cachedReadIndex = 0;
    cachedWriteIndex = 0;
}

void ParameterChangeTransfer::transferChangesTo(ParameterChanges& destination) {
    const RingPositions positions(size);
    int32 read = readIndex.load(std::memory_order_relaxed);
    // One look at the producer's index bounds the call: at most the ring's capacity.
    const int32 write = writeIndex.load(std::memory_order_acquire);
    cachedWriteIndex = write;
    if (positions.isEmpty(read, write)) return;
    for (; read != write; read = positions.next(read)) {
        // Read in place: the producer cannot reuse a slot before the read index passes it.
        const ParameterChange& change = changes[static_cast<size_t>(read)];
        int32 queueIndex = 0;
        int32 pointIndex = 0;
        destination.queueFor(change.id, queueIndex).addPoint(change.sampleOffset, change.value, pointIndex);
    }
    readIndex.store(read, std::memory_order_release);
}

void ParameterChangeTransfer::transferChangesFrom(ParameterChanges& origin) {
    IParameterChanges& source = origin;
    for (int32 i = 0; i < source.getParameterCount(); ++i) {
        IParamValueQueue* queue = source.getParameterData(i);
        if (queue == nullptr || queue->getPointCount() <= 0) continue;
        for (int32 j = 0; j < queue->getPointCount(); ++j) {
            int32 sampleOffset = 0;
            ParamValue value = 0;
            if (queue->getPoint(j, sampleOffset, value) == resultOk)
                addChange(queue->getParameterId(), value, sampleOffset);
        }
    }
}

} // namespace Orvanne::Mox
