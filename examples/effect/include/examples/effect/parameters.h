// The effect's parameters: identifiers, the table the controller describes, the mapping between
// normalised values and the values a musician reads (dB, %, Hz, ms), and their texts.
//
// Every conversion here is a pure function, usable on any thread, allocating nothing except the
// two text functions.
#pragma once

#include "examples/parameterspec.h"
#include "orvanne/mox/moxtypes.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace Orvanne::Examples::Effect {

// Identifiers on purpose differ from the table positions, so a mix-up of the two shows.
enum ParamId : Mox::ParameterId {
    bypassId = 100,
    gainId = 101,
    mixId = 102,
    cutoffId = 103,
    lookaheadId = 104,
    outputLevelId = 105, // read-only meter, written by the processor
    programId = 106,     // program change of the factory program list
};

// Units; the root unit (0) owns the program list.
inline constexpr int32 outputUnitId = 1;
inline constexpr int32 toneUnitId = 2;

// Positions in the parameter table (and in the processor's and controller's value arrays).
enum ParamIndex : std::size_t {
    bypassIndex,
    gainIndex,
    mixIndex,
    cutoffIndex,
    lookaheadIndex,
    outputLevelIndex,
    programIndex,
    parameterCount,
};

// Ranges of the plain values.
inline constexpr double minGainDB = -60.0;
inline constexpr double maxGainDB = 12.0;
inline constexpr double minCutoffHz = 20.0;
inline constexpr double maxCutoffHz = 20000.0;
inline constexpr double maxLookaheadMs = 20.0;
inline constexpr double minLevelDB = -60.0;
inline constexpr double maxLevelDB = 6.0;

// The table, in the order countParameters / describeParameter present it.
const std::array<ParameterSpec, parameterCount>& parameterTable();

// The table position of an identifier; nothing for an unknown one.
std::optional<std::size_t> indexOf(Mox::ParameterId id);

// Normalised value (clamped to 0..1; not a number counts as 0) to plain value and back (plain
// values clamped to their range). Program: the program number. Bypass: 0 or 1.
double toPlain(std::size_t index, Mox::ParamValue normalized);
Mox::ParamValue toNormalized(std::size_t index, double plain);

// Shorthands used by the DSP and the programs.
inline Mox::ParamValue gainNormalized(double dB) { return toNormalized(gainIndex, dB); }
inline Mox::ParamValue cutoffNormalized(double hz) { return toNormalized(cutoffIndex, hz); }
inline Mox::ParamValue mixNormalized(double percent) { return toNormalized(mixIndex, percent); }
inline Mox::ParamValue lookaheadNormalized(double ms) { return toNormalized(lookaheadIndex, ms); }

// The displayed text of a value: "-6.0 dB", "50 %", "880 Hz", "1.20 kHz", "5.0 ms", "On"/"Off", a
// program's name.
std::string valueText(std::size_t index, Mox::ParamValue normalized);

// The normalised value of a text in any displayed form (the unit may be left out, case and
// surrounding spaces do not matter; "k" / "kHz" scale by 1000; out-of-range numbers are clamped);
// nothing when the text cannot be read.
std::optional<Mox::ParamValue> valueFromText(std::size_t index, const std::string& text);

// Decibels to a linear factor, and back (-infinity for 0 and below).
double dbToLinear(double dB);
double linearToDB(double linear);

} // namespace Orvanne::Examples::Effect
