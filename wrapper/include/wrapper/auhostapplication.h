// AUHostApplication: the host context the wrapper hands to the plug-in. Three faces:
// IHostApplication (name "MOX3-AU Wrapper", messages and attribute lists, interface support),
// IMox3ToAUWrapper (tells the plug-in it runs in this wrapper) and IMox3WrapperMPESupport (MPE
// input switching and zone).
//
// Reference counted: the wrapper holds one reference, and a plug-in object that keeps the context
// holds its own. A plug-in half the wrapper did not shut down (a controller its factory hands out
// to every audio unit, say) may keep and release it after the wrapper is gone; the context then
// lives on, detached, and its calls reach nothing.
//
// The plug-in calls it from any of its threads. The MPE calls reach the wrapper's MPE context
// directly, never the wrapper itself: a plug-in's thread holding the wrapper when the host lets
// go would destroy it there, and that destruction joins the plug-in's threads.
#pragma once

#include "hosting/hostapplication.h"
#include "orvanne/mox/wrappersupport.h"
#include "wrapper/mpehandler.h"

#include <atomic>
#include <memory>

namespace Orvanne::Mox {

class AUHostApplication : public HostApplication, public IMox3ToAUWrapper, public IMox3WrapperMPESupport {
public:
    // One reference, the caller's. Adds INoteExpressionController and
    // INoteExpressionPhysicalUIMapping to the supported list.
    AUHostApplication();

    // The same on every face: IMox3ToAUWrapper, IMox3WrapperMPESupport, then as HostApplication
    // (FUnknown and IHostApplication give the primary face; other identifiers go to the
    // interface-support object; otherwise null and resultFalse). [any-thread]
    ResultCode queryInterface(const TUID iid, void** obj) override;
    // The count of the component model, the same on every face: the last release destroys the
    // context. [any-thread]
    uint32 addRef() override;
    uint32 release() override;

    // "MOX3-AU Wrapper" into the caller's 128-unit buffer. [any-thread]
    ResultCode getName(String128 name) override;

    // resultInternalError without a wrapper (before attach, once detached); resultFalse while the
    // wrapper has no MPE processor; else resultOk. The switch and the zone reach the render thread
    // before its next MIDI message. [any-thread]
    ResultCode enableMPEInputProcessing(TBool state) override;
    ResultCode setMPEInputDeviceSettings(int32 masterChannel, int32 memberBeginChannel,
                                         int32 memberEndChannel) override;

    // The face handed to the plug-in's startUp.
    FUnknown* wrapperFace() { return static_cast<IMox3ToAUWrapper*>(this); }

    // Set by the owning wrapper: attach before the plug-in starts, useMPE once (the MPE processor
    // of context exists; context is kept as long as this object, so no call that may still
    // arrive finds it gone), detach when the wrapper's destruction begins. [creating / destroying
    // thread]
    void attach() { attached.store(true, std::memory_order_release); }
    void useMPE(std::shared_ptr<MPEHandler::Context> context);
    void detach() { attached.store(false, std::memory_order_release); }

protected:
    // Only the last release destroys it.
    ~AUHostApplication() override = default;

private:
    std::atomic<bool> attached{false};
    std::shared_ptr<MPEHandler::Context> mpeOwner; // written once, before mpe publishes it
    std::atomic<MPEHandler::Context*> mpe{nullptr}; // null while there is no MPE processor
};

} // namespace Orvanne::Mox
