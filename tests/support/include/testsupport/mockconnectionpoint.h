// MockConnectionPoint: the IConnectionPoint half that the mock component and controller share.
//
// connectTo answers the configured result and keeps the peer (one reference) only on resultOk,
// replacing an earlier one; disconnectFrom releases only the connected peer (anything else is
// resultInvalidArgument); notify accepts every message. Each call is logged as
// "<label>.<operation>" in the plug-in's CallLog.
#pragma once

#include "orvanne/mox/connectionpoint.h"

#include <mutex>

namespace testsupport {

class MockPlugin;

class MockConnectionPoint : public Orvanne::Mox::IConnectionPoint {
public:
    // The connection point kept since connectTo, or null. [main-thread]
    Orvanne::Mox::IConnectionPoint* connectedPeer() const;

    // ---- IConnectionPoint ----
    Orvanne::ResultCode connectTo(Orvanne::Mox::IConnectionPoint* other) override;
    Orvanne::ResultCode disconnectFrom(Orvanne::Mox::IConnectionPoint* other) override;
    Orvanne::ResultCode notify(Orvanne::Mox::IMessage* message) override;

protected:
    // connectResult: the configuration's answer to connectTo, read at every call.
    MockConnectionPoint(MockPlugin& plugin, const char* label, const Orvanne::ResultCode& connectResult);
    ~MockConnectionPoint();

    // Releases the peer without telling it (destruction; the owner calls it where it releases
    // what else it keeps).
    void dropPeer();

private:
    MockPlugin& peerOwner;
    const char* const peerLabel;
    const Orvanne::ResultCode& connectResult;

    mutable std::mutex peerMutex;
    Orvanne::Mox::IConnectionPoint* peer = nullptr;
};

} // namespace testsupport
