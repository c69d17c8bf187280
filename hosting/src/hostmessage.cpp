/*
 * Holds a message's identifier text and its attributes. The message keeps its own copy of the
 * identifier, and the attribute list comes into being when getAttributes is first called.
 */
#include "hosting/hostmessage.h"

#include <cstring>
#include <new>

namespace Orvanne::Mox {

HostMessage::HostMessage() = default;

HostMessage::~HostMessage() {
    messageId.reset();
    attributeList.reset();
}

ResultCode HostMessage::queryInterface(const TUID iid, void** obj) {
    if (!obj) return resultInvalidArgument;
    if (iidEqual(iid, FUnknown_iid) || iidEqual(iid, IMessage_iid))
        return answerInterface(static_cast<IMessage*>(this), obj);
    *obj = nullptr;
    return resultNoInterface;
}

uint32 HostMessage::addRef() { return static_cast<uint32>(FUnknownPrivate::atomicAdd(__funknownRefCount, 1)); }

uint32 HostMessage::release() { return releaseCounted(this, __funknownRefCount); }

// Null while no identifier is set. The text belongs to the message and lasts until the next
// setMessageID or the message's destruction.
const char* HostMessage::getMessageID() { return messageId.get(); }

void HostMessage::setMessageID(const char* id) {
    // Copy before freeing: a plug-in may hand back the text getMessageID gave it.
    std::unique_ptr<char[]> copy;
    // A null id clears the identifier; so does a failed allocation, as copy is null in both cases.
    if (id) {
        const std::size_t length = std::strlen(id);
        copy.reset(new (std::nothrow) char[length + 1]);
        if (copy) std::memcpy(copy.get(), id, length + 1);
    }
    messageId = std::move(copy);
}

IAttributeList* HostMessage::getAttributes() {
    if (!attributeList) attributeList = new (std::nothrow) HostAttributeList();
    return attributeList.get();
}

} // namespace Orvanne::Mox
