/*
 * Keeps the built-in sounds in plain units and converts a chosen one to the normalized values that
 * parameters use.
 */
#include "examples/instrument/programs.h"

#include "examples/programchange.h"

namespace Orvanne::Examples::Instrument {
namespace {

// Program 0 is also every parameter's default.
constexpr Program programs[programCount] = {
    {"Init", 5.0, 50.0, 50.0, -6.0},
    {"Soft Keys", 12.0, 120.0, 15.0, -4.0},
    {"Bright Lead", 2.0, 40.0, 90.0, -10.0},
    {"Slow Pad", 400.0, 800.0, 35.0, -6.0},
};

} // namespace

const Program* programAt(int32 index) {
    if (index < 0 || index >= programCount) return nullptr;
    return &programs[index];
}

// Replaces the four sound values and the program itself; other entries, such as Pitch Bend, keep
// what the caller put there. An index out of range returns false before anything is written.
bool applyProgram(int32 index, ParameterValues& values) {
    const Program* program = programAt(index);
    if (!program) return false;
    values[attackId] = normalizedFromPlain(attackId, program->attackMilliseconds);
    values[releaseId] = normalizedFromPlain(releaseId, program->releaseMilliseconds);
    values[brightnessId] = normalizedFromPlain(brightnessId, program->brightnessPercent);
    values[volumeId] = normalizedFromPlain(volumeId, program->volumeDecibels);
    values[programId] = normalizedFromProgram(index, programCount);
    return true;
}

} // namespace Orvanne::Examples::Instrument
