// The factory programs: a few ready sounds, selected through the Program parameter.
#pragma once

#include "examples/instrument/parameters.h"

namespace Orvanne::Examples::Instrument {

struct Program {
    const char* name;
    double attackMilliseconds;
    double releaseMilliseconds;
    double brightnessPercent;
    double volumeDecibels;
};

inline constexpr int32 programCount = 4;

// The program at index; null outside 0 .. programCount - 1. [any-thread]
const Program* programAt(int32 index);

// Sets the sound parameters of values to the program's and Program to the program itself; an
// index outside the list changes nothing and answers false. [any-thread]
bool applyProgram(int32 index, ParameterValues& values);

} // namespace Orvanne::Examples::Instrument
