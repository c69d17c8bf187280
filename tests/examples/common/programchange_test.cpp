/*
 * Checks that a program number survives the trip through a normalized value and back. A host sends
 * program / count as a 32-bit float, and the conversion must still find the same program although
 * that float may lie slightly below the exact fraction.
 */
#include "examples/programchange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Orvanne;
using Orvanne::Examples::normalizedFromProgram;
using Orvanne::Examples::programFromNormalized;

// The wrapper sends program / count computed in 32-bit floats; each must come back exactly.
TEST(ProgramChange, everyProgramOfEveryCountUpTo128ComesBack) {
    int32 failures = 0;
    for (int32 count = 1; count <= 128; ++count) {
        for (int32 program = 0; program < count; ++program) {
            const float sent = static_cast<float>(program) / static_cast<float>(count);
            const int32 back = programFromNormalized(sent, count);
            if (back != program) {
                ADD_FAILURE() << program << " of " << count << " came back as " << back;
                // Stops after the sixth failure, so that a broken conversion does not print
                // thousands of lines.
                if (++failures > 5) return;
            }
            EXPECT_EQ(program, programFromNormalized(normalizedFromProgram(program, count), count));
        }
    }
}

// The plain floor this replaces gets 7 of 10 wrong; the table above would catch the regression.
TEST(ProgramChange, floorOfTheFloatValueIsTheKnownFault) {
    // The float nearest to 0.7 is about 0.69999999, so ten times it is just under 7 and floor
    // gives 6.
    const float sent = 7.0f / 10.0f;
    EXPECT_EQ(6, static_cast<int32>(std::floor(static_cast<double>(sent) * 10)));
    EXPECT_EQ(7, programFromNormalized(sent, 10));
}

TEST(ProgramChange, outOfRangeValuesAndCountsAreClamped) {
    struct Case {
        double value;
        int32 count;
        int32 program;
    };
    // Program count - 1 is the upper limit: with 8 programs 1.0 gives 7, not 8. NaN and counts of
    // zero or less give program 0.
    const Case cases[] = {
        {-0.5, 8, 0}, {0.0, 8, 0}, {1.0, 8, 7}, {7.0, 8, 7}, {0.999, 8, 7},
        {std::numeric_limits<double>::quiet_NaN(), 8, 0}, {0.5, 0, 0}, {0.5, -3, 0}, {0.9, 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.program, programFromNormalized(c.value, c.count)) << c.value << " of " << c.count;
    EXPECT_EQ(0.0, normalizedFromProgram(3, 0));
    EXPECT_EQ(0.0, normalizedFromProgram(-1, 4));
    // Program 9 of 4 is clamped to the last one, 3, and 3 / 4 is 0.75.
    EXPECT_EQ(0.75, normalizedFromProgram(9, 4));
}
