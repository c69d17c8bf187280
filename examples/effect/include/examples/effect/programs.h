// The factory programs: a few settings of gain, mix and cutoff that the program-change parameter
// selects. Programs leave bypass and lookahead alone, so choosing one never changes the latency.
#pragma once

#include "orvanne/mox/moxtypes.h"

#include <array>

namespace Orvanne::Examples::Effect {

struct Program {
    const char* name;
    double gainDB;
    double mixPercent;
    double cutoffHz;
};

inline constexpr int32 programCount = 4;
// The identifier of the one program list, owned by the root unit.
inline constexpr int32 programListId = 1;

const std::array<Program, programCount>& programTable();

// The program a normalised program-change value selects (as every host sends it: program ÷ count).
int32 programFor(Mox::ParamValue normalized);

} // namespace Orvanne::Examples::Effect
