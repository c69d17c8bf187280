// AUHostApplication: the host context the wrapper hands to the plug-in. Three faces:
// IHostApplication (name "MOX3-AU Wrapper", messages and attribute lists, interface support),
// IMox3ToAUWrapper (tells the plug-in it runs in this wrapper) and IMox3WrapperMPESupport (MPE
// input switching and zone). Embedded in the wrapper and never freed through release.
#pragma once

#include "hosting/hostapplication.h"
#include "orvanne/mox/wrappersupport.h"
#include "wrapper/forwardedcalls.h"

namespace Orvanne::Mox {

class AUv3Wrapper;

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

    // resultInternalError once the wrapper is going; resultOk / resultFalse as the wrapper answers.
    // [any-thread]
    ResultCode enableMPEInputProcessing(TBool state) override;
    ResultCode setMPEInputDeviceSettings(int32 masterChannel, int32 memberBeginChannel,
                                         int32 memberEndChannel) override;

    // The face handed to the plug-in's startUp.
    FUnknown* wrapperFace() { return static_cast<IMox3ToAUWrapper*>(this); }

    // The owning wrapper, opened by its initialiser and closed first thing by its destructor.
    ForwardedCalls calls;
};

} // namespace Orvanne::Mox
