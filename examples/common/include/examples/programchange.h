// Program-change parameters: program p of n travels as the normalised value p / n, which hosts
// and wrappers compute in 32-bit floats. Reading it back must give p again for every n, which a
// plain floor of value × n does not (7 / 10 in floats, times 10, is just below 7).
#pragma once

#include "orvanne/mox/moxtypes.h"
#include "orvanne/types.h"

namespace Orvanne::Examples {

// The program a normalised value selects: the nearest p / programCount, clamped to the programs.
// A count below 1, a value below 0 or not a number gives 0. [any-thread]
int32 programFromNormalized(Mox::ParamValue value, int32 programCount);

// p / programCount, with p clamped to the programs; 0 when there are none. [any-thread]
Mox::ParamValue normalizedFromProgram(int32 program, int32 programCount);

} // namespace Orvanne::Examples
