// The instrument's fixed identifiers: its two classes, its parameters, units and program list.
// Saved states and host automation refer to these numbers, so they never change.
#pragma once

#include "orvanne/fuid.h"
#include "orvanne/mox/moxtypes.h"

namespace Orvanne::Examples::Instrument {

// The processing component and the edit controller.
extern const FUID processorClassId;
extern const FUID controllerClassId;

// Parameters.
enum ParameterIds : Mox::ParameterId {
    attackId = 0,
    releaseId = 1,
    brightnessId = 2,
    volumeId = 3,
    mpeId = 4,
    programId = 5,
    pitchBendId = 6,
};
inline constexpr int32 parameterCount = 7;

// Units: the root, the sound (which owns the program list) and the output stage.
inline constexpr int32 soundUnitId = 1;
inline constexpr int32 outputUnitId = 2;
inline constexpr int32 unitCount = 3;

// The one program list, owned by the sound unit.
inline constexpr int32 programListId = 1;

// The event bus carries notes on all 16 MIDI channels.
inline constexpr int32 eventChannelCount = 16;

} // namespace Orvanne::Examples::Instrument
