// The parameter table as a host reads it, and the texts of values in both directions.
#include "effecttestsupport.h"

#include "examples/effect/programs.h"
#include "orvanne/stringconvert.h"

#include <gtest/gtest.h>

#include <string>

using namespace effecttest;

namespace {

// The check does not end the test: a refused conversion is reported with its id and the text,
// zeroed beforehand, is still returned.
std::string textOf(IEditController& controller, ParameterId id, ParamValue value) {
    String128 text{};
    EXPECT_EQ(resultOk, controller.valueToString(id, value, text)) << id;
    return Orvanne::Mox::StringConvert::convert(text);
}

// Hands back the result code unchecked, because some tests expect success and others a refusal.
// The wide string is a local variable so that its characters outlive the call.
ResultCode parse(IEditController& controller, ParameterId id, const std::string& text, ParamValue& value) {
    const std::u16string wide = Orvanne::Mox::StringConvert::convert(text);
    return controller.stringToValue(id, wide.c_str(), value);
}

// describeParameter goes by index, not by id, so the table is searched. An unknown id fails the
// test but still returns a zeroed record, so the caller's comparisons go on.
ParameterInfo described(IEditController& controller, ParameterId id) {
    ParameterInfo info{};
    for (int32 i = 0; i < controller.countParameters(); ++i) {
        controller.describeParameter(i, info);
        if (info.id == id) return info;
    }
    ADD_FAILURE() << "no parameter " << id;
    return ParameterInfo{};
}

} // namespace

TEST(EffectParameters, flagsTellHostsWhatEachParameterIs) {
    auto controller = makeController();
    using F = ParameterInfo::Flags;
    // A step count of 0 is a continuous parameter, 1 a switch, and programCount - 1 a list: four
    // programs have three steps between them.
    struct Case {
        ParameterId id;
        int32 flags;
        int32 stepCount;
        int32 unitId;
    };
    const Case cases[] = {
        {bypassId, F::flagAutomatable | F::flagBypass, 1, rootUnitId},
        {gainId, F::flagAutomatable, 0, outputUnitId},
        {mixId, F::flagAutomatable, 0, outputUnitId},
        {cutoffId, F::flagAutomatable, 0, toneUnitId},
        {lookaheadId, 0, 0, rootUnitId},                 // changes the latency: not automatable
        {outputLevelId, F::flagReadOnly, 0, outputUnitId}, // the processor's meter
        {programId, F::flagProgramChange | F::flagList, programCount - 1, rootUnitId},
    };
    // With the counts equal, a parameter added to the effect without a row here fails the test.
    EXPECT_EQ(static_cast<int32>(std::size(cases)), controller->countParameters());
    for (const Case& c : cases) {
        const ParameterInfo info = described(*controller, c.id);
        // Compares the whole flag word, so an extra flag fails as much as a missing one.
        EXPECT_EQ(c.flags, info.flags) << c.id;
        EXPECT_EQ(c.stepCount, info.stepCount) << c.id;
        EXPECT_EQ(c.unitId, info.unitId) << c.id;
        // The controller is new, so each parameter must still stand at its declared default.
        EXPECT_EQ(info.defaultValue, controller->getNormalizedValue(c.id)) << c.id;
    }
    EXPECT_EQ("Gain", Orvanne::Mox::StringConvert::convert(described(*controller, gainId).title));
    EXPECT_EQ("dB", Orvanne::Mox::StringConvert::convert(described(*controller, gainId).unitLabel));
}

// The program list belongs to the unit that holds the program-change parameter, as a host resolves
// it: the first program list, the unit naming it, the program-change parameter of that unit.
TEST(EffectParameters, programListIsOwnedByTheUnitOfTheProgramChangeParameter) {
    auto controller = makeController();
    ProgramListRecord list{};
    ASSERT_EQ(resultOk, controller->describeProgramList(0, list));
    EXPECT_EQ(programCount, list.programCount);
    // Stays at -100 if no unit names the list, and then the comparison with the parameter's unit
    // fails.
    int32 owner = -100;
    for (int32 i = 0; i < controller->countUnits(); ++i) {
        UnitInfo unit{};
        ASSERT_EQ(resultOk, controller->describeUnit(i, unit));
        if (unit.programListId == list.id) {
            owner = unit.id;
            break;
        }
    }
    EXPECT_EQ(described(*controller, programId).unitId, owner);
    const char* names[] = {"Default", "Warm", "Dark", "Quiet"};
    for (int32 p = 0; p < programCount; ++p) {
        String128 name{};
        EXPECT_EQ(resultOk, controller->programName(list.id, p, name));
        EXPECT_EQ(names[p], Orvanne::Mox::StringConvert::convert(name));
    }
    String128 name{};
    // One past the last program; next come an unknown list id, a null buffer and a second list,
    // each refused as an invalid argument.
    EXPECT_EQ(resultInvalidArgument, controller->programName(list.id, programCount, name));
    EXPECT_EQ(resultInvalidArgument, controller->programName(list.id + 1, 0, name));
    EXPECT_EQ(resultInvalidArgument, controller->programName(list.id, 0, nullptr));
    EXPECT_EQ(resultInvalidArgument, controller->describeProgramList(1, list));
}

