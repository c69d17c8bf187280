// MPEHandler: MIDI 2.0 channel-voice messages. Both routes behave as for the MIDI 1.0 message of
// the same status, with the values at full resolution:
//
//   status  message                     value                     becomes
//   0x8     note off                    16-bit velocity → 0..1    as a note-off
//   0x9     note on                     16-bit velocity → 0..1    as a note-on; velocity 0 starts
//                                                                 a note (MIDI 2.0 gives it no
//                                                                 note-off meaning)
//   0xA     polyphonic pressure         32-bit → 0..1             as MIDI 1.0's
//   0xB     control change              32-bit → 0..1             as MIDI 1.0's, All Notes Off too
//   0xC     program change              program; bank if flagged  bank select (control changes 0
//                                                                 and 32, 7-bit) when its flag is
//                                                                 set, then the program change
//   0xD     channel pressure            32-bit → 0..1             as MIDI 1.0's
//   0xE     pitch bend                  32-bit, centre 0x80000000 as MIDI 1.0's; the centre is
//                                       → 0..1, centre exactly 0.5 exactly 0.5
//   0x6     per-note pitch bend         as pitch bend             note expression of the note on
//                                                                 (channel, key), through the slot
//                                                                 whose source is pitch bend
//   0x0/0x1 registered / assignable     32-bit → 0..1             the same, through the slot whose
//           per-note controller n                                 source is control change n
//
// Per-note values need the plug-in's note-expression mapping (it handles note expression): an
// unmapped slot, or no note sounding on that key, gives nothing. The note is the one a note-on
// started, on either route, so a note keeps one identifier from its note-on through its
// expressions to its note-off. Not read: the note attributes (type and data), registered and
// assignable controllers (0x2, 0x3) and their relative forms (0x4, 0x5), per-note management
// (0xF), since the plug-in's MIDI mapping names control changes, pressure and pitch bend only.
//
// Runs on the render thread; never allocates, locks or waits.
#include "wrapper/mpehandler.h"

#include "hosting/universalmidipacket.h"

#include <utility>

namespace Orvanne::Mox {
namespace {

constexpr uint32 keyOf(uint32 firstWord) { return (firstWord >> 8) & 0x7Fu; }
constexpr uint32 indexOf(uint32 firstWord) { return firstWord & 0xFFu; }

float velocity16(uint32 secondWord) { return static_cast<float>((secondWord >> 16) * (1.0 / 65535.0)); }
double value32(uint32 word) { return word * (1.0 / 4294967295.0); }

// Both halves scaled on their own, so that the centre is exactly 0.5 and both ends exact.
double bend32(uint32 word) {
    constexpr uint32 centre = 0x80000000u;
    if (word >= centre) return 0.5 + 0.5 * ((word - centre) * (1.0 / 2147483647.0));
    return 0.5 * (word * (1.0 / 2147483648.0));
}

} // namespace

void MPEHandler::handleMIDI2Message(Context& handedContext, uint32 first, uint32 second, int32 sampleOffset) {
    MPE::Processor* zone = beginHandOff(handedContext, sampleOffset) ? handedContext.mpeProcessor : nullptr;
    const uint32 channel = UMP::channel(first);
    const uint32 key = keyOf(first);
    switch (UMP::status(first)) {
    case 0x8: {
        const float velocity = velocity16(second);
        if (!(zone && zone->noteOff(channel, key, velocity))) plainNoteOff(channel, key, velocity);
        break;
    }
    case 0x9: {
        const float velocity = velocity16(second);
        if (!(zone && zone->noteOn(channel, key, velocity))) plainNoteOn(channel, key, velocity);
        break;
    }
    case 0xA: {
        // As MIDI 1.0's on the MPE route: the pressure slot's source, for the channel's notes.
        const double pressure = value32(second);
        if (!(zone && zone->controllerChange(channel, MPE::sourceChannelPressure, pressure)))
            plainPolyPressure(channel, key, static_cast<float>(pressure));
        break;
    }
    case 0xB: {
        const uint32 controller = keyOf(first);
        const double value = value32(second);
        if (zone && zone->controllerChange(channel, controller, value)) break;
        if (endsAllNotes(controller)) endAllNotes(channel);
        controllerAssignment(channel, static_cast<int16>(controller), value);
        break;
    }
    case 0xC: {
        // What a MIDI 1.0 sender sends for the same: bank select, then the program change (which
        // the zone's channels refuse). Bank select reaches the MIDI mapping as it does there.
        if (first & 0x1u) {
            constexpr double per127 = 1.0 / 127.0;
            for (const auto& [controller, value] : {std::pair<uint32, uint32>{0, (second >> 8) & 0x7Fu},
                                                    std::pair<uint32, uint32>{32, second & 0x7Fu}})
                if (!(zone && zone->controllerChange(channel, controller, value * per127)))
                    controllerAssignment(channel, static_cast<int16>(controller), value * per127);
        }
        if (!(zone && zone->programChange(channel))) programChange(channel, (second >> 24) & 0x7Fu);
        break;
    }
    case 0xD: {
        const double pressure = value32(second);
        if (!(zone && zone->controllerChange(channel, MPE::sourceChannelPressure, pressure)))
            controllerAssignment(channel, controllerChannelPressure, pressure);
        break;
    }
    case 0xE: {
        const double bend = bend32(second);
        if (!(zone && zone->controllerChange(channel, MPE::sourcePitchBend, bend)))
            controllerAssignment(channel, controllerPitchBend, bend);
        break;
    }
    case 0x6: perNoteController(channel, key, MPE::sourcePitchBend, bend32(second)); break;
    case 0x0:
    case 0x1:
        if (indexOf(first) < 128) perNoteController(channel, key, indexOf(first), value32(second));
        break;
    default: break;
    }
    context = nullptr;
}

void MPEHandler::perNoteController(uint32 channel, uint32 key, uint32 source, double value) {
    int32 noteId = static_cast<int32>(pitchToParamIDMap[channel][key]);
    const MPE::Processor* processor = context->mpeProcessor;
    if (mpeProcssingEnabled && processor != nullptr) processor->heldNote(channel, key, noteId);
    if (noteId <= 0) return;
    const MPE::Setup setup = processor != nullptr ? processor->getSetup() : MPE::Setup{};
    if (setup.pressureSource == source)
        onMPEControllerChange(noteId, MPE::Controller::Pressure, value);
    else if (setup.xSource == source)
        onMPEControllerChange(noteId, MPE::Controller::X, value);
    else if (setup.ySource == source)
        onMPEControllerChange(noteId, MPE::Controller::Y, value);
}

} // namespace Orvanne::Mox
