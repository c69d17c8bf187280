/*
 * Turns ordinary UTF-8 strings and numbers into the fixed-layout records that a mock configuration
 * holds. Each builder zeroes its record first, so fields without an argument read as zero, and
 * sends its text through copyText, which ends every string inside its 128 units.
 */
#include "testsupport/mockconfig.h"

#include "orvanne/stringconvert.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

// Converts before measuring, because the limit counts UTF-16 units and not UTF-8 bytes. With units
// = 128 at most 127 are copied and the terminator lands at index 127 or earlier. The zero check
// also keeps units - 1 from wrapping.
void copyText(const std::string& utf8, char16_t* buffer, std::size_t units) {
    if (!buffer || units == 0) return;
    const std::u16string text = Orvanne::Mox::StringConvert::convert(utf8);
    const std::size_t n = std::min(text.size(), units - 1);
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = 0;
}

Orvanne::Mox::ParameterInfo makeParameter(Orvanne::Mox::ParameterId id, const std::string& title, int32 unitId,
                                          int32 flags, int32 stepCount, double defaultValue,
                                          const std::string& unitLabel) {
    Orvanne::Mox::ParameterInfo info;
    std::memset(&info, 0, sizeof info);
    info.id = id;
    copyText(title, info.title, 128);
    copyText(title, info.shortTitle, 128);
    copyText(unitLabel, info.unitLabel, 128);
    info.stepCount = stepCount;
    info.defaultValue = defaultValue;
    info.unitId = unitId;
    info.flags = flags;
    return info;
}

Orvanne::Mox::UnitInfo makeUnit(int32 id, int32 parentId, const std::string& name, int32 programListId) {
    Orvanne::Mox::UnitInfo info;
    std::memset(&info, 0, sizeof info);
    info.id = id;
    info.parentId = parentId;
    copyText(name, info.name, 128);
    info.programListId = programListId;
    return info;
}

Orvanne::Mox::NoteExpressionInfoRecord makeNoteExpression(Orvanne::Mox::NoteExpressionTypeId typeId,
                                                          const std::string& title, double minimum,
                                                          double maximum, double defaultValue, int32 stepCount) {
    Orvanne::Mox::NoteExpressionInfoRecord info;
    std::memset(&info, 0, sizeof info);
    info.typeId = typeId;
    copyText(title, info.title, 128);
    copyText(title, info.shortTitle, 128);
    info.unitId = Orvanne::Mox::rootUnitId;
    // The order here is default, minimum, maximum, steps, while the arguments start with the
    // minimum.
    info.valueDesc = {defaultValue, minimum, maximum, stepCount};
    info.associatedParameterId = Orvanne::Mox::noParameterId;
    return info;
}

} // namespace testsupport
