/*
 * Answers a plug-in's interface queries as its host context and takes the plug-in's MPE switch and
 * zone. Both MPE calls check the attached flag first, then load the context that useMPE published
 * and write only to that. The object counts its own references and deletes itself when the last
 * one goes.
 */
#include "wrapper/auhostapplication.h"

#include "orvanne/mox/noteexpression.h"
#include "orvanne/stringconvert.h"

namespace Orvanne::Mox {

AUHostApplication::AUHostApplication() {
    mPlugInterfaceSupport->addPlugInterfaceSupported(INoteExpressionController::iid.data);
    mPlugInterfaceSupport->addPlugInterfaceSupported(INoteExpressionPhysicalUIMapping::iid.data);
}

// The two wrapper interfaces are answered here with a counted reference the caller must release;
// other ids go to the base class.
ResultCode AUHostApplication::queryInterface(const TUID iid, void** obj) {
    if (!obj) return resultInvalidArgument;
    if (iidEqual(iid, IMox3ToAUWrapper::iid.data)) {
        addRef();
        *obj = static_cast<IMox3ToAUWrapper*>(this);
        return resultOk;
    }
    if (iidEqual(iid, IMox3WrapperMPESupport::iid.data)) {
        addRef();
        *obj = static_cast<IMox3WrapperMPESupport*>(this);
        return resultOk;
    }
    *obj = nullptr;
    return HostApplication::queryInterface(iid, obj);
}

uint32 AUHostApplication::addRef() {
    return static_cast<uint32>(FUnknownPrivate::atomicAdd(__funknownRefCount, 1));
}

uint32 AUHostApplication::release() {
    // atomicAdd gives the count after the change: from 2 it leaves 1, which is returned; from 1 it
    // leaves 0 and the object goes.
    const int32 remaining = FUnknownPrivate::atomicAdd(__funknownRefCount, -1);
    if (remaining > 0) return static_cast<uint32>(remaining);
    delete this;
    return 0;
}

void AUHostApplication::useMPE(std::shared_ptr<MPEHandler::Context> context) {
    mpeOwner = std::move(context);
    // The release store pairs with the acquire loads in the two MPE calls, so they see the context
    // as filled in before useMPE.
    mpe.store(mpeOwner.get(), std::memory_order_release);
}

ResultCode AUHostApplication::getName(String128 name) {
    if (!name) return resultInvalidArgument;
    return StringConvert::convert("MOX3-AU Wrapper", name) ? resultOk : resultInternalError;
}

ResultCode AUHostApplication::enableMPEInputProcessing(TBool state) {
    if (!attached.load(std::memory_order_acquire)) return resultInternalError;
    MPEHandler::Context* context = mpe.load(std::memory_order_acquire);
    // Attached but without a context, as while the wrapper is still loading the plug-in:
    // resultFalse, not an error.
    if (!context) return resultFalse;
    context->enableMPEProcessing.store(state != 0);
    return resultOk;
}

ResultCode AUHostApplication::setMPEInputDeviceSettings(int32 masterChannel, int32 memberBeginChannel,
                                                        int32 memberEndChannel) {
    if (!attached.load(std::memory_order_acquire)) return resultInternalError;
    MPEHandler::Context* context = mpe.load(std::memory_order_acquire);
    if (!context) return resultFalse;
    // The render thread may be reading the processor's zone: it takes the new one before its next
    // MIDI message.
    context->zoneMailbox.post(static_cast<uint32>(masterChannel), static_cast<uint32>(memberBeginChannel),
                              static_cast<uint32>(memberEndChannel));
    return resultOk;
}

} // namespace Orvanne::Mox
