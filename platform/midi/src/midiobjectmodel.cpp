/*
 * Keeps the tables of clients, ports and sources under one mutex and calls the procedures stored
 * in them. A delivery looks its target up under the lock, copies what the call needs, records the
 * call in inFlight and releases the lock while the procedure runs. A removal erases the entry
 * first, so no new call can find it, and then waits until inFlight no longer matches. There is a
 * single inFlight record, so the delivery methods must all run on one thread.
 */
#include "midiobjectmodel.h"

#include <algorithm>
#include <atomic>

namespace platform {

MIDIObjectRef MIDIObjectModel::makeRef() {
    // One counter for every system of the process, so that a reference never names an object
    // of another system.
    static std::atomic<MIDIObjectRef> next{1};
    // fetch_add returns the old value, so the first reference is 1 and 0 stays free to mean no
    // object. Relaxed order is enough because only uniqueness matters here; the tables are guarded
    // by the mutex.
    return next.fetch_add(1, std::memory_order_relaxed);
}

// ================================ clients, ports and destinations

OSStatus MIDIObjectModel::addClient(std::string_view name, MIDINotifyProc notifyProc, void* refCon,
                                    MIDIClientRef* outClient) {
    // Checked before anything is stored, so that no client is left that the caller cannot name. A
    // null notifyProc is accepted; notifyClients passes over such a client.
    if (!outClient) return paramErr;
    const MIDIClientRef ref = makeRef();
    std::lock_guard lock(mutex);
    clients.emplace(ref, Client{std::string(name), notifyProc, refCon});
    *outClient = ref;
    return noErr;
}

OSStatus MIDIObjectModel::removeClient(MIDIClientRef client, std::vector<int>* removedBackendIds) {
    std::unique_lock lock(mutex);
    if (clients.erase(client) == 0) return kMIDIInvalidClient;
    // erase returns the next entry, so the iterator is advanced by hand only past ports that stay.
    for (auto it = ports.begin(); it != ports.end();) {
        if (it->second.client != client) {
            ++it;
            continue;
        }
        if (removedBackendIds && it->second.backendId != noBackendId) removedBackendIds->push_back(it->second.backendId);
        it = ports.erase(it);
    }
    // Matching on the client covers its notifications as well as calls to its ports and
    // destinations. The wait gives up the mutex while it sleeps, so the delivering thread can
    // finish.
    waitForDelivery(lock, [&](const Delivery& delivery) { return delivery.client == client; });
    return noErr;
}

OSStatus MIDIObjectModel::addPort(PortKind kind, MIDIClientRef client, std::string_view name, MIDIReadProc readProc,
                                  void* refCon, int backendId, MIDIObjectRef* outPort) {
    // deliverTo calls readProc without testing it, so a null one must be refused here.
    if (!outPort || !readProc) return paramErr;
    const MIDIObjectRef ref = makeRef();
    std::lock_guard lock(mutex);
    // The client is looked up under the same lock as the insertion; otherwise a removeClient in
    // between could leave a port without an owner.
    if (!clients.contains(client)) return kMIDIInvalidClient;
    ports.emplace(ref, Port{kind, client, std::string(name), readProc, refCon, backendId, {}});
    *outPort = ref;
    return noErr;
}

OSStatus MIDIObjectModel::removePort(PortKind kind, MIDIObjectRef port, int* backendId) {
    std::unique_lock lock(mutex);
    const auto it = ports.find(port);
    if (it == ports.end() || it->second.kind != kind) {
        if (kind == PortKind::input) return kMIDIInvalidPort;
        // Reached only for destinations: a source gives kMIDIWrongEndpointType, while an input
        // port, like an unknown reference, gives kMIDIUnknownEndpoint.
        return findSource(port) != sources.end() ? kMIDIWrongEndpointType : kMIDIUnknownEndpoint;
    }
    // Read before the erase, which invalidates the iterator.
    if (backendId) *backendId = it->second.backendId;
    ports.erase(it);
    waitForDelivery(lock, [&](const Delivery& delivery) { return delivery.object == port; });
    return noErr;
}

bool MIDIObjectModel::isClient(MIDIClientRef client) {
    std::lock_guard lock(mutex);
    return clients.contains(client);
}

std::size_t MIDIObjectModel::clientCount() {
    std::lock_guard lock(mutex);
    return clients.size();
}

// ================================ sources

MIDIEndpointRef MIDIObjectModel::addSource(std::string_view name, int backendId) {
    const MIDIEndpointRef ref = makeRef();
    std::lock_guard lock(mutex);
    sources.push_back(Source{ref, std::string(name), backendId});
    return ref;
}

OSStatus MIDIObjectModel::removeSource(MIDIEndpointRef source) {
    std::lock_guard lock(mutex);
    const auto it = findSource(source);
    if (it == sources.end()) return kMIDIUnknownEndpoint;
    // Later sources move down one place: after removing the second of three, index 1 names the
    // former third. Callers should hold on to references rather than indexes.
    sources.erase(it);
    // Drops the source from every port, so no connection names a source that is gone. Nothing is
    // waited for: a read procedure already running with this source's packets may still be running
    // on return.
    for (auto& [ref, port] : ports)
        std::erase_if(port.connections, [&](const auto& connection) { return connection.first == source; });
    return noErr;
}

ItemCount MIDIObjectModel::sourceCount() {
    std::lock_guard lock(mutex);
    return sources.size();
}

MIDIEndpointRef MIDIObjectModel::sourceAt(ItemCount index) {
    std::lock_guard lock(mutex);
    return index < sources.size() ? sources[index].ref : 0;
}

MIDIEndpointRef MIDIObjectModel::sourceWithBackendId(int backendId) { return objectWithBackendId(backendId, true); }

std::vector<int> MIDIObjectModel::sourceBackendIds() {
    std::lock_guard lock(mutex);
    std::vector<int> ids;
    for (const Source& source : sources) ids.push_back(source.backendId);
    return ids;
}

// The caller must hold the mutex, and the iterator is good only until the lock is released or
// sources changes.
std::vector<MIDIObjectModel::Source>::iterator MIDIObjectModel::findSource(MIDIEndpointRef source) {
    return std::find_if(sources.begin(), sources.end(), [&](const Source& s) { return s.ref == source; });
}

// ================================ both

MIDIObjectModel::ObjectKind MIDIObjectModel::kindOf(MIDIObjectRef object) {
    // The answer can be out of date once the lock is released, so callers that act on it must cope
    // with the object having gone.
    std::lock_guard lock(mutex);
    if (clients.contains(object)) return ObjectKind::client;
    if (const auto it = ports.find(object); it != ports.end())
        return it->second.kind == PortKind::input ? ObjectKind::inputPort : ObjectKind::destination;
    return findSource(object) != sources.end() ? ObjectKind::source : ObjectKind::none;
}

MIDIObjectRef MIDIObjectModel::objectWithBackendId(int backendId, bool source) {
    // Many objects may carry noBackendId, so a search for it would return an arbitrary one of
    // them.
    if (backendId == noBackendId) return 0;
    std::lock_guard lock(mutex);
    if (source) {
        for (const Source& s : sources)
            if (s.backendId == backendId) return s.ref;
        return 0;
    }
    // Input ports and destinations are searched together; the backend's numbers must be distinct
    // across both for the result to be unambiguous.
    for (const auto& [ref, port] : ports)
        if (port.backendId == backendId) return ref;
    return 0;
}

int MIDIObjectModel::backendIdOf(MIDIObjectRef object) {
    std::lock_guard lock(mutex);
    if (const auto it = ports.find(object); it != ports.end()) return it->second.backendId;
    if (const auto it = findSource(object); it != sources.end()) return it->backendId;
    return noBackendId;
}

OSStatus MIDIObjectModel::stringProperty(MIDIObjectRef object, std::string_view propertyID, std::string* value) {
    if (!value) return paramErr;
    std::lock_guard lock(mutex);
    // Points into one of the tables, so the name is copied out before the lock is released.
    const std::string* name = nullptr;
    if (const auto it = clients.find(object); it != clients.end()) name = &it->second.name;
    else if (const auto it = ports.find(object); it != ports.end()) name = &it->second.name;
    else if (const auto it = findSource(object); it != sources.end()) name = &it->name;
    // The object is judged before the property: an unknown object gives kMIDIObjectNotFound
    // whatever property is asked for.
    if (!name) return kMIDIObjectNotFound;
    if (propertyID != kMIDIPropertyName) return kMIDIUnknownProperty;
    *value = *name;
    return noErr;
}

// ================================ connections

OSStatus MIDIObjectModel::checkConnection(MIDIPortRef port, MIDIEndpointRef source) {
    std::lock_guard lock(mutex);
    const auto it = ports.find(port);
    if (it == ports.end() || it->second.kind != PortKind::input) return kMIDIInvalidPort;
    if (findSource(source) != sources.end()) return noErr;
    // A port or destination given as the source exists but has the wrong type; a client's
    // reference counts as unknown.
    return ports.contains(source) ? kMIDIWrongEndpointType : kMIDIUnknownEndpoint;
}

bool MIDIObjectModel::isConnected(MIDIPortRef port, MIDIEndpointRef source) {
    std::lock_guard lock(mutex);
    const auto it = ports.find(port);
    return it != ports.end() && std::any_of(it->second.connections.begin(), it->second.connections.end(),
                                            [&](const auto& connection) { return connection.first == source; });
}

OSStatus MIDIObjectModel::connect(MIDIPortRef port, MIDIEndpointRef source, void* connRefCon) {
    // checkConnection locks the mutex itself, and std::mutex is not recursive, so this must come
    // before the lock below.
    if (const OSStatus status = checkConnection(port, source); status != noErr) return status;
    std::lock_guard lock(mutex);
    // Checked again under this lock: either may have gone meanwhile.
    const auto it = ports.find(port);
    // The kind need not be tested again: a port keeps its kind, and a removed port's reference is
    // not handed to a new one.
    if (it == ports.end()) return kMIDIInvalidPort;
    if (findSource(source) == sources.end()) return kMIDIUnknownEndpoint;
    auto& connections = it->second.connections;
    const auto existing = std::find_if(connections.begin(), connections.end(),
                                       [&](const auto& connection) { return connection.first == source; });
    // Replaced in place, so a source appears at most once per port and a list reaches the port's
    // procedure once; later deliveries pass the new connRefCon.
    if (existing != connections.end()) existing->second = connRefCon;
    else connections.emplace_back(source, connRefCon);
    return noErr;
}

OSStatus MIDIObjectModel::disconnect(MIDIPortRef port, MIDIEndpointRef source) {
    std::lock_guard lock(mutex);
    const auto it = ports.find(port);
    if (it == ports.end() || it->second.kind != PortKind::input) return kMIDIInvalidPort;
    const auto removed = std::erase_if(it->second.connections,
                                       [&](const auto& connection) { return connection.first == source; });
    // A source that does not exist also ends here, as kMIDINoConnection.
    return removed > 0 ? noErr : kMIDINoConnection;
}

// ================================ delivery

template <class Call>
void MIDIObjectModel::deliver(std::unique_lock<std::mutex>& lock, MIDIClientRef client, MIDIObjectRef object,
                              Call&& call) {
    // Entered and left with the lock held. While call runs the tables may change, so it must use
    // copies and not references into them.
    inFlight = Delivery{true, client, object, std::this_thread::get_id()};
    lock.unlock();
    call();
    lock.lock();
    inFlight = Delivery{};
    // All waiters are woken, since several removals may be waiting, each with its own condition.
    deliveryEnded.notify_all();
}

template <class Matches>
void MIDIObjectModel::waitForDelivery(std::unique_lock<std::mutex>& lock, Matches&& matches) {
    // A procedure that disposes of its own object cannot wait for itself; it returns to a caller
    // that no longer finds the object.
    if (inFlight.active && inFlight.thread == std::this_thread::get_id()) return;
    // Only a matching call holds the caller up; a delivery to some other object lets it go on at
    // once.
    deliveryEnded.wait(lock, [&] { return !inFlight.active || !matches(inFlight); });
}

void MIDIObjectModel::deliverFromSource(MIDIEndpointRef source, const MIDIPacketList* list) {
    // The references are collected first because deliverTo locks the mutex itself and the
    // procedures may add or remove ports, which would upset a walk over the map.
    std::vector<MIDIObjectRef> targets;
    {
        std::lock_guard lock(mutex);
        for (const auto& [ref, port] : ports)
            if (std::any_of(port.connections.begin(), port.connections.end(),
                            [&](const auto& connection) { return connection.first == source; }))
                targets.push_back(ref);
    }
    for (const MIDIObjectRef port : targets) deliverTo(port, source, list);
}

void MIDIObjectModel::deliverTo(MIDIObjectRef portOrDestination, MIDIEndpointRef fromSource,
                                const MIDIPacketList* list) {
    std::unique_lock lock(mutex);
    // Looked up now: a port disposed of or disconnected since the delivery began gets nothing.
    const auto it = ports.find(portOrDestination);
    if (it == ports.end()) return;
    const Port& port = it->second;
    // Stays null for a destination, which has no connections.
    void* connRefCon = nullptr;
    if (port.kind == PortKind::input) {
        const auto connection = std::find_if(port.connections.begin(), port.connections.end(),
                                             [&](const auto& c) { return c.first == fromSource; });
        if (connection == port.connections.end()) return;
        connRefCon = connection->second;
    }
    // Copied because the procedure may dispose of its own port, after which the reference port
    // would dangle.
    const MIDIReadProc readProc = port.readProc;
    void* const refCon = port.refCon;
    deliver(lock, port.client, portOrDestination, [&] { readProc(list, refCon, connRefCon); });
}

void MIDIObjectModel::notifyClients(MIDINotificationMessageID messageID) {
    std::vector<MIDIClientRef> targets;
    {
        std::lock_guard lock(mutex);
        for (const auto& [ref, client] : clients)
            if (client.notifyProc) targets.push_back(ref);
    }
    const MIDINotification message{messageID, sizeof(MIDINotification)};
    for (const MIDIClientRef ref : targets) {
        std::unique_lock lock(mutex);
        const auto it = clients.find(ref);
        // A client disposed of since the references were collected, perhaps by an earlier
        // procedure of this same round, is skipped; one added during the round is not told.
        if (it == clients.end()) continue;
        const MIDINotifyProc notifyProc = it->second.notifyProc;
        void* const refCon = it->second.refCon;
        // A notification has no port, so the client stands in as the object as well; removeClient
        // finds it by the client field.
        deliver(lock, ref, ref, [&] { notifyProc(&message, refCon); });
    }
}

} // namespace platform
