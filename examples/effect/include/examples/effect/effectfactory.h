// The effect module's factory: the processor (category "Audio Module Class") and its controller.
#pragma once

#include "orvanne/funknown.h"

namespace Orvanne::Examples::Effect {

// A new factory holding one reference for the caller. [any-thread]
FUnknown* createEffectFactory();

} // namespace Orvanne::Examples::Effect
