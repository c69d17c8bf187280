// The effect's two state blobs.
//
// Processor state, tag "EFXP", version 1 (52 bytes):
//     tag (4) | version int32 | program int32 | bypass, gain, mix, cutoff, lookahead: 5 doubles,
//     normalised
// Controller state, tag "EFXC", version 1 (12 bytes):
//     tag (4) | version int32 | program int32 (the program the controller shows as chosen)
//
// Little-endian. Readers refuse another tag, a newer version, fewer bytes, a value that is not a
// finite number in 0..1 and a program outside the list; a refused blob changes nothing.
#pragma once

#include "examples/effect/effectchain.h"
#include "orvanne/bstream.h"

#include <optional>

namespace Orvanne::Examples::Effect {

inline constexpr char processorStateTag[4] = {'E', 'F', 'X', 'P'};
inline constexpr char controllerStateTag[4] = {'E', 'F', 'X', 'C'};
inline constexpr int32 processorStateVersion = 1;
inline constexpr int32 controllerStateVersion = 1;

// Writes the saved parameters of values (the meter is not saved). False when the stream is null or
// a write falls short. [main-thread]
bool writeProcessorState(IBStream* stream, const ParameterValues& values);
// The saved parameters read into a copy of base (which supplies what is not saved); nothing on a
// refusal. [main-thread]
std::optional<ParameterValues> readProcessorState(IBStream* stream, const ParameterValues& base);

// [main-thread]
bool writeControllerState(IBStream* stream, int32 program);
std::optional<int32> readControllerState(IBStream* stream);

} // namespace Orvanne::Examples::Effect
