#include "wrapper/componenthelper.h"

#include "wrapper/auv3wrapper.h"

namespace Orvanne::Mox {

ResultCode ComponentHelper::queryInterface(const TUID iid, void** obj) {
    if (!obj) return resultInvalidArgument;
    if (iidEqual(iid, FUnknown::iid.data) || iidEqual(iid, IComponentHandler::iid.data))
        return answerInterface(static_cast<IComponentHandler*>(this), obj);
    *obj = nullptr;
    return resultNoInterface;
}

ResultCode ComponentHelper::beginEdit(ParameterId id) {
    const ForwardedCalls::Call call(calls);
    if (AUv3Wrapper* wrapper = call.wrapper()) wrapper->parameters.beginEdit(static_cast<int32>(id));
    return resultOk;
}

ResultCode ComponentHelper::performEdit(ParameterId id, ParamValue value) {
    const ForwardedCalls::Call call(calls);
    if (AUv3Wrapper* wrapper = call.wrapper()) wrapper->parameters.performEdit(static_cast<int32>(id), value);
    return resultOk;
}

ResultCode ComponentHelper::endEdit(ParameterId id) {
    const ForwardedCalls::Call call(calls);
    if (AUv3Wrapper* wrapper = call.wrapper()) wrapper->parameters.endEdit(static_cast<int32>(id));
    return resultOk;
}

ResultCode ComponentHelper::restartComponent(int32 flags) {
    const ForwardedCalls::Call call(calls);
    AUv3Wrapper* const wrapper = call.wrapper();
    ResultCode result = resultNotImplemented;
    if (flags & restartParameterValues) {
        if (wrapper) wrapper->parameters.syncParameterValues();
        result = resultOk;
    }
    if (flags & restartParameterTitles) {
        if (wrapper) wrapper->parameters.onParamTitlesChanged();
        result = resultOk;
    }
    if (flags & restartNoteExpression) {
        if (wrapper) wrapper->onNoteExpressionChanged();
    }
    if (flags & restartLatency) {
        if (wrapper) wrapper->onLatencyChanged();
        return resultOk;
    }
    return result;
}

} // namespace Orvanne::Mox
