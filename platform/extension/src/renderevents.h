// A render call's events across the process boundary. The host packs the list it was given into
// the shared memory (each record as it is, behind its size); the extension unpacks them into
// memory of its own and links them again. MIDI the audio unit sends during the call travels back
// the same way, as (sample time, cable, length, bytes) records.
//
// Thread rule: every function here runs on a render thread: no allocation, no lock, no system
// call. Records that do not fit are dropped (and counted), never written past the area.
#pragma once

#include "platform/aurenderevent.h"

#include <cstddef>
#include <cstdint>

namespace platform::ipc {

// The most events of one call that cross; a longer list is cut there.
inline constexpr std::uint32_t maximumRemoteEvents = 4096;

struct PackedEvents {
    std::uint32_t count = 0;
    std::uint32_t bytes = 0;
    std::uint32_t dropped = 0;
};

// Packs the list that starts at head into area (capacity bytes). [render-thread]
PackedEvents packRenderEvents(const AURenderEvent* head, std::uint8_t* area, std::size_t capacity);

// Unpacks count records of bytes bytes from area into local (localCapacity bytes, 8-aligned) and
// links them; answers the head, null when there are none. Records of an unknown type or whose size
// does not fit their content end the list there. local needs room for
// unpackedCapacity(capacity) bytes. [render-thread of the extension]
AURenderEvent* unpackRenderEvents(const std::uint8_t* area, std::uint32_t bytes, std::uint32_t count,
                                  std::uint8_t* local, std::size_t localCapacity);
// The room unpackRenderEvents needs for an area of capacity bytes.
constexpr std::size_t unpackedCapacity(std::size_t capacity) { return capacity + 2 * sizeof(AURenderEvent) + 8 * maximumRemoteEvents; }

// Appends one MIDI message to the output area (capacity bytes, used bytes so far in *used);
// false when it does not fit. [render-thread of the extension]
bool appendMIDIOutput(std::uint8_t* area, std::size_t capacity, std::uint32_t* used, AUEventSampleTime sampleTime,
                      std::uint8_t cable, std::size_t length, const std::uint8_t* bytes);

// Calls deliver(sampleTime, cable, length, bytes) for each message of an output area the
// extension filled (bytes of it used); stops at the first record that does not fit. [render-thread]
template <class Deliver>
void forEachMIDIOutput(const std::uint8_t* area, std::size_t capacity, std::uint32_t used, Deliver&& deliver);

// ---- Implementation of the template ------------------------------------------------------------

struct MIDIOutputRecordHead {
    AUEventSampleTime sampleTime;
    std::uint32_t length;
    std::uint8_t cable;
    std::uint8_t reserved[3];
};
static_assert(sizeof(MIDIOutputRecordHead) == 16);

template <class Deliver>
void forEachMIDIOutput(const std::uint8_t* area, std::size_t capacity, std::uint32_t used, Deliver&& deliver) {
    if (used > capacity) used = static_cast<std::uint32_t>(capacity);
    std::size_t at = 0;
    while (used - at >= sizeof(MIDIOutputRecordHead)) {
        MIDIOutputRecordHead head;
        __builtin_memcpy(&head, area + at, sizeof head);
        at += sizeof head;
        if (head.length == 0 || head.length > used - at) return;
        deliver(head.sampleTime, head.cable, static_cast<std::size_t>(head.length), area + at);
        at += (head.length + 7u) / 8u * 8u;
        if (at > used) return;
    }
}

} // namespace platform::ipc
