// Helpers for the tests of MIDI clients: the packets of a list, a list of packets, and a recorder
// of what a MIDI system delivers to the procedures of the tests' clients, ports and destinations
// (pass a MIDIRecorder as the refCon of MIDIRecorder::read or ::notify).
#pragma once

#include "platform/midiservices.h"

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace miditest {

using Packets = std::vector<std::vector<platform::Byte>>;

struct Delivery {
    Packets packets;
    void* connRefCon;
    std::thread::id thread;
};

// The bytes of each packet of a well-formed list.
inline Packets packetsOf(const platform::MIDIPacketList* list) {
    Packets packets;
    const platform::MIDIPacket* packet = &list->packet[0];
    for (std::uint32_t i = 0; i < list->numPackets; ++i, packet = platform::MIDIPacketNext(packet)) {
        const platform::Byte* data = packet->data;
        packets.emplace_back(data, data + packet->length);
    }
    return packets;
}

class MIDIRecorder {
public:
    static void read(const platform::MIDIPacketList* list, void* refCon, void* connRefCon) {
        Delivery delivery{packetsOf(list), connRefCon, std::this_thread::get_id()};
        auto* self = static_cast<MIDIRecorder*>(refCon);
        std::lock_guard lock(self->mutex);
        self->received.push_back(std::move(delivery));
    }

    static void notify(const platform::MIDINotification* message, void* refCon) {
        auto* self = static_cast<MIDIRecorder*>(refCon);
        std::lock_guard lock(self->mutex);
        self->notified.push_back({message->messageID, std::this_thread::get_id()});
    }

    std::vector<Delivery> deliveries() const {
        std::lock_guard lock(mutex);
        return received;
    }
    std::vector<platform::MIDINotificationMessageID> notifications() const {
        std::lock_guard lock(mutex);
        std::vector<platform::MIDINotificationMessageID> ids;
        for (const auto& n : notified) ids.push_back(n.first);
        return ids;
    }
    std::vector<std::thread::id> notificationThreads() const {
        std::lock_guard lock(mutex);
        std::vector<std::thread::id> threads;
        for (const auto& n : notified) threads.push_back(n.second);
        return threads;
    }

private:
    mutable std::mutex mutex;
    std::vector<Delivery> received;
    std::vector<std::pair<platform::MIDINotificationMessageID, std::thread::id>> notified;
};

// A list of the given packets (time 0).
inline platform::MIDIPacketListBuffer packetList(const Packets& packets) {
    platform::MIDIPacketListBuffer buffer;
    for (const auto& bytes : packets) buffer.add(0, bytes.size(), bytes.data());
    return buffer;
}

} // namespace miditest
