// Parameter changes of one processing call: one queue of (offset, value) points per parameter.
#pragma once

#include "orvanne/funknown.h"
#include "orvanne/mox/moxtypes.h"

namespace Orvanne::Mox {

extern const TUID IParamValueQueue_iid;
extern const TUID IParameterChanges_iid;

// The points of one parameter within a block, ascending by offset. [render-thread]
class IParamValueQueue : public FUnknown {
public:
    // 4
    virtual ParameterId getParameterId() = 0;
    // 5
    virtual int32 getPointCount() = 0;
    // 6
    virtual ResultCode getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    // 7: index receives the point's position.
    virtual ResultCode addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;

    static const FUID iid;
};

// The queues of one block. Queues stay owned by the set (no reference is added). [render-thread]
class IParameterChanges : public FUnknown {
public:
    // 4
    virtual int32 getParameterCount() = 0;
    // 5: null when out of range.
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    // 6: the queue of id, made when needed; index receives its position.
    virtual IParamValueQueue* addParameterData(const ParameterId& id, int32& index) = 0;

    static const FUID iid;
};

} // namespace Orvanne::Mox
