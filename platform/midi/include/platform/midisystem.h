// MIDISystem: the MIDI system behind the functions of midiservices.h.
//
// Two systems implement it: the ALSA sequencer (the machine's MIDI: keyboards, other programs'
// ports) and the in-process MIDI system (inprocessmidisystem.h), whose sources tests and
// programs create and drive themselves. The first MIDI call of the process chooses: the ALSA
// sequencer when it opens, otherwise the in-process system, with one log line saying why.
// A program or test may install a system of its choice instead, while no client exists.
#pragma once

#include "platform/midiservices.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class MIDISystem {
public:
    virtual ~MIDISystem() = default;

    // [any-thread] The system every MIDI call uses; chosen on the first call (see above).
    static std::shared_ptr<MIDISystem> current();
    // [any-thread] Makes system the one every MIDI call uses from now on; null goes back to the
    // choice of the first call. Refused (false) while the current system has clients, whose
    // references and procedures belong to it.
    static bool install(std::shared_ptr<MIDISystem> system);

    // The operations of midiservices.h, with the same meaning. [any-thread]
    virtual OSStatus clientCreate(std::string_view name, MIDINotifyProc notifyProc, void* notifyRefCon,
                                  MIDIClientRef* outClient) = 0;
    virtual OSStatus clientDispose(MIDIClientRef client) = 0;
    virtual OSStatus inputPortCreate(MIDIClientRef client, std::string_view portName, MIDIReadProc readProc,
                                     void* refCon, MIDIPortRef* outPort) = 0;
    virtual OSStatus portDispose(MIDIPortRef port) = 0;
    virtual OSStatus destinationCreate(MIDIClientRef client, std::string_view name, MIDIReadProc readProc,
                                       void* refCon, MIDIEndpointRef* outDest) = 0;
    virtual OSStatus endpointDispose(MIDIEndpointRef endpoint) = 0;
    virtual ItemCount numberOfSources() = 0;
    virtual MIDIEndpointRef source(ItemCount index) = 0;
    virtual OSStatus stringProperty(MIDIObjectRef object, std::string_view propertyID, std::string* value) = 0;
    virtual OSStatus portConnectSource(MIDIPortRef port, MIDIEndpointRef source, void* connRefCon) = 0;
    virtual OSStatus portDisconnectSource(MIDIPortRef port, MIDIEndpointRef source) = 0;

    // [any-thread] Clients that exist now.
    virtual std::size_t clientCount() = 0;
};

} // namespace platform
