/*
 * Describes the note expressions the instrument offers from one fixed table and maps a player's
 * physical gestures to them.
 */
#include "examples/instrument/noteexpression.h"

#include "examples/parameterspec.h"

#include <cstring>

namespace Orvanne::Examples::Instrument {
namespace {

struct ExpressionRow {
    Mox::NoteExpressionTypeId type;
    const char* title;
    const char* shortTitle;
    const char* units;
    Mox::NoteExpressionValueDescription range; // Tuning's is set from the tuning range
};

// The row order is the index order the host sees. Volume rests at 1, so an untouched note keeps
// its full gain; the others rest at 0.
constexpr ExpressionRow rows[noteExpressionTypeCount] = {
    {Mox::noteExpressionVolume, "Volume", "Vol", "", {1.0, 0.0, 1.0, 0}},
    {Mox::noteExpressionTuning, "Tuning", "Tune", "semitones", {0.0, 0.0, 0.0, 0}},
    {Mox::noteExpressionBrightness, "Brightness", "Bright", "", {0.0, 0.0, 1.0, 0}},
    {pressureExpressionType, "Pressure", "Press", "", {0.0, 0.0, 1.0, 0}},
};

} // namespace

bool describeNoteExpression(int32 index, int32 tuningRange, Mox::NoteExpressionInfoRecord& info) {
    if (index < 0 || index >= noteExpressionTypeCount) return false;
    const ExpressionRow& row = rows[index];
    // Cleared first, so nothing of the caller's old record remains in it.
    std::memset(&info, 0, sizeof info);
    info.typeId = row.type;
    copyText(row.title, info.title);
    copyText(row.shortTitle, info.shortTitle);
    copyText(row.units, info.units);
    info.unitId = 0;
    info.valueDesc = row.range;
    // A tuning range of 48 becomes -48 to 48 semitones, with the default left at 0 in the middle.
    if (row.type == Mox::noteExpressionTuning) {
        info.valueDesc.minimum = -static_cast<double>(tuningRange);
        info.valueDesc.maximum = static_cast<double>(tuningRange);
    }
    info.associatedParameterId = Mox::noParameterId;
    info.flags = 0;
    return true;
}

Mox::NoteExpressionTypeId noteExpressionForGesture(uint32 physicalUIType) {
    switch (physicalUIType) {
    case Mox::physicalUIXMovement: return Mox::noteExpressionTuning;
    case Mox::physicalUIYMovement: return Mox::noteExpressionBrightness;
    case Mox::physicalUIPressure: return pressureExpressionType;
    // A gesture with no expression here gets the invalid type, which getPhysicalUIMappings writes
    // into the list as it is.
    default: return Mox::noteExpressionInvalid;
    }
}

} // namespace Orvanne::Examples::Instrument
