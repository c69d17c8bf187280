// MPEHandler: turns the MIDI that the host schedules for the audio unit into plug-in events of the
// next process call, or into parameter changes.
//
// The render block hands over every MIDI and system-exclusive render event with handleMIDIEvent:
//   1. the handler's context is pointed at the wrapper's Context;
//   2. the event's sample offset is stamped on every event and parameter point made from it;
//   3. MPE route (enableMPEProcessing on): the bytes go to the MPE processor. Notes on the zone's
//      member channels come back as onMPENoteOn / onMPENoteOff / onMPEControllerChange and become
//      note events with per-note expression; everything else comes back through onOtherInput;
//   4. plain route (off): if the previous event took the MPE route, the processor is reset first,
//      so every note it still holds gets its note-off; then the bytes go to onOtherInput;
//   5. the context is cleared again.
//
// onOtherInput is the plain conversion: note on/off and polyphonic key pressure become note
// events (a 16 x 128 table finds the note sounding on a channel and key); control change, channel
// pressure and pitch bend become a parameter edit through the plug-in's MIDI mapping; a program
// change selects a program through the channel's program-change parameter. The plug-in API has no
// All Notes Off: control change 123 (and 120, 124 to 127, which imply it) also ends every note the
// plain route holds on the channel, and, on the MPE route, every note the processor holds, as if
// each key were released. A MIDI mapping that throws maps nothing; the failure is counted for the
// main thread to report.
//
// MIDI 2.0 channel-voice messages (from a host's MIDI event list, midieventlistinput.h) come in
// through handleMIDI2Message and take the same two routes at full resolution: the MPE processor's
// high-resolution input, else the plain conversions below; per-note pitch bend and per-note
// controllers become note expression of the note they name (mpehandler_midi2.cpp).
//
// Host bytes are not trusted. A message shorter than its length is ignored. A channel message
// whose data byte is 0x80 or above is malformed (a status byte came where data was due, so the
// message was cut off) and is ignored together with the rest of its event: masking would invent
// a value the sender never meant. Channel and key are used as indices only after that check.
//
// Everything here except the Context's mapping writer runs on the render thread and never
// allocates, locks or waits (what performEdit and a growing parameter queue set off is theirs).
#pragma once

#include "hosting/mpeprocessor.h"
#include "orvanne/mox/editcontroller.h"
#include "orvanne/mox/events.h"
#include "orvanne/mox/midimapping.h"
#include "orvanne/mox/noteexpression.h"
#include "orvanne/mox/parameterchanges.h"
#include "orvanne/types.h"
#include "platform/aurenderevent.h"
#include "wrapper/mpezonemailbox.h"
#include "wrapper/renderfailures.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Orvanne::Mox {

class MPEHandler final : public MPE::Handler {
public:
    static constexpr uint32 channelCount = 16;
    static constexpr uint32 keyCount = 128;
    static constexpr uint32 slotCount = MPE::controllerCount;

    // What the render thread needs of one MPE slot: the note-expression type and its range.
    struct MappedSlot {
        uint32 type = noteExpressionInvalid;
        double minimum = 0.0;
        double maximum = 0.0;
    };
    using MappingSnapshot = std::array<MappedSlot, slotCount>;

    // The working data of the MIDI conversion; the wrapper holds one by value (mpeHandlerContext)
    // and fills the pointers while it initialises, before the first render.
    struct Context {
        template <uint32 N>
        static constexpr std::array<uint32, N> filled(uint32 value) {
            std::array<uint32, N> values{};
            for (uint32& v : values) v = value;
            return values;
        }

        IEventList* inputEvents = nullptr;          // input events of the next process call
        IMidiMapping* midiMapping = nullptr;        // the controller's MIDI mapping, may be null
        IParameterChanges* outputParamChanges = nullptr; // drained after each process call
        IComponentHandler* editPerformer = nullptr; // receives performEdit
        RenderFailures* renderFailures = nullptr;   // counts a MIDI mapping that throws
        MPE::Processor* mpeProcessor = nullptr;     // not owned
        std::atomic<bool> enableMPEProcessing{true}; // MIDI goes through the MPE processor
        // The zone the plug-in set last, applied to mpeProcessor on the render thread.
        MPEZoneMailbox zoneMailbox;
        // Per MIDI channel, the parameter its program list drives (noParameterId: none) and that
        // parameter's step count.
        std::array<uint32, channelCount> programChangeParameters = filled<channelCount>(noParameterId);
        std::array<uint32, channelCount> programChangeParameterStepCount{};
        // Per MPE slot (indexed by MPE::Controller), the plug-in's note-expression type
        // (noteExpressionInvalid: not mapped) and its value range. Nothing is mapped until the
        // plug-in has described its mapping (see rebuildMPEMapping). The main thread's view:
        // write both only through setMPEMapping, which also hands them to the render thread.
        std::array<uint32, slotCount> mpeMap = filled<slotCount>(noteExpressionInvalid);
        std::array<NoteExpressionValueDescription, slotCount> noteExpValueDescMap{};
        // The render thread's view: two copies, written in turn; the one of the last finished
        // write is mappingCopies[mappingPublished & 1]. mappingStarted counts writes begun.
        std::array<MappingSnapshot, 2> mappingCopies{};
        std::atomic<uint32> mappingStarted{0};
        std::atomic<uint32> mappingPublished{0};

