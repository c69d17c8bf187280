// The transposer's saved states, one per half; each a tagged, versioned blob (statestream.h):
//
//   processor  "OMPr" version 1: the normalised value of Transpose as a double
//   controller "OMCo" version 1: nothing more (the controller keeps no settings of its own)
//
// Readers check everything before they hand anything back, so a refused blob leaves the caller's
// value as it was.
#pragma once

#include "examples/midieffect/parameters.h"
#include "orvanne/bstream.h"

namespace Orvanne::Examples::MidiEffect {

// False when the stream is null or refuses a write. [main-thread]
bool writeProcessorState(IBStream* stream, Mox::ParamValue transpose);
// False, transpose untouched, for a null stream, another tag or version, a short blob or a value
// outside 0..1. [main-thread]
bool readProcessorState(IBStream* stream, Mox::ParamValue& transpose);

bool writeControllerState(IBStream* stream);
bool readControllerState(IBStream* stream);

} // namespace Orvanne::Examples::MidiEffect
