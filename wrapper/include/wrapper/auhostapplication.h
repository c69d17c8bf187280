// AUHostApplication: the host context the wrapper hands to the plug-in. Three faces:
// IHostApplication (name "MOX3-AU Wrapper", messages and attribute lists, interface support),
// IMox3ToAUWrapper (tells the plug-in it runs in this wrapper) and IMox3WrapperMPESupport (MPE
// input switching and zone). Embedded in the wrapper and never freed through release.
//
// The plug-in calls it from any of its threads. The MPE calls reach the wrapper's MPE context
// directly, never the wrapper itself: a plug-in's thread holding the wrapper when the host lets
// go would destroy it there, and that destruction joins the plug-in's threads.
#pragma once

#include "hosting/hostapplication.h"
#include "orvanne/mox/wrappersupport.h"
#include "wrapper/mpehandler.h"

#include <atomic>

namespace Orvanne::Mox {

class AUHostApplication : public HostApplication, public IMox3ToAUWrapper, public IMox3WrapperMPESupport {
public:
    // Adds INoteExpressionController and INoteExpressionPhysicalUIMapping to the supported list.
    AUHostApplication();
    ~AUHostApplication() override = default;

    // The same on every face: IMox3ToAUWrapper, IMox3WrapperMPESupport, then as HostApplication
    // (FUnknown and IHostApplication give the primary face; other identifiers go to the
    // interface-support object; otherwise null and resultFalse). [any-thread]
    ResultCode queryInterface(const TUID iid, void** obj) override;
    // Not counted: both answer 100. [any-thread]
    uint32 addRef() override { return 100; }
    uint32 release() override { return 100; }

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

    // Set by the owning wrapper: attach before the plug-in starts, useMPE once the MPE processor
    // of context exists (context outlives every call that may still arrive), detach when the
    // wrapper's destruction begins. [creating / destroying thread]
    void attach() { attached.store(true, std::memory_order_release); }
    void useMPE(MPEHandler::Context& context) { mpe.store(&context, std::memory_order_release); }
    void detach() { attached.store(false, std::memory_order_release); }

private:
    std::atomic<bool> attached{false};
    std::atomic<MPEHandler::Context*> mpe{nullptr}; // null while there is no MPE processor
};

} // namespace Orvanne::Mox
