// The note expression the instrument understands, per note, and how an MPE controller's gestures
// map onto it:
//
//   type                 value                          gesture
//   Volume     (0)       gain 0..1, default 1           -
//   Tuning     (2)       semitones ±range, default 0    X (sideways: pitch bend)
//   Brightness (5)       lift 0..1 above the sound's    Y (slide: control change 74)
//   Pressure   (4)       0..1: louder and brighter      pressure
//
// Values travel in these units (a value event carries semitones for Tuning). Pressure sits on the
// expression type rather than on Volume: an MPE note starts with its channel's pressure, usually
// 0, and must not start silent. Brightness and Pressure lift from 0 for the same reason.
#pragma once

#include "orvanne/mox/noteexpression.h"

namespace Orvanne::Examples::Instrument {

inline constexpr Mox::NoteExpressionTypeId pressureExpressionType = Mox::noteExpressionExpression;

inline constexpr int32 noteExpressionTypeCount = 4;

// The tuning range, ± semitones, that a controller's full sideways movement spans. MPE
// controllers bend 48 semitones each way unless told otherwise.
inline constexpr int32 defaultTuningRange = 48;
inline constexpr int32 minimumTuningRange = 1;
inline constexpr int32 maximumTuningRange = 96;

// Fills info for the type at index (0 .. noteExpressionTypeCount - 1) with tuningRange for Tuning;
// false for another index. [any-thread]
bool describeNoteExpression(int32 index, int32 tuningRange, Mox::NoteExpressionInfoRecord& info);

// The type a physical gesture drives; noteExpressionInvalid for a gesture the instrument does
// not map. [any-thread]
Mox::NoteExpressionTypeId noteExpressionForGesture(uint32 physicalUIType);

} // namespace Orvanne::Examples::Instrument
