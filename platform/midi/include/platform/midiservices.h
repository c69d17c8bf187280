// MIDI services: clients, input ports, virtual destinations and the sources of the MIDI system.
//
// A program creates a client (which hears notifications: kMIDIMsgSetupChanged whenever sources
// come or go), an input port on it, and connects the sources it wants to the port; every packet
// list a connected source sends reaches the port's read procedure. A virtual destination is an
// endpoint of the program's own that other programs send to; what they send reaches its read
// procedure the same way.
//
//     MIDIClientCreate("org.example.app", notify, this, &client);
//     MIDIInputPortCreate(client, "Input", read, this, &port);
//     for (ItemCount i = 0; i < MIDIGetNumberOfSources(); ++i) MIDIPortConnectSource(port, MIDIGetSource(i), nullptr);
//     ...
//     MIDIPortDispose(port); MIDIClientDispose(client);
//
// Threads: every call may be made from any thread. Read and notification procedures run on the
// MIDI system's own delivery thread, one call at a time ([midi-thread]), never on the caller's
// thread; they may call these functions themselves. Disposing of a client, port or destination
// waits for a call of its procedures that is in progress on the delivery thread (unless made from
// within that call) and none starts afterwards, so the procedures' context may be freed as soon
// as the dispose returns.
//
// The calls reach the MIDI system in use (midisystem.h): the ALSA sequencer, or, where it cannot
// be opened, the in-process MIDI system.
#pragma once

#include "platform/mactypes.h"
#include "platform/midipacketlist.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// References to MIDI objects: 0 is none. Unique within the process, never reused.
using MIDIObjectRef = std::uint32_t;
using MIDIClientRef = MIDIObjectRef;
using MIDIPortRef = MIDIObjectRef;
using MIDIEndpointRef = MIDIObjectRef;

using MIDINotificationMessageID = std::int32_t;
// Sources (or other objects of the system) were added or removed.
inline constexpr MIDINotificationMessageID kMIDIMsgSetupChanged = 1;

struct MIDINotification {
    MIDINotificationMessageID messageID;
    std::uint32_t messageSize; // of the whole record
};

// [midi-thread] A client's notification procedure; refCon is the client's context.
using MIDINotifyProc = void (*)(const MIDINotification* message, void* refCon);
// [midi-thread] A port's or destination's read procedure: readProcRefCon is the port's context,
// srcConnRefCon the context given when the source was connected (null for a destination). The
// list lives for the call; it is well formed (numPackets packets, each within the list).
using MIDIReadProc = void (*)(const MIDIPacketList* pktlist, void* readProcRefCon, void* srcConnRefCon);

// Status codes of the MIDI services.
inline constexpr OSStatus kMIDIInvalidClient = -10830;
inline constexpr OSStatus kMIDIInvalidPort = -10831;
inline constexpr OSStatus kMIDIWrongEndpointType = -10832;
inline constexpr OSStatus kMIDINoConnection = -10833;
inline constexpr OSStatus kMIDIUnknownEndpoint = -10834;
inline constexpr OSStatus kMIDIUnknownProperty = -10835;
inline constexpr OSStatus kMIDIObjectNotFound = -10842;
inline constexpr OSStatus kMIDIUnknownError = -10845; // the system refused for a reason of its own

// The name of a client, port, destination or source.
inline constexpr std::string_view kMIDIPropertyName = "name";

// [any-thread] Creates a client named name; notifyProc (may be null) receives its notifications
// with notifyRefCon. paramErr for a null outClient.
OSStatus MIDIClientCreate(std::string_view name, MIDINotifyProc notifyProc, void* notifyRefCon,
                          MIDIClientRef* outClient);
// [any-thread] Disposes of the client with its ports and destinations.
OSStatus MIDIClientDispose(MIDIClientRef client);

// [any-thread] Creates an input port of client; readProc (not null) receives what the sources
// connected to it send.
OSStatus MIDIInputPortCreate(MIDIClientRef client, std::string_view portName, MIDIReadProc readProc, void* refCon,
                             MIDIPortRef* outPort);
// [any-thread] Disconnects and disposes of the port.
OSStatus MIDIPortDispose(MIDIPortRef port);

// [any-thread] Creates a virtual destination of client named name, which other programs see and
// send to; readProc (not null) receives what they send.
OSStatus MIDIDestinationCreate(MIDIClientRef client, std::string_view name, MIDIReadProc readProc, void* refCon,
                               MIDIEndpointRef* outDest);
// [any-thread] Disposes of a virtual destination of this program.
OSStatus MIDIEndpointDispose(MIDIEndpointRef endpoint);

// [any-thread] The number of sources in the system now (this program's own endpoints excluded).
ItemCount MIDIGetNumberOfSources();
// [any-thread] The source at index, in the system's order; 0 when index is out of range (the
// sources may have changed since they were counted).
MIDIEndpointRef MIDIGetSource(ItemCount index);

// [any-thread] A text property (kMIDIPropertyName) of a client, port, destination or source.
OSStatus MIDIObjectGetStringProperty(MIDIObjectRef object, std::string_view propertyID, std::string* value);

// [any-thread] Connects source to port: what it sends from now on reaches the port's read
// procedure with connRefCon. Connecting a connected source again changes nothing (noErr).
OSStatus MIDIPortConnectSource(MIDIPortRef port, MIDIEndpointRef source, void* connRefCon);
// [any-thread] kMIDINoConnection when source is not connected to port.
OSStatus MIDIPortDisconnectSource(MIDIPortRef port, MIDIEndpointRef source);

} // namespace platform
