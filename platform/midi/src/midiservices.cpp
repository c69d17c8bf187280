/*
 * Free functions that pass each call on to the MIDI system current at that moment. They keep no
 * state, and the first call of any of them makes current() choose a system if none is installed.
 * The shared_ptr that current() returns lives until the call ends, so a system replaced meanwhile
 * is not destroyed under it.
 */
#include "platform/midiservices.h"

#include "platform/midisystem.h"

namespace platform {

OSStatus MIDIClientCreate(std::string_view name, MIDINotifyProc notifyProc, void* notifyRefCon,
                          MIDIClientRef* outClient) {
    return MIDISystem::current()->clientCreate(name, notifyProc, notifyRefCon, outClient);
}

// A ref is resolved by whichever system is current now, not by the one that issued it; install
// refuses a replacement while clientCount() is above zero.
OSStatus MIDIClientDispose(MIDIClientRef client) { return MIDISystem::current()->clientDispose(client); }

OSStatus MIDIInputPortCreate(MIDIClientRef client, std::string_view portName, MIDIReadProc readProc, void* refCon,
                             MIDIPortRef* outPort) {
    return MIDISystem::current()->inputPortCreate(client, portName, readProc, refCon, outPort);
}

OSStatus MIDIPortDispose(MIDIPortRef port) { return MIDISystem::current()->portDispose(port); }

OSStatus MIDIDestinationCreate(MIDIClientRef client, std::string_view name, MIDIReadProc readProc, void* refCon,
                               MIDIEndpointRef* outDest) {
    return MIDISystem::current()->destinationCreate(client, name, readProc, refCon, outDest);
}

OSStatus MIDIEndpointDispose(MIDIEndpointRef endpoint) { return MIDISystem::current()->endpointDispose(endpoint); }

// With no clients, install may change the system between this call and MIDIGetSource.
ItemCount MIDIGetNumberOfSources() { return MIDISystem::current()->numberOfSources(); }

MIDIEndpointRef MIDIGetSource(ItemCount index) { return MIDISystem::current()->source(index); }

OSStatus MIDIObjectGetStringProperty(MIDIObjectRef object, std::string_view propertyID, std::string* value) {
    return MIDISystem::current()->stringProperty(object, propertyID, value);
}

OSStatus MIDIPortConnectSource(MIDIPortRef port, MIDIEndpointRef source, void* connRefCon) {
    return MIDISystem::current()->portConnectSource(port, source, connRefCon);
}

OSStatus MIDIPortDisconnectSource(MIDIPortRef port, MIDIEndpointRef source) {
    return MIDISystem::current()->portDisconnectSource(port, source);
}

} // namespace platform
