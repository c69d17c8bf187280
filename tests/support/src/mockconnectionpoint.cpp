/*
 * Keeps one counted reference to the connected peer and logs each connection call under the label
 * of the object it belongs to. connectTo replaces the peer, disconnectFrom clears it only when
 * given the same pointer, and dropPeer lets it go at the end of life.
 */
#include "testsupport/mockconnectionpoint.h"

#include "testsupport/mockplugin.h"

#include "mockinternals.h"

#include <utility>

namespace testsupport {

using namespace Orvanne;
using namespace Orvanne::Mox;

MockConnectionPoint::MockConnectionPoint(MockPlugin& plugin, const char* label, const ResultCode& connectResult)
    : peerOwner(plugin), peerLabel(label), connectResult(connectResult) {}

MockConnectionPoint::~MockConnectionPoint() { dropPeer(); }

void MockConnectionPoint::dropPeer() {
    // Whoever is released here cannot hold this object any more: its count reached 0.
    internal::keep(peer, static_cast<IConnectionPoint*>(nullptr));
}

IConnectionPoint* MockConnectionPoint::connectedPeer() const {
    std::lock_guard lock(peerMutex);
    return peer;
}

ResultCode MockConnectionPoint::connectTo(IConnectionPoint* other) {
    peerOwner.log().record(peerLabel, "connectTo");
    if (!other) return resultInvalidArgument;
    const ResultCode result = connectResult;
    if (result != resultOk) return result;
    std::unique_lock lock(peerMutex);
    // The new peer is counted before the old one is released, so connecting the same peer twice
    // cannot drop its last reference.
    other->addRef();
    IConnectionPoint* old = std::exchange(peer, other);
    // release can run foreign code that calls back into this object, so the lock is given up
    // first.
    lock.unlock();
    if (old) old->release();
    return resultOk;
}

ResultCode MockConnectionPoint::disconnectFrom(IConnectionPoint* other) {
    peerOwner.log().record(peerLabel, "disconnectFrom");
    std::unique_lock lock(peerMutex);
    // While nothing is connected peer is null, so a null argument would match it without its own
    // test.
    if (!other || other != peer) return resultInvalidArgument;
    peer = nullptr;
    lock.unlock();
    other->release();
    return resultOk;
}

ResultCode MockConnectionPoint::notify(IMessage*) {
    peerOwner.log().record(peerLabel, "notify");
    return resultOk;
}

} // namespace testsupport
