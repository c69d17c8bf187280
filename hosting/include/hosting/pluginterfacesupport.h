// PlugInterfaceSupport: the list of plug-in interfaces the host declares it can use.
#pragma once

#include "orvanne/fuid.h"
#include "orvanne/mox/hostapplication.h"

#include <vector>

namespace Orvanne::Mox {

// Answers IPlugInterfaceSupport from a list of identifiers, in the order they were added;
// duplicates are allowed. A null identifier stands for the all-zero identifier everywhere.
// The list is filled before any plug-in sees it and only read afterwards.
class PlugInterfaceSupport : public IPlugInterfaceSupport {
public:
    // Starts with the host's default list: IComponent, IAudioProcessor, IEditController,
    // IConnectionPoint, IUnitInfo, IUnitData, IProgramListData, IMidiMapping, IEditController2.
    PlugInterfaceSupport();
    virtual ~PlugInterfaceSupport();

    // [any-thread]
    ResultCode queryInterface(const TUID iid, void** obj) override;
    // [any-thread]
    uint32 addRef() override;
    // [any-thread]
    uint32 release() override;

    // resultOk when an equal identifier is in the list, else resultFalse. [any-thread]
    ResultCode isPlugInterfaceSupported(const TUID iid) override;

    // Appends iid at the end, duplicates included. [main-thread, before the plug-in starts]
    void addPlugInterfaceSupported(const TUID iid);
    // Removes the first equal identifier, keeping the order of the rest; false when there is
    // none. [main-thread, before the plug-in starts]
    bool removePlugInterfaceSupported(const TUID iid);

    int32 __funknownRefCount = 1;
    std::vector<FUID> supportedInterfaces;
};

} // namespace Orvanne::Mox
