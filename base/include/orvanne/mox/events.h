// Event records and IEventList: notes and note expression handed to and from processBlock.
#pragma once

#include "orvanne/funknown.h"
#include "orvanne/mox/moxtypes.h"

#include <cstddef>

namespace Orvanne::Mox {

extern const TUID IEventList_iid;

struct NoteOnEvent {
    int16 channel;
    int16 pitch;    // MIDI key 0..127
    float tuning;   // cents
    float velocity; // 0..1
    int32 length;
    int32 noteId;   // -1: none
};

struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};

struct PolyPressureEvent {
    int16 channel;
    int16 pitch;
    float pressure; // 0..1
    int32 noteId;
};

struct NoteExpressionValueEvent {
    uint32 noteExpressionType;
    int32 noteId;
    double value;
};

// A block of bytes; of type dataTypeMidiSysEx, one system-exclusive message, with or without its
// F0 and F7. The bytes belong to whoever added the event and stay readable until that side's next
// processBlock call.
struct DataEvent {
    uint32 size; // bytes at bytes
    uint32 type;
    const uint8* bytes;
};
inline constexpr uint32 dataTypeMidiSysEx = 0;

// A MIDI controller of a channel, as a plug-in sends it on an event output bus: controller 0..127
// is a control change; controllerChannelPressure (128), controllerPitchBend (129) and
// controllerProgramChange (130) extend the numbers (midimapping.h). value is 0..1: a 7-bit
// value times 1/127, a pitch bend's 14 bits times 1/16383 (0.5 is the centre), a program times
// 1/127.
struct ControllerEvent {
    int16 channel;
    int16 controller;
    float value;
};

// One event; type selects the payload. Bytes a payload does not use are zero.
struct Event {
    enum Type : uint16 {
        noteOnEvent = 0,
        noteOffEvent = 1,
        dataEvent = 2,
        polyPressureEvent = 3,
        noteExpressionValueEvent = 4,
        controllerEvent = 5,
    };

    int32 busIndex;
    int32 sampleOffset;     // samples from the block's start
    double musicalPosition; // quarter notes
    uint16 flags;
    uint16 type;
    uint32 reserved;        // zero
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        DataEvent data;
        ControllerEvent controller;
        uint8 payloadBytes[24];
    };
};
static_assert(sizeof(Event) == 48);
static_assert(offsetof(Event, sampleOffset) == 4);
static_assert(offsetof(Event, musicalPosition) == 8);
static_assert(offsetof(Event, flags) == 16);
static_assert(offsetof(Event, type) == 18);
static_assert(offsetof(Event, noteOn) == 24);
static_assert(offsetof(Event, noteOn) + offsetof(NoteOnEvent, tuning) == 28);
static_assert(offsetof(Event, noteOn) + offsetof(NoteOnEvent, velocity) == 32);
static_assert(offsetof(Event, noteOn) + offsetof(NoteOnEvent, length) == 36);
static_assert(offsetof(Event, noteOn) + offsetof(NoteOnEvent, noteId) == 40);
static_assert(offsetof(Event, noteOff) + offsetof(NoteOffEvent, velocity) == 28);
static_assert(offsetof(Event, noteOff) + offsetof(NoteOffEvent, noteId) == 32);
static_assert(offsetof(Event, noteOff) + offsetof(NoteOffEvent, tuning) == 36);
static_assert(offsetof(Event, polyPressure) + offsetof(PolyPressureEvent, pressure) == 28);
static_assert(offsetof(Event, polyPressure) + offsetof(PolyPressureEvent, noteId) == 32);
static_assert(offsetof(Event, noteExpressionValue) + offsetof(NoteExpressionValueEvent, noteId) == 28);
static_assert(offsetof(Event, noteExpressionValue) + offsetof(NoteExpressionValueEvent, value) == 32);
static_assert(offsetof(Event, data) + offsetof(DataEvent, size) == 24);
static_assert(offsetof(Event, data) + offsetof(DataEvent, type) == 28);
static_assert(offsetof(Event, data) + offsetof(DataEvent, bytes) == 32);
static_assert(offsetof(Event, controller) + offsetof(ControllerEvent, controller) == 26);
static_assert(offsetof(Event, controller) + offsetof(ControllerEvent, value) == 28);

// A list of events for one processing call. [render-thread]
class IEventList : public FUnknown {
public:
    // 4
    virtual int32 getEventCount() = 0;
    // 5: copies event index into e; resultFalse when out of range.
    virtual ResultCode getEvent(int32 index, Event& e) = 0;
    // 6: resultFalse when the list is full.
    virtual ResultCode addEvent(Event& e) = 0;

    static const FUID iid;
};

} // namespace Orvanne::Mox
