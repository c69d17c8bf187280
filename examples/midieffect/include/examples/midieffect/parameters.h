// The transposer's parameter and the conversions between its normalised value, semitones and text.
//
//   Transpose   -24 .. +24 semitones in whole steps (48 steps), 0 at 0.5; shown "+7", "0", "-12"
//               with the unit label "st"
#pragma once

#include "examples/midieffect/ids.h"
#include "examples/parameterspec.h"

namespace Orvanne::Examples::MidiEffect {

inline constexpr int32 lowestTranspose = -24;
inline constexpr int32 highestTranspose = 24;

// The table row of a parameter; null for an identifier the transposer does not have. [any-thread]
const ParameterSpec* findParameter(Mox::ParameterId id);
// The row at a table index; null outside 0 .. parameterCount - 1. [any-thread]
const ParameterSpec* parameterAt(int32 index);

// Whole semitones of a normalised value (the nearest step; below 0, above 1 and not a number are
// clamped, not a number to the lowest), and back (clamped into the range). [any-thread]
int32 semitonesFromNormalized(Mox::ParamValue normalized);
Mox::ParamValue normalizedFromSemitones(double semitones);

// The value as text into a 128-unit buffer ("+7", "0", "-12"). Unknown identifier or null text:
// resultInvalidArgument. [any-thread]
ResultCode valueText(Mox::ParameterId id, Mox::ParamValue normalized, char16_t* text);
// Reads a number of semitones, with or without "st" ("+7", "-12 st"); rounded to a whole step and
// clamped into the range. Unknown identifier or null text: resultInvalidArgument; text that does not
// read as a number: resultFalse. value is written only on success. [any-thread]
ResultCode textValue(Mox::ParameterId id, const char16_t* text, Mox::ParamValue& value);

} // namespace Orvanne::Examples::MidiEffect