        Context() = default;
        Context(const Context&) = delete;
        Context& operator=(const Context&) = delete;

        // Replaces mpeMap and noteExpValueDescMap and publishes them to the render thread as one:
        // a render cycle meanwhile sees the old or the new mapping, never a mix, and never waits.
        // One writer at a time. [main-thread]
        void setMPEMapping(const std::array<uint32, slotCount>& map,
                           const std::array<NoteExpressionValueDescription, slotCount>& ranges);
    };

    // A consistent copy of the mapping as last published by setMPEMapping; false, out untouched,
    // in the rare case that two writes overlapped the read. Never allocates, locks or waits.
    // [render-thread]
    static bool readMPEMapping(const Context& context, MappingSnapshot& out);

    // The sample offset of a render event within the render cycle: the event's sample time minus
    // the time stamp's, truncated toward zero; beyond the 32-bit range it is clamped, and a
    // time stamp that is not a number gives 0. [render-thread]
    static int32 sampleOffsetOf(int64 eventSampleTime, double timestampSampleTime);

    // The hand-off of one MIDI or system-exclusive event (steps 1-5 above). bytes may be null
    // only with length 0. Never allocates, locks or waits. [render-thread]
    void handleMIDIEvent(Context& context, const uint8* bytes, uint16 length, int32 sampleOffset);
    // The same for a render event of type 8 or 9, its bytes starting at event.data.
    // [render-thread]
    void handleMIDIEvent(Context& context, const platform::AUMIDIEvent& event, double timestampSampleTime);
    // The hand-off of one MIDI 2.0 channel-voice message (message type 0x4, its two words), with
    // steps 1-5 above and the values at full resolution (mpehandler_midi2.cpp). [render-thread]
    void handleMIDI2Message(Context& context, uint32 firstWord, uint32 secondWord, int32 sampleOffset);

    // ---- MPE::Handler, called by the processor during handleMIDIEvent [render-thread] ----

    // With no context, false and noteId untouched; otherwise the next identifier (1, 2, 3, ...,
    // shared by both routes; after the largest one the count starts again at 1).
    bool generateNewNoteID(int32& noteId) override;
    void releaseNoteID(int32 noteId) override;
    // A note-on event on channel 0 (the zone's notes are told apart by their identifiers).
    void onMPENoteOn(int32 noteId, uint32 pitch, float velocity) override;
    void onMPENoteOff(int32 noteId, uint32 pitch, float velocity) override;
    // A note-expression value event when the slot is mapped: the slot's range scaled by value.
    void onMPEControllerChange(int32 noteId, MPE::Controller controller, double value) override;
    // The plain conversion of the first message in data (see the top of this file).
    void onOtherInput(const uint8_t* data, size_t size) override;
    // System-exclusive data does not reach the plug-in; the handler only notes whether a message
    // is still open, so that handleMIDIEvent parses the next event as the processor will.
    void onSysexInput(const uint8_t* data, size_t size) override;
    void errorNoteDroppedBecauseNoNoteID(uint32 pitch) override;
    void errorNoteDroppedBecauseNoteStackFull(uint32 channel, uint32 pitch) override;
    void errorNoteForNoteOffNotFound(uint32 channel, uint32 pitch) override;
    void errorProgramChangeReceivedInMPEZone() override;

    Context* context = nullptr;   // set only while an event is handed over
    int32 currentSampleOffset = 0; // offset of the event being handled
    int32 noteIDCounter = 0;      // last identifier given out
    bool mpeProcssingEnabled = false; // the previous MIDI event took the MPE route
    // Plain route: identifier of the note sounding on (channel, key); 0 means none.
    std::array<std::array<uint32, keyCount>, channelCount> pitchToParamIDMap{};
    // The processor is inside a system-exclusive message that continues in the next event.
    bool sysexInProgress = false;
    // The mapping last read consistently; used while the main thread is rewriting it.
    MappingSnapshot mapping{};

private:
    // How many leading bytes of an event the processor may parse: all of them, or up to the
    // first malformed channel message. [render-thread]
    size_t wellFormedLength(const uint8* bytes, size_t length) const;
    // The plain route's conversions. [render-thread]
    void plainNoteOff(uint32 channel, uint32 key, float velocity);
    void plainNoteOn(uint32 channel, uint32 key, float velocity);
    void plainPolyPressure(uint32 channel, uint32 key, float pressure);
    // Steps 1, 3 and 4 of the hand-off: the context, the zone, and the route's switch; answers
    // whether the MPE route is taken. [render-thread]
    bool beginHandOff(Context& context, int32 sampleOffset);
    // MIDI 2.0 only: a per-note value for the note sounding on (channel, key), on whichever route
    // holds it, through the slot whose source is source. [render-thread]
    void perNoteController(uint32 channel, uint32 key, uint32 source, double value);
    // Whether a control change ends every note of its channel. [any-thread]
    static bool endsAllNotes(uint32 controller);
    // Note-offs (velocity 0) for every note of the channel, as above. [render-thread]
    void endAllNotes(uint32 channel);
    void controllerAssignment(uint32 channel, int16 controller, double value);
    void programChange(uint32 channel, uint32 program);
    void editParameter(ParameterId id, double value);
    void addEvent(Event& event);
};

} // namespace Orvanne::Mox
