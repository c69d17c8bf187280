#include "app/midiio.h"

#include "platform/nsbundle.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

namespace Orvanne::Mox {

using namespace platform;

namespace {

// Names the MIDI system shows for this program: the bundle's, else the program's own.
std::string nameOrProgramName(const std::string* name) {
    return name && !name->empty() ? *name : std::string(program_invocation_short_name);
}

} // namespace

MidiIO::MidiIO(Callback callback) : callback(std::move(callback)) { activate(); }

MidiIO::~MidiIO() {
    // The disposals wait for a delivery to this object in progress; none starts afterwards.
    deactivate();
}

// ================================ activation

bool MidiIO::activate() {
    std::lock_guard lock(stateLock);
    return activateLocked();
}

bool MidiIO::activateLocked() {
    if (client != 0) return true;

    const auto bundle = NSBundle::mainBundle();
    const std::string identifier = bundle->bundleIdentifier();
    if (MIDIClientCreate(nameOrProgramName(&identifier), notifyProc, this, &client) != noErr) {
        client = 0;
        return false;
    }
    if (MIDIInputPortCreate(client, "Input", readProc, this, &inputPort) != noErr) {
        MIDIClientDispose(client);
        client = inputPort = 0;
        return false;
    }
    const Value& bundleName = bundle->objectForInfoDictionaryKey("CFBundleName");
    if (MIDIDestinationCreate(client, nameOrProgramName(bundleName.string()), readProc, this, &destination) != noErr) {
        MIDIPortDispose(inputPort);
        MIDIClientDispose(client);
        client = inputPort = destination = 0;
        return false;
    }
    rebuildConnections();
    return true;
}

bool MidiIO::deactivate() {
    std::lock_guard lock(stateLock);
    return deactivateLocked();
}

bool MidiIO::deactivateLocked() {
    if (client == 0) return true;
    disconnectLocked();
    // Disposing waits for a delivery to these objects in progress. The MIDI thread never waits
    // for this lock, so holding it here cannot stall that delivery.
    const OSStatus destinationStatus = MIDIEndpointDispose(destination);
    const OSStatus portStatus = MIDIPortDispose(inputPort);
    const OSStatus clientStatus = MIDIClientDispose(client);
    client = inputPort = destination = 0;
    return destinationStatus == noErr && portStatus == noErr && clientStatus == noErr;
}

// ================================ connections

void MidiIO::onSetupChanged() {
    std::lock_guard lock(stateLock);
    rebuildConnections();
}

void MidiIO::disconnectSources() {
    std::lock_guard lock(stateLock);
    disconnectLocked();
}

void MidiIO::onSourceAdded(MIDIEndpointRef source) {
    std::lock_guard lock(stateLock);
    connectSource(source);
}

void MidiIO::rebuildConnections() {
    disconnectLocked();
    if (inputPort == 0) return;
    const ItemCount count = MIDIGetNumberOfSources();
    for (ItemCount index = 0; index < count; ++index) {
        // 0 when sources went since they were counted; the setup change that follows rebuilds.
        const MIDIEndpointRef source = MIDIGetSource(index);
        if (source != 0) connectSource(source);
    }
}

void MidiIO::disconnectLocked() {
    // A source that is gone meanwhile answers an error: it is forgotten all the same.
    for (const MIDIEndpointRef source : connectedSources) MIDIPortDisconnectSource(inputPort, source);
    connectedSources.clear();
}

void MidiIO::connectSource(MIDIEndpointRef source) {
    if (inputPort == 0 || source == 0) return;
    if (std::find(connectedSources.begin(), connectedSources.end(), source) != connectedSources.end()) return;
    if (MIDIPortConnectSource(inputPort, source, nullptr) == noErr) connectedSources.push_back(source);
}

// ================================ delivery

void MidiIO::onInput(const MIDIPacketList* packetList) {
    if (callback && packetList) callback(packetList);
}

void MidiIO::notifyProc(const MIDINotification* message, void* refCon) {
    if (!message || !refCon || message->messageID != kMIDIMsgSetupChanged) return;
    static_cast<MidiIO*>(refCon)->stateLock.runOrDefer();
}

void MidiIO::readProc(const MIDIPacketList* packetList, void* readProcRefCon, void*) {
    if (readProcRefCon) static_cast<MidiIO*>(readProcRefCon)->onInput(packetList);
}

// ================================ observers

bool MidiIO::isActive() const {
    std::lock_guard lock(stateLock);
    return client != 0;
}

MIDIClientRef MidiIO::midiClient() const {
    std::lock_guard lock(stateLock);
    return client;
}

MIDIPortRef MidiIO::midiInputPort() const {
    std::lock_guard lock(stateLock);
    return inputPort;
}

MIDIEndpointRef MidiIO::virtualDestination() const {
    std::lock_guard lock(stateLock);
    return destination;
}

std::vector<MIDIEndpointRef> MidiIO::sources() const {
    std::lock_guard lock(stateLock);
    return connectedSources;
}

} // namespace Orvanne::Mox