// Each displayed text reads back to the same text, and the other forms people type read too.
TEST(EffectParameters, valuesAndTextsRoundTrip) {
    auto controller = makeController();
    struct Case {
        ParameterId id;
        ParamValue value;
        std::string text;
    };
    // The gain rows at 0 and 1 fix its range, -60 to 12 dB. The four programs share 0 to 1 in
    // equal quarters: 0.5 starts the third, Dark, and 0.75 the fourth, Quiet. Rounding 0.75 * 3 to
    // the nearest step would give 2, Dark, instead.
    const Case cases[] = {
        {bypassId, 0.0, "Off"},
        {bypassId, 1.0, "On"},
        {gainId, gainNormalized(-6.0), "-6.0 dB"},
        {gainId, gainNormalized(0.0), "0.0 dB"},
        {gainId, 1.0, "12.0 dB"},
        {gainId, 0.0, "-60.0 dB"},
        {mixId, 0.5, "50 %"},
        {mixId, 1.0, "100 %"},
        {cutoffId, cutoffNormalized(880.0), "880 Hz"},
        {cutoffId, cutoffNormalized(1200.0), "1.20 kHz"},
        {cutoffId, 1.0, "20.00 kHz"},
        {cutoffId, 0.0, "20 Hz"},
        {lookaheadId, lookaheadNormalized(5.0), "5.0 ms"},
        {outputLevelId, toNormalized(outputLevelIndex, -12.0), "-12.0 dB"},
        {programId, 0.5, "Dark"},
        {programId, 0.75f, "Quiet"}, // as a host sends it, in 32-bit floats
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, textOf(*controller, c.id, c.value)) << c.id;
        // Normalized values run from 0 to 1, so -1 marks one that was never written.
        ParamValue read = -1;
        ASSERT_EQ(resultOk, parse(*controller, c.id, c.text, read)) << c.text;
        // Texts are compared, not values: a text is rounded to the digits shown, so the value read
        // back may differ slightly from the one it came from.
        EXPECT_EQ(c.text, textOf(*controller, c.id, read)) << c.text;
    }
    struct Typed {
        ParameterId id;
        std::string typed;
        std::string shown;
    };
    // The unit may be left out, case and surrounding spaces do not matter, and a number beyond the
    // range is limited to it: 40 dB becomes 12.0 dB.
    const Typed typed[] = {
        {gainId, "-6", "-6.0 dB"},    {gainId, " +3 DB ", "3.0 dB"},     {gainId, "40 dB", "12.0 dB"},
        {mixId, "25%", "25 %"},       {cutoffId, "1.2k", "1.20 kHz"},    {cutoffId, "1200 hz", "1.20 kHz"},
        {cutoffId, "880", "880 Hz"},  {lookaheadId, "2.5ms", "2.5 ms"},  {bypassId, " on", "On"},
        {programId, "quiet", "Quiet"},
    };
    for (const Typed& t : typed) {
        ParamValue read = -1;
        ASSERT_EQ(resultOk, parse(*controller, t.id, t.typed, read)) << t.typed;
        EXPECT_EQ(t.shown, textOf(*controller, t.id, read)) << t.typed;
    }
}

TEST(EffectParameters, unreadableTextIsRefusedAndLeavesTheValue) {
    auto controller = makeController();
    // Among these are a number with another parameter's unit, infinity and NaN, which number
    // parsers often accept, and a program given by number instead of by name.
    const std::pair<ParameterId, std::string> cases[] = {
        {gainId, "loud"}, {gainId, "6 Hz"}, {gainId, ""},       {gainId, "inf dB"}, {mixId, "half"},
        {cutoffId, "1 dB"}, {lookaheadId, "nan"}, {bypassId, "maybe"}, {programId, "Nope"}, {programId, "2"},
    };
    for (const auto& [id, text] : cases) {
        // Has an exact binary form and serves as a marker: if a refused text writes anything to
        // the output, the equality check shows it.
        ParamValue value = 0.125;
        EXPECT_EQ(resultFalse, parse(*controller, id, text, value)) << text;
        EXPECT_EQ(0.125, value) << text;
    }
    ParamValue value = 0.125;
    String128 text{};
    // An unknown id or a null pointer is an invalid argument, whereas text that cannot be read
    // gives resultFalse.
    EXPECT_EQ(resultInvalidArgument, controller->valueToString(999, 0.5, text));
    EXPECT_EQ(resultInvalidArgument, controller->valueToString(gainId, 0.5, nullptr));
    EXPECT_EQ(resultInvalidArgument, controller->stringToValue(gainId, nullptr, value));
    EXPECT_EQ(resultInvalidArgument, parse(*controller, 999, "1", value));
    // 0xD800 is the first half of a surrogate pair and needs a second half after it. Here a digit
    // follows, so this is not valid UTF-16, and the 1 must not be read as a gain.
    const char16_t loneSurrogate[] = {0xD800, u'1', 0};
    EXPECT_EQ(resultFalse, controller->stringToValue(gainId, loneSurrogate, value));
    // Covers the calls above that were given this variable: none of them may have written to it.
    EXPECT_EQ(0.125, value);
}
