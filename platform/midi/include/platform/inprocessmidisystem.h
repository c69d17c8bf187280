// InProcessMIDISystem: a MIDI system that lives inside the process. It has the sources its user
// creates, and delivers on a MIDI thread of its own, as the machine's MIDI system does:
//
//     auto system = std::make_shared<platform::InProcessMIDISystem>();
//     platform::MIDISystem::install(system);
//     MIDIEndpointRef keyboard = system->createSource("Keyboard");   // clients hear kMIDIMsgSetupChanged
//     system->sendFromSource(keyboard, buffer.list(), buffer.byteSize());
//     system->waitUntilDelivered(std::chrono::seconds(5));
//
// Order: everything it delivers (packet lists from sources and to destinations, notifications)
// is delivered in the order it was sent, one call at a time. Packets from a source reach the
// input ports connected to it when the packets are delivered; a source removed before then
// delivers nothing. Sources are listed in the order they were created.
//
// Tests watch and steer its operations through a call hook (setCallHook), which runs on the
// calling thread before each operation and may fail it.
#pragma once

#include "platform/midisystem.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The operations of MIDISystem, as the call hook sees them.
enum class MIDICall {
    clientCreate,
    clientDispose,
    inputPortCreate,
    portDispose,
    destinationCreate,
    endpointDispose,
    numberOfSources,
    source,
    stringProperty,
    portConnectSource,
    portDisconnectSource,
};

class InProcessMIDISystem final : public MIDISystem {
public:
    // Starts the MIDI thread. [any-thread]
    InProcessMIDISystem();
    // Stops the MIDI thread: what is not yet delivered is dropped. [any-thread]
    ~InProcessMIDISystem() override;
    InProcessMIDISystem(const InProcessMIDISystem&) = delete;
    InProcessMIDISystem& operator=(const InProcessMIDISystem&) = delete;

    // ---- driving the system
    // [any-thread] Adds a source at the end of the source list; every client then hears
    // kMIDIMsgSetupChanged.
    MIDIEndpointRef createSource(std::string_view name);
    // [any-thread] Removes a source of createSource, disconnecting it from every port; every client
    // then hears kMIDIMsgSetupChanged. kMIDIUnknownEndpoint for anything else.
    OSStatus removeSource(MIDIEndpointRef source);
    // [any-thread] Sends list (byteSize bytes of storage) from source to the ports connected to it
    // when it is delivered. kMIDIUnknownEndpoint for an unknown source; paramErr (nothing sent)
    // for a list whose packets do not lie within byteSize.
    OSStatus sendFromSource(MIDIEndpointRef source, const MIDIPacketList* list, std::size_t byteSize);
    // [any-thread] Sends list to a virtual destination, as another program would. Statuses as
    // sendFromSource's.
    OSStatus sendToDestination(MIDIEndpointRef destination, const MIDIPacketList* list, std::size_t byteSize);
    // [any-thread, not the MIDI thread] Waits until everything sent or notified before the call
    // has been delivered; false when that took longer than timeout.
    bool waitUntilDelivered(std::chrono::milliseconds timeout);

    // Runs before each operation, on the calling thread, with no lock of the system held; an
    // answer other than noErr fails the operation with that status (a count of 0, a source of 0)
    // and it changes nothing.
    using CallHook = std::function<OSStatus(MIDICall call)>;
    // [any-thread] Sets the hook; an empty one removes it. Operations already past their hook
    // are not affected.
    void setCallHook(CallHook hook);

    // ---- MIDISystem
    OSStatus clientCreate(std::string_view name, MIDINotifyProc notifyProc, void* notifyRefCon,
                          MIDIClientRef* outClient) override;
    OSStatus clientDispose(MIDIClientRef client) override;
    OSStatus inputPortCreate(MIDIClientRef client, std::string_view portName, MIDIReadProc readProc, void* refCon,
                             MIDIPortRef* outPort) override;
    OSStatus portDispose(MIDIPortRef port) override;
    OSStatus destinationCreate(MIDIClientRef client, std::string_view name, MIDIReadProc readProc, void* refCon,
                               MIDIEndpointRef* outDest) override;
    OSStatus endpointDispose(MIDIEndpointRef endpoint) override;
    ItemCount numberOfSources() override;
    MIDIEndpointRef source(ItemCount index) override;
    OSStatus stringProperty(MIDIObjectRef object, std::string_view propertyID, std::string* value) override;
    OSStatus portConnectSource(MIDIPortRef port, MIDIEndpointRef source, void* connRefCon) override;
    OSStatus portDisconnectSource(MIDIPortRef port, MIDIEndpointRef source) override;
    std::size_t clientCount() override;

private:
    OSStatus hook(MIDICall call) const;

    struct Core; // the objects, the hook, the queue of deliveries and the MIDI thread's state
    std::shared_ptr<Core> core;
};

} // namespace platform
