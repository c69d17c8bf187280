/*
 * Holds the one-row parameter table and converts Transpose between its normalised value, whole
 * semitones and text. The normalised range is spread over the steps between the lowest and highest
 * transposition, and both directions clamp. The text functions build on these two conversions, so
 * shown and typed values follow the same steps.
 */
#include "examples/midieffect/parameters.h"

#include "examples/valuetext.h"
#include "orvanne/stringconvert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <string>

namespace Orvanne::Examples::MidiEffect {
namespace {

constexpr int32 steps = highestTranspose - lowestTranspose;

const std::array<ParameterSpec, parameterCount>& table() {
    // Built at the first call and kept for the rest of the program, so the row pointers handed out
    // by the lookups stay valid.
    static const std::array<ParameterSpec, parameterCount> rows{{
        {transposeId, "Transpose", "Transp", "st", steps, 0.5, 0, Mox::ParameterInfo::flagAutomatable},
    }};
    return rows;
}

} // namespace

const ParameterSpec* findParameter(Mox::ParameterId id) {
    for (const ParameterSpec& spec : table())
        if (spec.id == id) return &spec;
    return nullptr;
}

const ParameterSpec* parameterAt(int32 index) {
    if (index < 0 || index >= parameterCount) return nullptr;
    return &table()[static_cast<std::size_t>(index)];
}

int32 semitonesFromNormalized(Mox::ParamValue normalized) {
    // Not a number is caught first because std::clamp would hand it through, and std::lround has
    // no defined result for it.
    const double clamped = std::isnan(normalized) ? 0.0 : std::clamp(normalized, 0.0, 1.0);
    // For 0.75 this is 0.75 * 48 = 36 steps above -24, so +12.
    return lowestTranspose + static_cast<int32>(std::lround(clamped * steps));
}

Mox::ParamValue normalizedFromSemitones(double semitones) {
    if (std::isnan(semitones)) return 0.0;
    // Fractions are kept here, so callers wanting a whole step round first; 7 gives (7 + 24) / 48,
    // about 0.646.
    return (std::clamp(semitones, double{lowestTranspose}, double{highestTranspose}) - lowestTranspose) / steps;
}

ResultCode valueText(Mox::ParameterId id, Mox::ParamValue normalized, char16_t* text) {
    if (!text || !findParameter(id)) return resultInvalidArgument;
    const int32 semitones = semitonesFromNormalized(normalized);
    // Zero is handled apart because the signed format would show it as "+0".
    const std::string shown = semitones == 0 ? "0" : formatValue("%+.0f", semitones);
    copyText(shown.c_str(), text);
    return resultOk;
}

ResultCode textValue(Mox::ParameterId id, const char16_t* text, Mox::ParamValue& value) {
    if (!text || !findParameter(id)) return resultInvalidArgument;
    std::string utf8;
    try {
        utf8 = Mox::StringConvert::convert(text);
    } catch (const std::exception&) {
        return resultFalse; // malformed UTF-16 is no value
    }
    const auto semitones = numberWithUnit(trimmed(utf8), {{"st", 1.0}});
    if (!semitones) return resultFalse;
    // Rounded before conversion so that the value lies on a step: "7.4 st" becomes 7, and "30" is
    // clamped to 24, giving 1.0.
    value = normalizedFromSemitones(std::round(*semitones));
    return resultOk;
}

} // namespace Orvanne::Examples::MidiEffect
