// The render events a host hands to an audio unit's render block: a singly linked list, in host
// order, of records that share one header. Every record has the platform's layout.
//
//   type  record            carries
//   1     AUParameterEvent  a parameter's new value
//   2     AUParameterEvent  a ramp to a value over rampDurationSampleFrames
//   8     AUMIDIEvent       one MIDI message, length bytes in data
//   9     AUMIDIEvent       a system-exclusive message; its length bytes start at byte 21 of the
//                           record and run past data[3]: the record's storage holds them
//   10    AUMIDIEventList   a MIDI event list (Universal MIDI Packets, midieventlist.h); its
//                           packets run past the record's one declared packet: the record's
//                           storage holds them, up to AUMIDIEventListMaxBytes
//
// Walk a list with `for (auto* e = head; e; e = e->head.next)` and switch on e->head.eventType.
#pragma once

#include "platform/audiotypes.h"
#include "platform/midieventlist.h"

#include <cstddef>
#include <cstdint>

namespace platform {

union AURenderEvent;

enum AURenderEventType : std::uint8_t {
    AURenderEventParameter = 1,
    AURenderEventParameterRamp = 2,
    AURenderEventMIDI = 8,
    AURenderEventMIDISysEx = 9,
    AURenderEventMIDIEventList = 10,
};

struct AURenderEventHeader {
    AURenderEvent* next;
    AUEventSampleTime eventSampleTime;
    AURenderEventType eventType;
    std::uint8_t reserved;
};
static_assert(sizeof(AURenderEventHeader) == 24);
static_assert(offsetof(AURenderEventHeader, next) == 0);
static_assert(offsetof(AURenderEventHeader, eventSampleTime) == 8);
static_assert(offsetof(AURenderEventHeader, eventType) == 16);
static_assert(offsetof(AURenderEventHeader, reserved) == 17);

// Types 1 and 2.
struct AUParameterEvent {
    AURenderEvent* next;
    AUEventSampleTime eventSampleTime;
    AURenderEventType eventType;
    std::uint8_t reserved[3];
    AUAudioFrameCount rampDurationSampleFrames; // 0 for type 1
    AUParameterAddress parameterAddress;
    AUValue value; // for a ramp: the value at its end
};
static_assert(sizeof(AUParameterEvent) == 40);
static_assert(offsetof(AUParameterEvent, eventType) == 16);
static_assert(offsetof(AUParameterEvent, rampDurationSampleFrames) == 20);
static_assert(offsetof(AUParameterEvent, parameterAddress) == 24);
static_assert(offsetof(AUParameterEvent, value) == 32);

// Types 8 and 9.
struct AUMIDIEvent {
    AURenderEvent* next;
    AUEventSampleTime eventSampleTime;
    AURenderEventType eventType;
    std::uint8_t reserved;
    std::uint16_t length; // bytes of the message
    std::uint8_t cable;
    std::uint8_t data[3]; // the first bytes; a longer message continues in the record's storage
};
static_assert(sizeof(AUMIDIEvent) == 24);
static_assert(offsetof(AUMIDIEvent, eventType) == 16);
static_assert(offsetof(AUMIDIEvent, length) == 18);
static_assert(offsetof(AUMIDIEvent, cable) == 20);
static_assert(offsetof(AUMIDIEvent, data) == 21);

// Where a MIDI record's bytes start, and the storage a record of length bytes needs (whole
// 8-byte units, never less than the record). [any-thread]
inline constexpr std::size_t AUMIDIEventBytesOffset = offsetof(AUMIDIEvent, data);
constexpr std::size_t AUMIDIEventRecordSize(std::size_t length) {
    const std::size_t bytes = AUMIDIEventBytesOffset + length;
    const std::size_t rounded = (bytes + 7) / 8 * 8;
    return rounded < sizeof(AUMIDIEvent) ? sizeof(AUMIDIEvent) : rounded;
}
static_assert(AUMIDIEventRecordSize(3) == 24 && AUMIDIEventRecordSize(4) == 32);

// Type 10. The list's packets follow one another in the record's storage (MIDIEventPacketNext),
// every one of them at the record's eventSampleTime.
struct AUMIDIEventList {
    AURenderEvent* next;
    AUEventSampleTime eventSampleTime;
    AURenderEventType eventType;
    std::uint8_t reserved;
    std::uint8_t cable;
    MIDIEventList eventList;
};
static_assert(sizeof(AUMIDIEventList) == 296);
static_assert(offsetof(AUMIDIEventList, cable) == 18);
static_assert(offsetof(AUMIDIEventList, eventList) == 20);

// The most bytes, from the record's start, that a type-10 record's storage holds: what a list
// declares beyond them (more packets, or longer ones, than fit) is never read. Far more than
// one render's worth of MIDI: a plug-in's event list takes 128 events. [any-thread]
inline constexpr std::size_t AUMIDIEventListMaxBytes = 16384;

union AURenderEvent {
    AURenderEventHeader head;
    AUParameterEvent parameter;
    AUMIDIEvent MIDI;
    AUMIDIEventList MIDIEventsList;
};
static_assert(sizeof(AURenderEvent) == sizeof(AUMIDIEventList));
static_assert(alignof(AURenderEvent) == 8);

} // namespace platform
