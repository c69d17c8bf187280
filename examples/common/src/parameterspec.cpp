/*
 * Converts UTF-8 texts to zero-terminated UTF-16 and builds a ParameterInfo from a table row.
 * describe ignores copyText's result, so a cut title does not stop the rest of the record from
 * being filled.
 */
#include "examples/parameterspec.h"

#include "orvanne/stringconvert.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace Orvanne::Examples {

bool copyText(const char* utf8, char16_t* destination, int32 capacity) {
    if (!destination || capacity <= 0) return false;
    // Terminated before the conversion, so a null text or a failed conversion leaves an empty
    // string.
    destination[0] = 0;
    if (!utf8) return true;
    std::u16string text;
    try {
        text = Mox::StringConvert::convert(std::string(utf8));
    } catch (const std::exception&) {
        return false;
    }
    std::size_t count = text.size();
    bool cut = false;
    // The terminator takes one unit: with capacity 128, 127 units fit whole, while 128 are cut to
    // 127.
    if (count >= static_cast<std::size_t>(capacity)) {
        count = static_cast<std::size_t>(capacity) - 1;
        // Never leave the first half of a surrogate pair at the end.
        if (count > 0 && text[count - 1] >= 0xD800 && text[count - 1] <= 0xDBFF) --count;
        cut = true;
    }
    std::memcpy(destination, text.data(), count * sizeof(char16_t));
    destination[count] = 0;
    return !cut;
}

void describe(const ParameterSpec& spec, Mox::ParameterInfo& info) {
    std::memset(&info, 0, sizeof info);
    info.id = spec.id;
    copyText(spec.title, info.title);
    copyText(spec.shortTitle, info.shortTitle);
    copyText(spec.unitLabel, info.unitLabel);
    info.stepCount = spec.stepCount;
    info.defaultValue = spec.defaultValue;
    info.unitId = spec.unitId;
    info.flags = spec.flags;
}

} // namespace Orvanne::Examples
