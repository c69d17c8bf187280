// HostApplication: the host context handed to the plug-in's component and controller.
#pragma once

#include "hosting/pluginterfacesupport.h"
#include "orvanne/iptr.h"
#include "orvanne/mox/hostapplication.h"

namespace Orvanne::Mox {

// Tells the host's name, creates messages and attribute lists for the plug-in, and answers
// IPlugInterfaceSupport through its support object. It lives exactly as long as its owner, so it
// does not count references: addRef and release answer 1 and change nothing.
class HostApplication : public IHostApplication {
public:
    HostApplication();
    virtual ~HostApplication();

    // FUnknown and IHostApplication answer with this object (through the virtual addRef, so a
    // derived class's count applies); anything else is asked of the support object. Neither
    // answers: null and resultFalse. [any-thread]
    ResultCode queryInterface(const TUID iid, void** obj) override;
    // [any-thread]
    uint32 addRef() override;
    // [any-thread]
    uint32 release() override;

    // "My MOX3 HostApplication" into the caller's 128-unit buffer. [any-thread]
    ResultCode getName(String128 name) override;
    // A new HostMessage (class and interface IMessage) or HostAttributeList (class and interface
    // IAttributeList), whose one reference belongs to the caller; else null and resultFalse.
    // [any-thread]
    ResultCode createInstance(const TUID classId, const TUID iid, void** obj) override;

    int32 __funknownRefCount = 1;
    IPtr<PlugInterfaceSupport> mPlugInterfaceSupport;
};

} // namespace Orvanne::Mox
