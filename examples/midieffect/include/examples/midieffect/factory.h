// The MIDI transposer module's factory: the processor ("Audio Module Class") and its controller.
#pragma once

#include "orvanne/funknown.h"

namespace Orvanne::Examples::MidiEffect {

// A new factory holding one reference for the caller. [any-thread]
FUnknown* createFactory();

} // namespace Orvanne::Examples::MidiEffect
