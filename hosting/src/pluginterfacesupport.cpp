/*
 * Answers whether an interface is supported by searching a list of identifiers. The constructor
 * fills the list with the defaults, and the add and remove methods change it afterwards, so an
 * answer holds only until the next change. A null identifier is turned into the all-zero one
 * before any search or change.
 */
#include "hosting/pluginterfacesupport.h"

#include "orvanne/mox/audioprocessor.h"
#include "orvanne/mox/component.h"
#include "orvanne/mox/connectionpoint.h"
#include "orvanne/mox/editcontroller.h"
#include "orvanne/mox/midimapping.h"
#include "orvanne/mox/unitinfo.h"

#include <algorithm>

namespace Orvanne::Mox {

namespace {

// A null identifier is taken as the all-zero identifier.
FUID identifierOrZero(const TUID iid) { return iid ? FUID(iid) : FUID(); }

} // namespace

PlugInterfaceSupport::PlugInterfaceSupport() {
    // The _iid constants, not the FUID members: they are constant-initialised, so the list is
    // right even when a support object is built during static initialisation.
    for (const uint8* iid : {IComponent_iid, IAudioProcessor_iid, IEditController_iid, IConnectionPoint_iid,
                             IUnitInfo_iid, IUnitData_iid, IProgramListData_iid, IMidiMapping_iid,
                             IEditController2_iid})
        supportedInterfaces.emplace_back(iid);
}

PlugInterfaceSupport::~PlugInterfaceSupport() = default;

// On an unknown identifier obj is set to null, so the caller is not left with an old pointer.
ResultCode PlugInterfaceSupport::queryInterface(const TUID iid, void** obj) {
    if (!obj) return resultInvalidArgument;
    if (iidEqual(iid, FUnknown_iid) || iidEqual(iid, IPlugInterfaceSupport_iid))
        return answerInterface(static_cast<IPlugInterfaceSupport*>(this), obj);
    *obj = nullptr;
    return resultNoInterface;
}

uint32 PlugInterfaceSupport::addRef() {
    return static_cast<uint32>(FUnknownPrivate::atomicAdd(__funknownRefCount, 1));
}

uint32 PlugInterfaceSupport::release() { return releaseCounted(this, __funknownRefCount); }

ResultCode PlugInterfaceSupport::isPlugInterfaceSupported(const TUID iid) {
    const FUID wanted = identifierOrZero(iid);
    const bool found = std::find(supportedInterfaces.begin(), supportedInterfaces.end(), wanted) !=
                       supportedInterfaces.end();
    // resultFalse is the plain answer "not listed", not an error.
    return found ? resultOk : resultFalse;
}

// Duplicates are not filtered out: an identifier added twice is listed twice.
void PlugInterfaceSupport::addPlugInterfaceSupported(const TUID iid) {
    supportedInterfaces.push_back(identifierOrZero(iid));
}

// Takes out the first match only, so one listed twice is still supported after a single removal.
// The constructor's defaults can be removed in the same way.
bool PlugInterfaceSupport::removePlugInterfaceSupported(const TUID iid) {
    const auto found = std::find(supportedInterfaces.begin(), supportedInterfaces.end(), identifierOrZero(iid));
    if (found == supportedInterfaces.end()) return false;
    supportedInterfaces.erase(found);
    return true;
}

} // namespace Orvanne::Mox
