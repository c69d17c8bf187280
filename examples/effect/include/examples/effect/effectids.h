// The effect's class identifiers and the message its two halves exchange.
#pragma once

#include "orvanne/fuid.h"

namespace Orvanne::Examples::Effect {

// [any-thread]
const FUID& processorClassId();
const FUID& controllerClassId();

// Controller -> processor when Lookahead changes, so that the processor's latency is right before
// the controller asks the host to read it again. Attribute lookaheadValueAttribute: the new
// normalised value (float).
inline constexpr const char* lookaheadMessageId = "Lookahead";
inline constexpr const char* lookaheadValueAttribute = "value";

} // namespace Orvanne::Examples::Effect
