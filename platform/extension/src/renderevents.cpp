#include "renderevents.h"

#include <algorithm>
#include <cstring>

namespace platform::ipc {
namespace {

// ---- Render thread: nothing here allocates, locks or calls the system -------------------------

std::size_t roundUp8(std::size_t n) { return (n + 7) / 8 * 8; }

// The bytes of a MIDI event list record whose list claims what it claims, walked within
// AUMIDIEventListMaxBytes and within limit bytes of record; 0 when its packets do not fit there.
std::size_t eventListRecordSize(const AUMIDIEventList& event, std::size_t limit) {
    constexpr std::size_t listOffset = offsetof(AUMIDIEventList, eventList);
    if (limit < listOffset + kMIDIEventListHeaderSize) return 0;
    const std::size_t listLimit = std::min(limit - listOffset, AUMIDIEventListMaxBytes);
    const auto* list = reinterpret_cast<const std::uint8_t*>(&event.eventList);
    std::uint32_t packets;
    std::memcpy(&packets, list + offsetof(MIDIEventList, numPackets), sizeof packets);
    std::size_t bytes = kMIDIEventListHeaderSize;
    for (std::uint32_t i = 0; i < packets; ++i) {
        if (bytes + kMIDIEventPacketHeaderSize > listLimit) return 0;
        std::uint32_t words;
        std::memcpy(&words, list + bytes + offsetof(MIDIEventPacket, wordCount), sizeof words);
        if (words > kMIDIEventPacketMaxWords) return 0;
        bytes += kMIDIEventPacketHeaderSize + 4 * words;
        if (bytes > listLimit) return 0;
    }
    return listOffset + bytes;
}

// The size of event's record, which may be read up to limit bytes; 0 for a type that does not
// cross or a record that does not fit there.
std::size_t recordSize(const AURenderEvent& event, std::size_t limit) {
    switch (event.head.eventType) {
    case AURenderEventParameter:
    case AURenderEventParameterRamp: return sizeof(AUParameterEvent);
    case AURenderEventMIDI:
    case AURenderEventMIDISysEx: return AUMIDIEventRecordSize(event.MIDI.length);
    case AURenderEventMIDIEventList: return eventListRecordSize(event.MIDIEventsList, limit);
    }
    return 0;
}

} // namespace

PackedEvents packRenderEvents(const AURenderEvent* head, std::uint8_t* area, std::size_t capacity) {
    PackedEvents packed;
    std::size_t at = 0;
    for (const AURenderEvent* event = head; event; event = event->head.next) {
        if (packed.count == maximumRemoteEvents) {
            ++packed.dropped;
            break;
        }
        // The host's own list: as trusted as in-process, a list read within its bound.
        const std::size_t size = recordSize(*event, offsetof(AUMIDIEventList, eventList) + AUMIDIEventListMaxBytes);
        if (size == 0 || at + 8 + roundUp8(size) > capacity) {
            ++packed.dropped;
            continue;
        }
        const auto size32 = static_cast<std::uint32_t>(size);
        std::memcpy(area + at, &size32, sizeof size32);
        std::memcpy(area + at + 8, event, size);
        at += 8 + roundUp8(size);
        ++packed.count;
    }
    packed.bytes = static_cast<std::uint32_t>(at);
    return packed;
}

AURenderEvent* unpackRenderEvents(const std::uint8_t* area, std::uint32_t bytes, std::uint32_t count,
                                  std::uint8_t* local, std::size_t localCapacity) {
    AURenderEvent* head = nullptr;
    AURenderEvent* last = nullptr;
    std::size_t at = 0;
    std::size_t out = 0;
    for (std::uint32_t i = 0; i < count && i < maximumRemoteEvents; ++i) {
        if (bytes < 8 || at > bytes - 8) break;
        std::uint32_t size;
        std::memcpy(&size, area + at, sizeof size);
        if (size < sizeof(AURenderEventHeader) || size > bytes - at - 8) break;
        // Every record gets at least a whole AURenderEvent of room, zeros past its own bytes, so a
        // reader of the union never reads what is not there.
        const std::size_t room = roundUp8(size < sizeof(AURenderEvent) ? sizeof(AURenderEvent) : size);
        if (out + room > localCapacity) break;
        auto* event = reinterpret_cast<AURenderEvent*>(local + out);
        std::memset(local + out, 0, room);
        std::memcpy(local + out, area + at + 8, size);
        const std::size_t claimed = recordSize(*event, size);
        if (claimed == 0 || claimed > size) break;
        event->head.next = nullptr;
        if (last) last->head.next = event;
        else head = event;
        last = event;
        at += 8 + roundUp8(size);
        out += room;
    }
    return head;
}

bool appendMIDIOutput(std::uint8_t* area, std::size_t capacity, std::uint32_t* used, AUEventSampleTime sampleTime,
                      std::uint8_t cable, std::size_t length, const std::uint8_t* bytes) {
    const std::size_t need = sizeof(MIDIOutputRecordHead) + roundUp8(length);
    if (length == 0 || !bytes || *used > capacity || need > capacity - *used) return false;
    MIDIOutputRecordHead head{sampleTime, static_cast<std::uint32_t>(length), cable, {}};
    std::memcpy(area + *used, &head, sizeof head);
    std::memcpy(area + *used + sizeof head, bytes, length);
    *used += static_cast<std::uint32_t>(need);
    return true;
}

} // namespace platform::ipc
