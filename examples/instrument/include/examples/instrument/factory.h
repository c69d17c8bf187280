// The instrument module's factory: the processor ("Audio Module Class") and its controller.
#pragma once

#include "orvanne/funknown.h"

namespace Orvanne::Examples::Instrument {

// A new factory holding one reference for the caller. [any-thread]
FUnknown* createFactory();

} // namespace Orvanne::Examples::Instrument
