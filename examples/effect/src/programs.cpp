/*
 * Keeps the built-in programs in one constant table and maps a normalised value to a program
 * index.
 */
#include "examples/effect/programs.h"

#include "examples/programchange.h"

namespace Orvanne::Examples::Effect {

const std::array<Program, programCount>& programTable() {
    // Saved states store a row's position, so reordering rows changes what they select.
    static const std::array<Program, programCount> table{{
        {"Default", 0.0, 100.0, 20000.0},
        {"Warm", 1.5, 100.0, 3000.0},
        {"Dark", 3.0, 80.0, 800.0},
        {"Quiet", -12.0, 100.0, 20000.0},
    }};
    return table;
}

int32 programFor(Mox::ParamValue normalized) { return programFromNormalized(normalized, programCount); }

} // namespace Orvanne::Examples::Effect
