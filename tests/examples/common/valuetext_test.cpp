/*
 * Checks the two directions between a number and its text: parsing typed input with an optional
 * unit, and printing through a printf-style pattern.
 */
#include "examples/valuetext.h"

#include <gtest/gtest.h>

#include <optional>

using Orvanne::Examples::formatValue;
using Orvanne::Examples::numberWithUnit;

// What a person types into a value field, against the units of a frequency parameter.
TEST(ValueText, numbersWithOrWithoutAKnownUnitAreReadAndAnythingElseRefused) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"880", 880.0},       {"  880 Hz ", 880.0},  {"1.2k", 1200.0},   {"1.2 KHZ", 1200.0}, {"+5hz", 5.0},
        {"-3e2", -300.0},     {"\t7\n", 7.0},        {"", std::nullopt}, {"Hz", std::nullopt},
        {"12 dB", std::nullopt}, {"1.2.3", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
        {"1e999", std::nullopt}, {"5 Hz Hz", std::nullopt},
    };
    // Units match without regard to case and scale the number: "1.2 KHZ" is 1.2 times 1000, so
    // 1200. A number too large for a double, such as 1e999, gives no value.
    for (const Case& c : cases)
        EXPECT_EQ(c.value, numberWithUnit(c.text, {{"Hz", 1.0}, {"kHz", 1000.0}, {"k", 1000.0}})) << '"' << c.text << '"';
}

TEST(ValueText, formatsOneNumberWithItsPattern) {
    EXPECT_EQ("-6.0 dB", formatValue("%.1f dB", -6.0));
    EXPECT_EQ("50 %", formatValue("%.0f %%", 50.0));
}
