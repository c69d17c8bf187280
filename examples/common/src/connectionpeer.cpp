/*
 * Holds one peer at a time and turns each send into a message the host makes, the caller fills and
 * the peer receives through notify. Sending works only after connectTo has succeeded, and until
 * disconnectFrom with that same peer or reset clears it.
 */
#include "examples/connectionpeer.h"

namespace Orvanne::Examples {

ResultCode ConnectionPeer::connectTo(Mox::IConnectionPoint* other) {
    if (!other) return resultInvalidArgument;
    if (peer) return resultFalse;
    peer = IPtr<Mox::IConnectionPoint>::shared(other);
    return resultOk;
}

ResultCode ConnectionPeer::disconnectFrom(Mox::IConnectionPoint* other) {
    if (!other || other != peer.get()) return resultInvalidArgument;
    peer = nullptr;
    return resultOk;
}

bool ConnectionPeer::send(FUnknown* hostContext, const char* messageId,
                          const std::function<void(Mox::IAttributeList&)>& fill) const {
    if (!peer || !hostContext) return false;
    FUnknownPtr<Mox::IHostApplication> host(hostContext);
    if (!host) return false;
    void* made = nullptr;
    if (host->createInstance(Mox::IMessage::iid.data, Mox::IMessage::iid.data, &made) != resultOk || !made) {
        return false;
    }
    IPtr<Mox::IMessage> message(static_cast<Mox::IMessage*>(made));
    message->setMessageID(messageId);
    if (Mox::IAttributeList* attributes = message->getAttributes()) {
        if (fill) fill(*attributes);
    } else if (fill) {
        // Without an attribute list, whatever fill meant to add would be lost, so nothing is sent;
        // a message with no fill still goes out.
        return false;
    }
    return peer->notify(message) == resultOk;
}

} // namespace Orvanne::Examples
