// MidiIO: the container application's MIDI input.
//
// It listens to every MIDI source of the system, reconnecting whenever the sources change, and
// publishes a virtual destination under the application's name, so that other programs can send
// to the application directly. Everything received from either direction goes, packet list by
// packet list, to the one callback given at construction, on the MIDI system's delivery thread.
//
//   1. construction: activate — a client named with the main bundle's identifier, its input
//      port "Input", a virtual destination named with the bundle's "CFBundleName" (an empty
//      text gives the program's name), then every current source connected;
//   2. each setup change (notifyProc, on the MIDI thread) rebuilds the connections from scratch;
//   3. destruction: deactivate — sources disconnected, destination, port and client disposed of.
//      It returns once no delivery to this object is in progress, so the callback is not running
//      and will not run.
//
// Sharing: the references and connectedSources are changed under one lock by every thread that
// changes them. The MIDI thread never waits for it: a setup change that finds it held is left to
// the holder, which rebuilds the connections once more before it lets go.
#pragma once

#include "app/deferringlock.h"
#include "platform/midiservices.h"

#include <functional>
#include <mutex>
#include <vector>

namespace Orvanne::Mox {

class MidiIO {
public:
    // [midi-thread] Receives every packet list; the list lives for the call.
    using Callback = std::function<void(const platform::MIDIPacketList* packetList)>;

    // [any-thread, not the midi-thread] Takes over callback (may be empty: input is then
    // dropped) and activates; a failed activation leaves an inactive object that delivers
    // nothing.
    explicit MidiIO(Callback callback);
    // [any-thread, not the midi-thread] Deactivates, then returns once no delivery to this object
    // is in progress.
    ~MidiIO();
    MidiIO(const MidiIO&) = delete;
    MidiIO& operator=(const MidiIO&) = delete;

    // [any-thread, not the midi-thread] Creates client, input port and destination and connects
    // every source; true when active (at once when already active). A failed step undoes the
    // steps before it.
    bool activate();
    // [any-thread, not the midi-thread] Disconnects the sources and disposes of destination, port
    // and client; true when every disposal succeeded, or when inactive.
    bool deactivate();
    // [any-thread, not the midi-thread] Disconnects every connected source, then connects every
    // source of the system to the input port, in the system's order. Nothing when inactive.
    void onSetupChanged();
    // [any-thread, not the midi-thread] Disconnects every connected source and forgets them.
    void disconnectSources();
    // [any-thread, not the midi-thread] Connects source and appends it to the connected sources;
    // nothing when it is connected already, when inactive, or when the connection fails.
    void onSourceAdded(platform::MIDIEndpointRef source);
    // [midi-thread] Hands packetList to the callback, when there is one.
    void onInput(const platform::MIDIPacketList* packetList);

    // [midi-thread] The procedures registered with the MIDI system; refCon is the MidiIO.
    // A setup change rebuilds the connections (or leaves that to the thread holding the lock).
    static void notifyProc(const platform::MIDINotification* message, void* refCon);
    static void readProc(const platform::MIDIPacketList* packetList, void* readProcRefCon, void* srcConnRefCon);

    // ---- observers [any-thread, not the midi-thread]
    bool isActive() const;
    platform::MIDIClientRef midiClient() const;
    platform::MIDIPortRef midiInputPort() const;
    platform::MIDIEndpointRef virtualDestination() const;
    // The sources connected now, in the order they were connected.
    std::vector<platform::MIDIEndpointRef> sources() const;

private:
    // With the lock held:
    bool activateLocked();
    bool deactivateLocked();
    void rebuildConnections();
    void disconnectLocked();
    void connectSource(platform::MIDIEndpointRef source);

    platform::MIDIClientRef client = 0;
    platform::MIDIPortRef inputPort = 0;
    platform::MIDIEndpointRef destination = 0;
    const Callback callback; // never changed, so delivery reads it without the lock
    std::vector<platform::MIDIEndpointRef> connectedSources;

    // Guards the four fields above; its deferred work is a setup change.
    mutable DeferringLock stateLock{[this] { rebuildConnections(); }};
};

} // namespace Orvanne::Mox
