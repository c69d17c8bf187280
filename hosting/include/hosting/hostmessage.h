// HostMessage: an IMessage made by the host on the plug-in's request.
#pragma once

#include "hosting/hostattributelist.h"

#include <memory>

namespace Orvanne::Mox {

// A text identifier and an attribute list created on first use. Belongs to the plug-in that
// asked for it; used by one thread at a time.
class HostMessage : public IMessage {
public:
    HostMessage();
    virtual ~HostMessage();

    // [any-thread]
    ResultCode queryInterface(const TUID iid, void** obj) override;
    // [any-thread]
    uint32 addRef() override;
    // [any-thread]
    uint32 release() override;

    // The stored identifier, owned by the message, or null. [any-thread]
    const char* getMessageID() override;
    // Stores a copy of id; null clears it. id may be the message's own identifier. [any-thread]
    void setMessageID(const char* id) override;
    // The message's list, created on the first call; no reference is added. [any-thread]
    IAttributeList* getAttributes() override;

    int32 __funknownRefCount = 1;
    std::unique_ptr<char[]> messageId;
    IPtr<HostAttributeList> attributeList;
};

} // namespace Orvanne::Mox
