#include "wrapper/auhostapplication.h"

#include "orvanne/mox/noteexpression.h"
#include "orvanne/stringconvert.h"
#include "wrapper/auv3wrapper.h"

namespace Orvanne::Mox {

AUHostApplication::AUHostApplication() {
    mPlugInterfaceSupport->addPlugInterfaceSupported(INoteExpressionController::iid.data);
    mPlugInterfaceSupport->addPlugInterfaceSupported(INoteExpressionPhysicalUIMapping::iid.data);
}

ResultCode AUHostApplication::queryInterface(const TUID iid, void** obj) {
    if (!obj) return resultInvalidArgument;
    if (iidEqual(iid, IMox3ToAUWrapper::iid.data)) {
        *obj = static_cast<IMox3ToAUWrapper*>(this);
        return resultOk;
    }
    if (iidEqual(iid, IMox3WrapperMPESupport::iid.data)) {
        *obj = static_cast<IMox3WrapperMPESupport*>(this);
        return resultOk;
    }
    *obj = nullptr;
    return HostApplication::queryInterface(iid, obj);
}

ResultCode AUHostApplication::getName(String128 name) {
    if (!name) return resultInvalidArgument;
    return StringConvert::convert("MOX3-AU Wrapper", name) ? resultOk : resultInternalError;
}

ResultCode AUHostApplication::enableMPEInputProcessing(TBool state) {
    const ForwardedCalls::Call call(calls);
    AUv3Wrapper* const owner = call.wrapper();
    if (!owner) return resultInternalError;
    return owner->enableMPESupport(state != 0) ? resultOk : resultFalse;
}

ResultCode AUHostApplication::setMPEInputDeviceSettings(int32 masterChannel, int32 memberBeginChannel,
                                                        int32 memberEndChannel) {
    const ForwardedCalls::Call call(calls);
    AUv3Wrapper* const owner = call.wrapper();
    if (!owner) return resultInternalError;
    return owner->setMPEInputDeviceMasterChannel(masterChannel, memberBeginChannel, memberEndChannel) ? resultOk
                                                                                                      : resultFalse;
}

} // namespace Orvanne::Mox
