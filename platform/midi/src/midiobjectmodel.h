// MIDIObjectModel: the objects of one MIDI system (clients, input ports, virtual destinations,
// sources, connections) and the delivery to their procedures, which both systems share. The
// systems add what is theirs: where sources come from, and how packets arrive.
//
// Delivery runs on the system's MIDI thread, one call at a time, with no lock held during a
// procedure call, so procedures may call the system back. Removing an object waits for a call of
// its procedures in progress (unless made on the delivering thread itself); no call starts after
// the object is removed.
//
// A port or source may carry the backend's number for it (an ALSA port), -1 when it has none.
#pragma once

#include "platform/midiservices.h"

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

class MIDIObjectModel {
public:
    enum class PortKind { input, destination };
    static constexpr int noBackendId = -1;

    MIDIObjectModel() = default;
    MIDIObjectModel(const MIDIObjectModel&) = delete;
    MIDIObjectModel& operator=(const MIDIObjectModel&) = delete;

    // ---- clients, ports and destinations [any-thread]
    OSStatus addClient(std::string_view name, MIDINotifyProc notifyProc, void* refCon, MIDIClientRef* outClient);
    // Removes the client with its ports and destinations; their backend numbers are appended to
    // removedBackendIds when it is not null.
    OSStatus removeClient(MIDIClientRef client, std::vector<int>* removedBackendIds);
    // kMIDIInvalidClient for an unknown client; paramErr for a null procedure or outPort.
    OSStatus addPort(PortKind kind, MIDIClientRef client, std::string_view name, MIDIReadProc readProc, void* refCon,
                     int backendId, MIDIObjectRef* outPort);
    // Removes an input port (kMIDIInvalidPort otherwise) or a destination (kMIDIUnknownEndpoint,
    // or kMIDIWrongEndpointType for a source); its backend number goes to backendId.
    OSStatus removePort(PortKind kind, MIDIObjectRef port, int* backendId);
    bool isClient(MIDIClientRef client);
    std::size_t clientCount();

    // ---- sources [any-thread]
    MIDIEndpointRef addSource(std::string_view name, int backendId);
    // Removes the source and its connections. kMIDIUnknownEndpoint when it is none.
    OSStatus removeSource(MIDIEndpointRef source);
    ItemCount sourceCount();
    MIDIEndpointRef sourceAt(ItemCount index);
    MIDIEndpointRef sourceWithBackendId(int backendId);
    std::vector<int> sourceBackendIds();

    // ---- both
    enum class ObjectKind { none, client, inputPort, destination, source };
    // [any-thread]
    ObjectKind kindOf(MIDIObjectRef object);
    // [any-thread] The port, destination or source with that backend number; 0 when none.
    MIDIObjectRef objectWithBackendId(int backendId, bool source);
    // [any-thread] The object's backend number; noBackendId when it has none or is unknown.
    int backendIdOf(MIDIObjectRef object);
    // [any-thread]
    OSStatus stringProperty(MIDIObjectRef object, std::string_view propertyID, std::string* value);

    // ---- connections [any-thread]
    // noErr when port is an input port and source a source; else kMIDIInvalidPort,
    // kMIDIUnknownEndpoint or kMIDIWrongEndpointType.
    OSStatus checkConnection(MIDIPortRef port, MIDIEndpointRef source);
    bool isConnected(MIDIPortRef port, MIDIEndpointRef source);
    // Connecting again keeps one connection with the new connRefCon.
    OSStatus connect(MIDIPortRef port, MIDIEndpointRef source, void* connRefCon);
    OSStatus disconnect(MIDIPortRef port, MIDIEndpointRef source);

    // ---- delivery [midi-thread]
    // To every input port connected to source, in the order the ports were made.
    void deliverFromSource(MIDIEndpointRef source, const MIDIPacketList* list);
    // To one destination (fromSource ignored), or to one input port when fromSource is connected
    // to it.
    void deliverTo(MIDIObjectRef portOrDestination, MIDIEndpointRef fromSource, const MIDIPacketList* list);
    // To every client, in the order they were made.
    void notifyClients(MIDINotificationMessageID messageID);

private:
    struct Client {
        std::string name;
        MIDINotifyProc notifyProc;
        void* refCon;
    };
    struct Port {
        PortKind kind;
        MIDIClientRef client;
        std::string name;
        MIDIReadProc readProc;
        void* refCon;
        int backendId;
        std::vector<std::pair<MIDIEndpointRef, void*>> connections; // source, connRefCon
    };
    struct Source {
        MIDIEndpointRef ref;
        std::string name;
        int backendId;
    };
    // The procedure call in progress on the delivering thread.
    struct Delivery {
        bool active = false;
        MIDIClientRef client = 0;
        MIDIObjectRef object = 0; // the port or destination; the client for a notification
        std::thread::id thread;
    };

    static MIDIObjectRef makeRef();
    std::vector<Source>::iterator findSource(MIDIEndpointRef source);
    // Runs call with the lock released, marked as the delivery to (client, object).
    template <class Call>
    void deliver(std::unique_lock<std::mutex>& lock, MIDIClientRef client, MIDIObjectRef object, Call&& call);
    // Waits until no delivery to something that matches is in progress on another thread.
    template <class Matches>
    void waitForDelivery(std::unique_lock<std::mutex>& lock, Matches&& matches);

    std::mutex mutex;
    std::condition_variable deliveryEnded;
    Delivery inFlight;
    std::map<MIDIClientRef, Client> clients; // by reference: the order they were made
    std::map<MIDIObjectRef, Port> ports;
    std::vector<Source> sources;
};

} // namespace platform
