// The instrument's saved states, one per half; each a tagged, versioned blob (statestream.h):
//
//   processor  "OIPr" version 2: int32 program, then the normalised values of Attack, Release,
//              Brightness, Volume, MPE and Pitch Bend as doubles. Version 1 (before Pitch Bend)
//              ends after MPE and still loads, with the bend centred.
//   controller "OICo" version 1: int32 tuning range in semitones
//
// Readers check everything before they hand anything back, so a refused blob leaves the caller's
// values as they were.
#pragma once

#include "examples/instrument/noteexpression.h"
#include "examples/instrument/parameters.h"
#include "orvanne/bstream.h"

namespace Orvanne::Examples::Instrument {

// What the controller keeps of its own.
struct ControllerSettings {
    int32 tuningRange = defaultTuningRange; // ± semitones of the Tuning note expression
};

// False when the stream is null or refuses a write. [main-thread]
bool writeProcessorState(IBStream* stream, const ParameterValues& values);
// False, values untouched, for a null stream, another tag, a version other than 1 or 2, a short
// blob or a value out of its range. [main-thread]
bool readProcessorState(IBStream* stream, ParameterValues& values);

bool writeControllerState(IBStream* stream, const ControllerSettings& settings);
bool readControllerState(IBStream* stream, ControllerSettings& settings);

} // namespace Orvanne::Examples::Instrument
