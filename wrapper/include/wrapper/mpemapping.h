// The plug-in's side of MPE: whether it handles note expression at all, and which of its
// note-expression types the three MPE slots (pressure, X and Y movement) drive.
#pragma once

#include "wrapper/mpehandler.h"

#include "orvanne/mox/editcontroller.h"

#include <array>

namespace Orvanne::Mox {

// True exactly when controller exists and answers INoteExpressionController; the reference
// obtained is released at once. [main-thread]
bool supportsMPE(IEditController* controller);

// Asks the plug-in how its note-expression types map to the physical gestures and fills the
// Context's mpeMap and noteExpValueDescMap (through setMPEMapping):
//   1. no MPE support (supportsMPE), no INoteExpressionPhysicalUIMapping, or a failing
//      getPhysicalUIMappings (bus 0, channel 0; X, Y, pressure, each preset to unmapped): false,
//      the tables keep what they had;
//   2. otherwise each slot takes the type the plug-in gave its gesture, and the value range of
//      the first note-expression type info (bus 0, channel 0) of that type, trying the slots in
//      the order pressure, X, Y; a later info of the same type replaces an earlier one;
//   3. a slot whose type no info describes stays unmapped: without a range its values would all
//      be the type's minimum (a note stuck at volume 0, say);
//   4. true.
// At most maxNoteExpressionTypes infos are asked for, whatever count the plug-in reports.
// Called when the wrapper has initialised and whenever the plug-in reports changed note
// expressions; rendering may run meanwhile. [main-thread]
bool rebuildMPEMapping(IEditController* controller, MPEHandler::Context& context);

// What the plug-in describes for the three slots, indexed by MPE::Controller, not yet published.
struct MPEMappingAnswer {
    std::array<uint32, MPEHandler::slotCount> map{};
    std::array<NoteExpressionValueDescription, MPEHandler::slotCount> ranges{};
};

// Steps 1-3 of rebuildMPEMapping without publishing: false, answer untouched, where it answers
// false. Touches nothing of a Context. [any-thread, not the render thread]
bool queryMPEMapping(IEditController* controller, MPEMappingAnswer& answer);

inline constexpr int32 maxNoteExpressionTypes = 1024;

} // namespace Orvanne::Mox
