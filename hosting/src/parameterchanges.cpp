/*
 * Holds a pool of value queues in which the first usedQueueCount are in use and the rest wait as
 * spares. The lookup table maps a parameter ID to its queue's index, so it has to be rebuilt
 * whenever its capacity or the pool's size changes.
 */
#include "hosting/parameterchanges.h"

#include <algorithm>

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

IParamValueQueue* ParameterChanges::getParameterData(int32 index) {
    // Tested against the used count, not the pool size, so spares stay hidden.
    if (index < 0 || index >= usedQueueCount) return nullptr;
    return queues[static_cast<size_t>(index)].get();
}

IParamValueQueue* ParameterChanges::addParameterData(const ParameterId& id, int32& index) { return &queueFor(id, index); }

// Does not look for an existing queue with this ID; the caller must know there is none. With 3
// used out of 5, queue 3 is reused, 3 is returned and the count becomes 4.
int32 ParameterChanges::takeQueue(ParameterId id) {
    // Doubling keeps the growth of a table that starts small amortised.
    if (usedQueueCount >= lookup.capacity()) rebuildLookup(std::max(usedQueueCount + 1, 2 * lookup.capacity()));
    if (static_cast<size_t>(usedQueueCount) < queues.size()) {
        ParameterValueQueue* spare = queues[static_cast<size_t>(usedQueueCount)].get();
        spare->setParameterId(id);
        spare->clear();
    } else {
        queues.emplace_back(new ParameterValueQueue(id));
    }
    lookup.insert(id, usedQueueCount);
    return usedQueueCount++;
}

// Reserving also empties the table, hence the used queues are entered again.
void ParameterChanges::rebuildLookup(int32 entries) {
    lookup.reserve(entries);
    for (int32 i = 0; i < usedQueueCount; ++i) lookup.insert(queues[static_cast<size_t>(i)]->getParameterId(), i);
}

void ParameterChanges::setMaxParameters(int32 maxParameters) {
    if (maxParameters < 0) return;
    const auto wanted = static_cast<size_t>(maxParameters);
    while (queues.size() < wanted) queues.emplace_back(new ParameterValueQueue(noParameterId));
    while (queues.size() > wanted) queues.pop_back();
    if (usedQueueCount > maxParameters) usedQueueCount = maxParameters;
    lastIndex = -1;
    // Must follow the cut of usedQueueCount, because rebuildLookup reads that many queues and
    // would otherwise run past the shortened pool.
    rebuildLookup(maxParameters);
}

} // namespace Orvanne::Mox
