/*
 * Keeps one parameter's changes as points sorted by sample offset, with insertPoint holding at
 * most one point for each offset. clear and setParameterId together let ParameterChanges hand a
 * used queue to another parameter.
 */
#include "hosting/parametervaluequeue.h"

#include <algorithm>

namespace Orvanne::Mox {

ParameterValueQueue::ParameterValueQueue(ParameterId id) : parameterId(id) {
    values.reserve(reservedPoints);
}

ParameterValueQueue::~ParameterValueQueue() = default;

ResultCode ParameterValueQueue::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return resultInvalidArgument;
    if (iidEqual(iid, FUnknown::iid.data) || iidEqual(iid, IParamValueQueue::iid.data))
        return answerInterface(static_cast<IParamValueQueue*>(this), obj);
    *obj = nullptr;
    return resultNoInterface;
}

uint32 ParameterValueQueue::addRef() {
    return static_cast<uint32>(FUnknownPrivate::atomicAdd(__funknownRefCount, 1));
}

uint32 ParameterValueQueue::release() { return releaseCounted(this, __funknownRefCount); }

ParameterId ParameterValueQueue::getParameterId() { return parameterId; }

int32 ParameterValueQueue::getPointCount() { return static_cast<int32>(values.size()); }

ResultCode ParameterValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    // An index out of range leaves sampleOffset and value untouched.
    if (index < 0 || index >= getPointCount()) return resultFalse;
    const ParameterQueueValue& point = values[static_cast<size_t>(index)];
    sampleOffset = point.sampleOffset;
    value = point.value;
    return resultOk;
}

void ParameterValueQueue::insertPoint(int32 sampleOffset, ParamValue value, int32& index) {
    // Finds the first point not before the offset. With points at 0 and 64, offset 32 goes in at
    // index 1; a second point at 64 replaces the value there instead.
    const auto found = std::lower_bound(values.begin(), values.end(), sampleOffset,
                                        [](const ParameterQueueValue& point, int32 offset) { return point.sampleOffset < offset; });
    index = static_cast<int32>(found - values.begin());
    if (found != values.end() && found->sampleOffset == sampleOffset)
        found->value = value;
    else
        values.insert(found, ParameterQueueValue{value, sampleOffset});
}

// The vector keeps its capacity, so a reused queue can fill up again without allocating.
void ParameterValueQueue::clear() { values.clear(); }

// The points stay, so reuse for another parameter needs clear as well.
void ParameterValueQueue::setParameterId(ParameterId id) { parameterId = id; }

} // namespace Orvanne::Mox
