// The instrument's parameter table and the conversions between normalised values, the values a
// musician reads (milliseconds, percent, decibels, programs, semitones) and their texts.
//
//   Attack      1 ms .. 2 s, logarithmic         unit Sound
//   Release     5 ms .. 2 s, logarithmic         unit Sound
//   Brightness  0 .. 100 % (sine .. saw)         unit Sound
//   Volume      -60 .. +6 dB, linear in dB       unit Output
//   MPE         Off / On (how the wrapper routes MIDI; see controller.h)   unit Output
//   Program     the program list's programs      unit Sound (owner of the list)
//   Pitch Bend  -2 .. +2 semitones, 0.5 centred  root unit: a performance control, neither part
//               of a sound (programs leave it alone) nor of the output stage. A keyboard's pitch
//               wheel drives it through the controller's MIDI mapping; it bends every voice.
#pragma once

#include "examples/parameterspec.h"
#include "examples/instrument/ids.h"

#include <array>

namespace Orvanne::Examples::Instrument {

// Normalised values of every parameter, indexed by identifier.
using ParameterValues = std::array<Mox::ParamValue, parameterCount>;

// The table row of a parameter; null for an identifier the instrument does not have. [any-thread]
const ParameterSpec* findParameter(Mox::ParameterId id);
// The row at a table index; null outside 0 .. parameterCount - 1. [any-thread]
const ParameterSpec* parameterAt(int32 index);

// Every parameter at its default (program 0's sound). [any-thread]
ParameterValues defaultValues();

// A normalised value clamped into 0..1; not a number gives 0. [any-thread]
Mox::ParamValue clampNormalized(Mox::ParamValue value);

// Plain values: what each parameter means in its own unit. [any-thread]
double attackMilliseconds(Mox::ParamValue normalized);
double releaseMilliseconds(Mox::ParamValue normalized);
double brightnessAmount(Mox::ParamValue normalized); // 0..1
double volumeDecibels(Mox::ParamValue normalized);
double volumeGain(Mox::ParamValue normalized);       // linear
bool mpeOn(Mox::ParamValue normalized);
double pitchBendSemitones(Mox::ParamValue normalized); // -2..+2, 0 at 0.5

// The plain value of a parameter in the unit of its label (ms, %, dB; 0/1 for MPE; the program
// index for Program; semitones for Pitch Bend), and back (clamped into the parameter's range). Unknown identifiers give 0.
// [any-thread]
double plainFromNormalized(Mox::ParameterId id, Mox::ParamValue normalized);
Mox::ParamValue normalizedFromPlain(Mox::ParameterId id, double plain);

// The value as text into a 128-unit buffer: without the unit label, except Pitch Bend, which
// shows its sign and unit ("+1.00 st", "0.00 st") and has no label. Unknown identifier or null
// text: resultInvalidArgument. [any-thread]
ResultCode valueText(Mox::ParameterId id, Mox::ParamValue normalized, char16_t* text);
// Reads a text as valueText writes it; a number may carry its unit ("20 ms", "0.5 s", "-6 dB",
// "50 %", "+1.00 st"), MPE takes On/Off, Program a program's name or its number from 1. Values outside the
// range are clamped. Unknown identifier or null text: resultInvalidArgument; text that does not
// read as a value: resultFalse. value is written only on success. [any-thread]
ResultCode textValue(Mox::ParameterId id, const char16_t* text, Mox::ParamValue& value);

} // namespace Orvanne::Examples::Instrument
