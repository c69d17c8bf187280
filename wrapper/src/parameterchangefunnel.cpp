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
    return ring.tryAddChange(id, value, 0);
}

void ParameterChangeFunnel::takeRenderThreadChanges(ParameterChanges& changes) {
    for (int32 i = 0; i < pendingCount; ++i) {
        const ParameterChange& change = pending[static_cast<size_t>(i)];
        int32 queueIndex = 0;
        IParamValueQueue* queue = changes.addParameterData(change.id, queueIndex);
        int32 pointIndex = 0;
        if (queue) queue->addPoint(change.sampleOffset, change.value, pointIndex);
    }
    pendingCount = 0;
}

} // namespace Orvanne::Mox
