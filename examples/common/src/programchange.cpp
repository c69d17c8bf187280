#include "examples/programchange.h"

#include <cmath>

namespace Orvanne::Examples {

int32 programFromNormalized(Mox::ParamValue value, int32 programCount) {
    if (programCount <= 1 || !(value > 0.0)) return 0;
    if (value >= 1.0) return programCount - 1;
    // Nearest, not floor: p / n rounded to a float and scaled back lands just below or above p.
    const auto program = static_cast<int32>(std::floor(value * programCount + 0.5));
    return program < programCount ? program : programCount - 1;
}

Mox::ParamValue normalizedFromProgram(int32 program, int32 programCount) {
    if (programCount <= 0 || program <= 0) return 0.0;
    if (program >= programCount) program = programCount - 1;
    return static_cast<Mox::ParamValue>(program) / programCount;
}

} // namespace Orvanne::Examples
