#include "hosting/parameterchanges.h"

namespace Orvanne::Mox {

ParameterChanges::ParameterChanges(int32 maxParameters) { setMaxParameters(maxParameters); }

ParameterChanges::~ParameterChanges() = default;

ResultCode ParameterChanges::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return resultInvalidArgument;
    if (iidEqual(iid, FUnknown::iid.data) || iidEqual(iid, IParameterChanges::iid.data))
        return answerInterface(static_cast<IParameterChanges*>(this), obj);
    *obj = nullptr;
    return resultNoInterface;
}

uint32 ParameterChanges::addRef() {
    return static_cast<uint32>(FUnknownPrivate::atomicAdd(__funknownRefCount, 1));
}

uint32 ParameterChanges::release() { return releaseCounted(this, __funknownRefCount); }

int32 ParameterChanges::getParameterCount() { return usedQueueCount; }

IParamValueQueue* ParameterChanges::getParameterData(int32 index) {
    if (index < 0 || index >= usedQueueCount) return nullptr;
    return queues[static_cast<size_t>(index)].get();
}

IParamValueQueue* ParameterChanges::addParameterData(const ParameterId& id, int32& index) {
    for (int32 position = 0; position < usedQueueCount; ++position) {
        IParamValueQueue* queue = queues[static_cast<size_t>(position)].get();
        if (queue->getParameterId() == id) {
            index = position;
            return queue;
        }
    }
    if (static_cast<size_t>(usedQueueCount) < queues.size()) {
        ParameterValueQueue* spare = queues[static_cast<size_t>(usedQueueCount)].get();
        spare->setParameterId(id);
        spare->clear();
        index = usedQueueCount++;
        return spare;
    }
    queues.emplace_back(new ParameterValueQueue(id));
    index = usedQueueCount++;
    return queues.back().get();
}

void ParameterChanges::setMaxParameters(int32 maxParameters) {
    if (maxParameters < 0) return;
    const auto wanted = static_cast<size_t>(maxParameters);
    while (queues.size() < wanted) queues.emplace_back(new ParameterValueQueue(noParameterId));
    while (queues.size() > wanted) queues.pop_back();
    if (usedQueueCount > maxParameters) usedQueueCount = maxParameters;
}

void ParameterChanges::clearQueue() { usedQueueCount = 0; }

} // namespace Orvanne::Mox
