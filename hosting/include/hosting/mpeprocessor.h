// MPE::Processor: turns raw MIDI bytes from an MPE controller into per-note events.
//
// In MPE each sounding note normally has a member channel of its own, and that channel's
// channel-wide messages (channel pressure, pitch bend, one control change) act on that note
// alone. The processor keeps, per channel, the stack of held notes and the last value of each of
// the three per-note controllers, and reports everything to a Handler:
//
//   note-on in the zone     generateNewNoteID → onMPENoteOn → onMPEControllerChange × 3
//                           (the channel's stored Pressure, X, Y)
//   note-off in the zone    onMPENoteOff → releaseNoteID (oldest held note of that pitch)
//   controller in the zone  value stored for the channel → onMPEControllerChange per held note
//   system exclusive        onSysexInput, in pieces that may span calls
//   anything else           onOtherInput, whole
//
// Messages are walked one by one without running status; a data byte where a status byte is due
// ends the buffer, and so does a channel message cut short by the end of the buffer (ignored
// whole, never read past the end). processMIDIInput and reset never allocate: each note stack has
// room for maxNotes from construction and a note-on beyond that is refused.
#pragma once

#include "orvanne/types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Orvanne::Mox::MPE {

// The three per-note controller slots; the value is the index into ChannelData::values.
enum class Controller : uint32 {
    Pressure = 0, // default source: channel pressure
    X = 1,        // default source: pitch bend
    Y = 2,        // default source: control change 74
};

inline constexpr uint32 controllerCount = 3;

// Source values above the control-change numbers 0..127.
inline constexpr uint32 sourceChannelPressure = 128; // also stands for polyphonic key pressure
inline constexpr uint32 sourcePitchBend = 129;

// The zone (member channels, inclusive, 0..15) and the source of each controller slot.
struct Setup {
    uint32 masterChannel = 0; // kept for the owner; the processor does not consult it
    uint32 memberBeginChannel = 1;
    uint32 memberEndChannel = 14;
    uint32 pressureSource = sourceChannelPressure;
    uint32 xSource = sourcePitchBend;
    uint32 ySource = 74;
};

// One held note.
struct Note {
    int32 noteId;
    uint32 pitch;
};

// The state of one MIDI channel.
struct ChannelData {
    std::vector<Note> notes;                                  // held notes, oldest first
    std::array<double, controllerCount> values{0.0, 0.5, 0.0}; // last value per Controller
};

// Receiver of everything the processor produces. Implemented by the owner; never deleted through
// this type. Every call arrives on the thread that called processMIDIInput or reset, during
// that call: [render-thread] in the wrapper.
class Handler {
public:
    // An identifier for a starting note; false when none is available. [render-thread]
    virtual bool generateNewNoteID(int32& noteId) = 0;
    // The note that had noteId has ended; the identifier is free again. [render-thread]
    virtual void releaseNoteID(int32 noteId) = 0;
    // A note starts; velocity 0..1. [render-thread]
    virtual void onMPENoteOn(int32 noteId, uint32 pitch, float velocity) = 0;
    // A note ends; velocity is the release velocity 0..1. [render-thread]
    virtual void onMPENoteOff(int32 noteId, uint32 pitch, float velocity) = 0;
    // A per-note controller value applies to the note. [render-thread]
    virtual void onMPEControllerChange(int32 noteId, Controller controller, double value) = 0;
    // A whole message that is not MPE input of the zone; data points into the caller's buffer.
    // [render-thread]
    virtual void onOtherInput(const uint8_t* data, size_t size) = 0;
    // A piece of a system-exclusive message (the piece with 0xF7 includes it). [render-thread]
    virtual void onSysexInput(const uint8_t* data, size_t size) = 0;
    // A note-on was dropped: generateNewNoteID answered false. [render-thread]
    virtual void errorNoteDroppedBecauseNoNoteID(uint32 pitch) = 0;
    // A note-on was dropped: its channel already holds maxNotes notes. [render-thread]
    virtual void errorNoteDroppedBecauseNoteStackFull(uint32 channel, uint32 pitch) = 0;
    // A note-off (or note-on with velocity 0) named no held note. [render-thread]
    virtual void errorNoteForNoteOffNotFound(uint32 channel, uint32 pitch) = 0;
    // A program change arrived on a channel of the zone. [render-thread]
    virtual void errorProgramChangeReceivedInMPEZone() = 0;

protected:
    ~Handler() = default;
};

