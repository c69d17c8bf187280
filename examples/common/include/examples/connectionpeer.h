// ConnectionPeer: the connection-point half that an example's component and controller each
// embed. It keeps the other side with one reference while connected and sends it messages made
// by the host context, as the host's message and attribute-list objects.
#pragma once

#include "orvanne/iptr.h"
#include "orvanne/mox/connectionpoint.h"
#include "orvanne/mox/hostapplication.h"

#include <functional>

namespace Orvanne::Examples {

// [main-thread]
class ConnectionPeer {
public:
    ConnectionPeer() = default;
    ConnectionPeer(const ConnectionPeer&) = delete;
    ConnectionPeer& operator=(const ConnectionPeer&) = delete;

    // Null: resultInvalidArgument; already connected: resultFalse (the first peer stays).
    ResultCode connectTo(Mox::IConnectionPoint* other);
    // Only the connected peer can be disconnected: anything else is resultInvalidArgument.
    ResultCode disconnectFrom(Mox::IConnectionPoint* other);
    bool isConnected() const { return peer.get() != nullptr; }
    // Drops the peer without telling it (shutdown).
    void reset() { peer = nullptr; }

    // Makes a message through hostContext (an IHostApplication), sets its identifier, lets fill
    // add attributes and hands it to the peer. False when there is no peer, no host context, the
    // host makes no message or the peer refuses it.
    bool send(FUnknown* hostContext, const char* messageId,
              const std::function<void(Mox::IAttributeList&)>& fill) const;

private:
    IPtr<Mox::IConnectionPoint> peer;
};

} // namespace Orvanne::Examples
