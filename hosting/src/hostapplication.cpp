/*
 * Answers the plug-in's requests to the host: the host's name, further interfaces, and new message
 * or attribute list objects. queryInterface serves its own identifiers first and passes the others
 * to the PlugInterfaceSupport object it owns.
 */
#include "hosting/hostapplication.h"

#include "hosting/hostattributelist.h"
#include "hosting/hostmessage.h"
#include "orvanne/stringconvert.h"

#include <new>

namespace Orvanne::Mox {

HostApplication::HostApplication() : mPlugInterfaceSupport(new PlugInterfaceSupport()) {}

HostApplication::~HostApplication() { mPlugInterfaceSupport.reset(); }

ResultCode HostApplication::queryInterface(const TUID iid, void** obj) {
    if (!obj) return resultInvalidArgument;
    if (iidEqual(iid, FUnknown_iid) || iidEqual(iid, IHostApplication_iid)) {
        addRef();
        *obj = static_cast<IHostApplication*>(this);
        return resultOk;
    }
    // Any answer but resultOk falls through, so the caller then finds a null obj.
    if (mPlugInterfaceSupport && mPlugInterfaceSupport->queryInterface(iid, obj) == resultOk) return resultOk;
    *obj = nullptr;
    return resultFalse;
}

// The count is constant, so references never end this object's life; its owner must keep it alive
// while anyone still uses it.
uint32 HostApplication::addRef() { return 1; }

uint32 HostApplication::release() { return 1; }

ResultCode HostApplication::getName(String128 name) {
    if (!name) return resultInvalidArgument;
    return StringConvert::convert(std::string("My MOX3 HostApplication"), name) ? resultOk : resultInternalError;
}

ResultCode HostApplication::createInstance(const TUID classId, const TUID iid, void** obj) {
    if (!obj) return resultInvalidArgument;
    // Both identifiers must name the same interface: a message requested as FUnknown gets null and
    // resultFalse.
    if (iidEqual(classId, IMessage_iid) && iidEqual(iid, classId)) {
        // If allocation fails, the cast keeps the null pointer null, so obj is written either way.
        auto* message = new (std::nothrow) HostMessage();
        *obj = static_cast<IMessage*>(message);
        return message ? resultOk : resultInternalError;
    }
    if (iidEqual(classId, IAttributeList_iid) && iidEqual(iid, classId)) {
        auto* list = new (std::nothrow) HostAttributeList();
        *obj = static_cast<IAttributeList*>(list);
        return list ? resultOk : resultInternalError;
    }
    *obj = nullptr;
    return resultFalse;
}

} // namespace Orvanne::Mox
