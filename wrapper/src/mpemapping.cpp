/*
 * Works out which note expression each MPE gesture slot (pressure, X, Y) drives, and over what
 * value range, by asking the plug-in's edit controller. queryMPEMapping gathers the answer without
 * touching any handler context; rebuildMPEMapping adds the step that hands it to one. Both return
 * false when the plug-in gives no mapping, and then change nothing on the caller's side.
 */
#include "wrapper/mpemapping.h"

#include "hosting/plugincall.h"
#include "orvanne/iptr.h"
#include "orvanne/mox/noteexpression.h"

#include <algorithm>

namespace Orvanne::Mox {

// Implementing the note expression interface is enough here. queryMPEMapping also needs the
// gesture mapping interface, so true does not promise a mapping.
bool supportsMPE(IEditController* controller) {
    if (controller == nullptr) return false;
    FUnknownPtr<INoteExpressionController> expressions(controller);
    return expressions.get() != nullptr;
}

bool rebuildMPEMapping(IEditController* controller, MPEHandler::Context& context) {
    MPEMappingAnswer answer;
    if (!queryMPEMapping(controller, answer)) return false;
    context.setMPEMapping(answer.map, answer.ranges);
    return true;
}

bool queryMPEMapping(IEditController* controller, MPEMappingAnswer& answer) {
    if (!supportsMPE(controller)) return false;
    FUnknownPtr<INoteExpressionPhysicalUIMapping> gestures(controller);
    if (!gestures) return false;

    // Read back from this array, not through the list: the plug-in may rewrite the list itself.
    PhysicalUIMappingEntry entries[] = {
        {physicalUIXMovement, noteExpressionInvalid},
        {physicalUIYMovement, noteExpressionInvalid},
        {physicalUIPressure, noteExpressionInvalid},
    };
    // The count must match the length of entries.
    PhysicalUIMappingList list{3, entries};
    if (callPlugin("INoteExpressionPhysicalUIMapping::getPhysicalUIMappings", resultInternalError,
                   [&] { return gestures->getPhysicalUIMappings(0, 0, list); }) != resultOk)
        return false;

    using MPE::Controller;
    constexpr auto index = [](Controller slot) { return static_cast<uint32>(slot); };
    std::array<uint32, MPEHandler::slotCount> map{};
    // The entries are ordered X, Y, pressure, so each is assigned to its slot by name, not by
    // position.
    map[index(Controller::Pressure)] = entries[2].noteExpressionType;
    map[index(Controller::X)] = entries[0].noteExpressionType;
    map[index(Controller::Y)] = entries[1].noteExpressionType;
    std::array<NoteExpressionValueDescription, MPEHandler::slotCount> ranges{};
    std::array<bool, MPEHandler::slotCount> described{};

    FUnknownPtr<INoteExpressionController> expressions(controller);
    if (expressions) {
        const int32 count = std::min(callPlugin("INoteExpressionController::getNoteExpressionTypeCount", 0,
                                                [&] { return expressions->getNoteExpressionTypeCount(0, 0); }),
                                     maxNoteExpressionTypes);
        for (int32 i = 0; i < count; ++i) {
            NoteExpressionInfoRecord info{};
            if (callPlugin("INoteExpressionController::getNoteExpressionTypeInfo", resultInternalError,
                           [&] { return expressions->getNoteExpressionTypeInfo(0, 0, i, info); }) != resultOk)
                continue;
            for (Controller slot : {Controller::Pressure, Controller::X, Controller::Y}) {
                const uint32 s = index(slot);
                if (map[s] != noteExpressionInvalid && map[s] == info.typeId) {
                    ranges[s] = info.valueDesc;
                    described[s] = true;
                    break;
                }
            }
        }
    }
    // A slot keeps its type only if the plug-in also described that type: with X mapped to type 7
    // but only types 0 to 4 listed, X becomes invalid. If nothing was described, every slot is
    // invalid and the query still succeeds.
    for (uint32 s = 0; s < MPEHandler::slotCount; ++s)
        if (!described[s]) map[s] = noteExpressionInvalid;

    // Written only once everything has succeeded, so a false return leaves the caller's answer as
    // it was.
    answer.map = map;
    answer.ranges = ranges;
    return true;
}

} // namespace Orvanne::Mox
