// ParameterValueQueue: the host's queue of (sample offset, value) points for one parameter within
// one processing block.
//
// Points stay sorted by offset and no offset occurs twice: a point added at an offset that is
// already there replaces that point's value. Points usually come in offset order, so adding at or
// after the last point costs no search; an earlier offset is found by binary search. Room for 5 points is reserved up front and the
// storage only grows, so a queue reused from block to block stops allocating once it has held
// its largest block.
#pragma once

#include "orvanne/mox/parameterchanges.h"

#include <vector>

namespace Orvanne::Mox {

class ParameterValueQueue final : public IParamValueQueue {
public:
    // One point: 16 bytes, value first.
    struct ParameterQueueValue {
        ParamValue value;
        int32 sampleOffset;
    };

    // Points reserved at construction.
    static constexpr int32 reservedPoints = 5;

    // Count 1 (the creator's reference), no points. [any-thread]
    explicit ParameterValueQueue(ParameterId id);
    ParameterValueQueue(const ParameterValueQueue&) = delete;
    ParameterValueQueue& operator=(const ParameterValueQueue&) = delete;

    // Answers FUnknown and IParamValueQueue. [any-thread]
    ResultCode queryInterface(const TUID iid, void** obj) override;
    // [any-thread]
    uint32 addRef() override;
    // Destroys the queue when the count reaches 0. [any-thread]
    uint32 release() override;

    // [render-thread]
    ParameterId getParameterId() override;
    // [render-thread]
    int32 getPointCount() override;
    // resultFalse, outputs untouched, when index is out of range. [render-thread]
    ResultCode getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
    // Inserts in offset order or overwrites the point at the same offset; always resultOk.
    // Allocates only when the queue holds more points than ever before. [render-thread]
    ResultCode addPoint(int32 sampleOffset, ParamValue value, int32& index) override;

    virtual ~ParameterValueQueue();

    // Removes every point and keeps the storage. Never allocates. [render-thread]
    void clear();
    // Hands the queue to another parameter; its points are left as they are. [render-thread]
    void setParameterId(ParameterId id);

    int32 __funknownRefCount = 1;

private:
    // addPoint for an offset before the last point. [render-thread]
    void insertPoint(int32 sampleOffset, ParamValue value, int32& index);

    ParameterId parameterId;
    std::vector<ParameterQueueValue> values;
};

static_assert(sizeof(ParameterValueQueue::ParameterQueueValue) == 16);

// ================================ implementation: adding a point, inline

inline ResultCode ParameterValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    if (values.empty() || values.back().sampleOffset < sampleOffset) {
        index = static_cast<int32>(values.size());
        values.push_back(ParameterQueueValue{value, sampleOffset});
    } else if (values.back().sampleOffset == sampleOffset) {
        index = static_cast<int32>(values.size()) - 1;
        values.back().value = value;
    } else {
        insertPoint(sampleOffset, value, index);
    }
    return resultOk;
}

} // namespace Orvanne::Mox