class Processor {
public:
    // The processor's state, in one heap block (defined with the implementation).
    struct Impl;

    // Default setup, empty stacks with room for maxNotes each, controller values at their initial
    // values. handler must outlive the processor. Allocates (and throws std::bad_alloc or
    // std::length_error when maxNotes cannot be had). [main-thread]
    Processor(Handler* handler, size_t maxNotes);
    // Held notes are dropped without any handler call. [main-thread]
    ~Processor();
    Processor(const Processor&) = delete;
    Processor& operator=(const Processor&) = delete;

    // [any-thread & calls on this processor serialised]
    const Setup& getSetup() const;
    // Replaces all six fields; held notes, stored values and the SysEx state stay.
    // [any-thread & calls on this processor serialised]
    void changeSetup(const Setup& setup);
    // Ends every held note, channel 0 first and oldest first, with release velocity 0.
    // Never allocates, locks or waits. [render-thread]
    void reset();
    // Parses size bytes at data and reports to the handler. Never reads beyond data + size, never
    // allocates, locks or waits. [render-thread]
    void processMIDIInput(const uint8_t* data, size_t size);

    // High-resolution input (MIDI 2.0), decoded and normalised by the caller: what the matching
    // byte message does on a channel of the zone, with velocity and value at full resolution (a
    // note-on of velocity 0 starts a note). Each answers false, reporting nothing, for what the
    // zone does not take (a channel outside it; for a controller, a source no slot has), which
    // the caller then handles itself. Never allocates, locks or waits. [render-thread]
    bool noteOn(uint32 channel, uint32 pitch, float velocity);
    bool noteOff(uint32 channel, uint32 pitch, float velocity);
    bool controllerChange(uint32 channel, uint32 source, double value);
    // True (and errorProgramChangeReceivedInMPEZone) for a channel of the zone. [render-thread]
    bool programChange(uint32 channel);
    // The identifier of the oldest held note of pitch on channel; false, noteId untouched, when
    // none is held there. [render-thread]
    bool heldNote(uint32 channel, uint32 pitch, int32& noteId) const;

private:
    // One per channel-voice message: data is the status byte, remaining the bytes from there to the
    // end of the buffer (at least the message's length); each answers the length it handled.
    // [render-thread]
    size_t onNoteOff(const uint8_t* data, size_t remaining);
    size_t onNoteOn(const uint8_t* data, size_t remaining);
    size_t onAftertouch(const uint8_t* data, size_t remaining);
    size_t onController(const uint8_t* data, size_t remaining);
    size_t onProgramChange(const uint8_t* data, size_t remaining);
    size_t onChannelPressure(const uint8_t* data, size_t remaining);
    size_t onPitchWheel(const uint8_t* data, size_t remaining);

    // Shared steps of the above. [render-thread]
    void endNote(const uint8_t* data, uint8_t releaseVelocity);
    void updateController(const uint8_t* data, size_t length, uint32 source, double value);
    bool inZone(uint32 channel) const;
    // The byte and high-resolution inputs alike, for a channel of the zone. [render-thread]
    void startNote(uint32 channel, uint32 pitch, float velocity);
    void releaseNote(uint32 channel, uint32 pitch, float releaseVelocity);
    // False for a source no slot has or a channel outside the zone. [render-thread]
    bool applyController(uint32 channel, uint32 source, double value);

    std::unique_ptr<Impl> impl;
};

} // namespace Orvanne::Mox::MPE
