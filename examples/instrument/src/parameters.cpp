/*
 * Holds the parameter table and the conversions between normalised values, 0 to 1, and the plain
 * units people read. plainFromNormalized and normalizedFromPlain choose the conversion by id, and
 * valueText and textValue build on them, so texts follow the same ranges as the sound. The table
 * takes its sound defaults from program 0 through these conversions too. A new parameter needs a
 * row in the table and a case in each of the four switches.
 */
#include "examples/instrument/parameters.h"

#include "examples/programchange.h"
#include "examples/instrument/programs.h"
#include "examples/valuetext.h"
#include "orvanne/mox/unitinfo.h"
#include "orvanne/stringconvert.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Orvanne::Examples::Instrument {
namespace {

using Mox::ParameterInfo;
using Mox::ParamValue;

constexpr double attackMinMs = 1.0;
constexpr double attackMaxMs = 2000.0;
constexpr double releaseMinMs = 5.0;
constexpr double releaseMaxMs = 2000.0;
constexpr double volumeMinDb = -60.0;
constexpr double volumeMaxDb = 6.0;
constexpr double pitchBendRange = 2.0; // semitones each way

// A logarithmic range: min * (max / min) ^ normalized.
double fromLogRange(ParamValue normalized, double min, double max) {
    // Equal steps of the control multiply the time by equal factors. Release runs from 5 to 2000
    // ms, so its middle gives 5 * sqrt(400) = 100 ms.
    return min * std::pow(max / min, clampNormalized(normalized));
}
// The inverse of fromLogRange: 100 ms of Release gives log(20) / log(400) = 0.5. min must be above
// 0 for the division and the logarithms to hold.
ParamValue toLogRange(double plain, double min, double max) {
    if (!(plain > min)) return 0.0; // also not a number
    return clampNormalized(std::log(plain / min) / std::log(max / min));
}

// Built once, on first use. The initialiser calls normalizedFromPlain, so that function must not
// come back here, directly or through findParameter: entering a static's initialiser again is
// undefined behaviour.
const std::array<ParameterSpec, parameterCount>& table() {
    // Defaults are program 0's sound, so a new instance and program 0 sound alike.
    static const std::array<ParameterSpec, parameterCount> rows = [] {
        const Program& init = *programAt(0);
        constexpr int32 automatable = ParameterInfo::flagAutomatable;
        return std::array<ParameterSpec, parameterCount>{{
            {attackId, "Attack", "Atk", "ms", 0, normalizedFromPlain(attackId, init.attackMilliseconds), soundUnitId,
             automatable},
            {releaseId, "Release", "Rel", "ms", 0, normalizedFromPlain(releaseId, init.releaseMilliseconds),
             soundUnitId, automatable},
            {brightnessId, "Brightness", "Bright", "%", 0, normalizedFromPlain(brightnessId, init.brightnessPercent),
             soundUnitId, automatable},
            {volumeId, "Volume", "Vol", "dB", 0, normalizedFromPlain(volumeId, init.volumeDecibels), outputUnitId,
             automatable},
            // A setting of the MIDI routing, not a sound: not automatable.
            {mpeId, "MPE", "MPE", "", 1, 1.0, outputUnitId, ParameterInfo::flagList},
            {programId, "Program", "Prg", "", programCount - 1, 0.0, soundUnitId,
             ParameterInfo::flagProgramChange | ParameterInfo::flagList},
            // Its texts carry the unit ("+1.00 st"): a label would show it twice.
            {pitchBendId, "Pitch Bend", "Bend", "", 0, 0.5, Mox::rootUnitId, automatable},
        }};
    }();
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

ParameterValues defaultValues() {
    ParameterValues values{};
    // The id serves as the index, so the ids have to run from 0 to parameterCount - 1 without a
    // gap.
    for (const ParameterSpec& spec : table()) values[spec.id] = spec.defaultValue;
    return values;
}

ParamValue clampNormalized(ParamValue value) {
    if (!(value > 0.0)) return 0.0; // also not a number
    return value < 1.0 ? value : 1.0;
}

double attackMilliseconds(ParamValue normalized) { return fromLogRange(normalized, attackMinMs, attackMaxMs); }
double releaseMilliseconds(ParamValue normalized) { return fromLogRange(normalized, releaseMinMs, releaseMaxMs); }
double brightnessAmount(ParamValue normalized) { return clampNormalized(normalized); }
// Linear in decibels over a span of 66 dB, so 0 dB sits at 60 / 66, about 0.91.
double volumeDecibels(ParamValue normalized) {
    return volumeMinDb + (volumeMaxDb - volumeMinDb) * clampNormalized(normalized);
}
// The lower end is -60 dB, a gain of 0.001 and not silence; the upper end, 6 dB, is a gain of
// about 2.
double volumeGain(ParamValue normalized) { return std::pow(10.0, volumeDecibels(normalized) / 20.0); }
bool mpeOn(ParamValue normalized) { return normalized >= 0.5; }
// 0 bends down by 2 semitones, 0.5 is the centre, and 0.75 gives 2 * (1.5 - 1) = 1 semitone up.
double pitchBendSemitones(ParamValue normalized) {
    return pitchBendRange * (2.0 * clampNormalized(normalized) - 1.0);
}

double plainFromNormalized(Mox::ParameterId id, ParamValue normalized) {
    switch (id) {
    case attackId: return attackMilliseconds(normalized);
    case releaseId: return releaseMilliseconds(normalized);
    case brightnessId: return 100.0 * brightnessAmount(normalized);
    case volumeId: return volumeDecibels(normalized);
    case mpeId: return mpeOn(normalized) ? 1.0 : 0.0;
    case programId: return programFromNormalized(normalized, programCount);
    case pitchBendId: return pitchBendSemitones(normalized);
    default: return 0.0;
    }
}

// For the parameters with a continuous range, a plain value beyond the range ends at its edge, so
// callers need not check it first.
ParamValue normalizedFromPlain(Mox::ParameterId id, double plain) {
    switch (id) {
    case attackId: return toLogRange(plain, attackMinMs, attackMaxMs);
    case releaseId: return toLogRange(plain, releaseMinMs, releaseMaxMs);
    case brightnessId: return clampNormalized(plain / 100.0);
    case volumeId: return clampNormalized((plain - volumeMinDb) / (volumeMaxDb - volumeMinDb));
    case mpeId: return plain >= 0.5 ? 1.0 : 0.0;
    case programId:
        if (!(plain > 0.0)) return 0.0;
        // Adding 0.5 before the cast rounds to the nearest program: 1.6 becomes 2.1 and then 2.
        // The cap comes before the cast because converting a double too large for int32 is
        // undefined.
        return normalizedFromProgram(static_cast<int32>(std::min(plain + 0.5, double(programCount))), programCount);
    case pitchBendId: return clampNormalized((plain / pitchBendRange + 1.0) / 2.0);
    default: return 0.0;
    }
}

ResultCode valueText(Mox::ParameterId id, ParamValue normalized, char16_t* text) {
    if (!text || !findParameter(id)) return resultInvalidArgument;
    const double plain = plainFromNormalized(id, normalized);
    std::string result;
    switch (id) {
    case attackId:
    // Longer times get fewer decimals, which keeps about three digits: 5.25, 52.5, 525.
    case releaseId: result = formatValue(plain < 10.0 ? "%.2f" : plain < 100.0 ? "%.1f" : "%.0f", plain); break;
    case brightnessId: result = formatValue("%.0f", plain); break;
    case volumeId: result = formatValue("%.1f", plain); break;
    case mpeId: result = plain > 0.5 ? "On" : "Off"; break;
    // The name is read without a null check, so this relies on programFromNormalized answering an
    // index from 0 to programCount - 1.
    case programId: result = programAt(static_cast<int32>(plain))->name; break;
    case pitchBendId:
        // No sign at the centre, and never "-0.00": a hair below the centre is no bend either.
        result = std::round(plain * 100.0) == 0.0 ? "0.00 st" : formatValue("%+.2f st", plain);
        break;
    default: return resultInvalidArgument;
    }
    copyText(result.c_str(), text);
    return resultOk;
}

// The inverse of valueText. value is written only at the very end, so a refused text leaves it as
// it was.
ResultCode textValue(Mox::ParameterId id, const char16_t* text, ParamValue& value) {
    if (!text || !findParameter(id)) return resultInvalidArgument;
    std::string utf8;
    try {
        utf8 = Mox::StringConvert::convert(text);
    } catch (const std::exception&) {
        return resultFalse; // malformed UTF-16 is no value
    }
    const std::string_view input = trimmed(utf8);
    double plain = 0;
    switch (id) {
    case attackId:
    case releaseId:
        // Each unit comes with its factor to milliseconds, so "0.5 s" gives 500.
        if (const auto number = numberWithUnit(input, {{"ms", 1.0}, {"s", 1000.0}})) plain = *number;
        else return resultFalse;
        break;
    case brightnessId:
        if (const auto number = numberWithUnit(input, {{"%", 1.0}})) plain = *number;
        else return resultFalse;
        break;
    case volumeId:
        if (const auto number = numberWithUnit(input, {{"dB", 1.0}})) plain = *number;
        else return resultFalse;
        break;
    case pitchBendId:
        if (const auto number = numberWithUnit(input, {{"st", 1.0}})) plain = *number;
        else return resultFalse;
        break;
    case mpeId:
        if (equalsIgnoringCase(input, "on") || input == "1") plain = 1.0;
        else if (equalsIgnoringCase(input, "off") || input == "0") plain = 0.0;
        else return resultFalse;
        break;
    case programId: {
        bool found = false;
        // Names are tried before numbers, so a program named like a number would be found by its
        // name.
        for (int32 p = 0; p < programCount && !found; ++p) {
            if (equalsIgnoringCase(input, programAt(p)->name)) {
                plain = p;
                found = true;
            }
        }
        double number = 0;
        std::string_view rest;
        // Only a whole number with nothing after it counts: "2" selects index 1, while "2.5" is
        // refused, and so are "0" and "5" with four programs.
        if (!found && leadingNumber(input, number, rest) && rest.empty() && number == std::floor(number) &&
            number >= 1 && number <= programCount) {
            plain = number - 1; // programs are numbered from 1 for people
            found = true;
        }
        if (!found) return resultFalse;
        break;
    }
    default: return resultInvalidArgument;
    }
    // The conversion also limits the range: "3000 ms" for Attack is taken as the longest attack,
    // 2000 ms, and not refused.
    value = normalizedFromPlain(id, plain);
    return resultOk;
}

} // namespace Orvanne::Examples::Instrument
