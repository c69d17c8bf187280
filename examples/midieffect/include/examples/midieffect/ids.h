// The MIDI transposer's fixed identifiers: its two classes and its one parameter. Saved states and
// host automation refer to these numbers, so they never change.
#pragma once

#include "orvanne/fuid.h"
#include "orvanne/mox/moxtypes.h"

namespace Orvanne::Examples::MidiEffect {

// The processing component and the edit controller.
extern const FUID processorClassId;
extern const FUID controllerClassId;

// Parameters.
enum ParameterIds : Mox::ParameterId {
    transposeId = 0,
};
inline constexpr int32 parameterCount = 1;

// Both event buses carry all 16 MIDI channels.
inline constexpr int32 eventChannelCount = 16;

} // namespace Orvanne::Examples::MidiEffect
