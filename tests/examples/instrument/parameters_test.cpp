// Parameters, units and programs, on both halves.
#include "hostfakes.h"
#include "instrumentrig.h"

#include "examples/programchange.h"
#include "examples/instrument/controller.h"
#include "examples/instrument/parameters.h"
#include "examples/instrument/programs.h"
#include "orvanne/stringconvert.h"

#include <gtest/gtest.h>

using namespace instrumenttest;
using Examples::normalizedFromProgram;
using Examples::programFromNormalized;

namespace {

std::string text(const char16_t* units) { return Mox::StringConvert::convert(units); }

} // namespace

// Each case goes from typed text to normalized value to shown text, then reads the shown text
// back, so both conversions are checked against each other as well as against the table.
TEST(InstrumentParameters, TextsCarryTheValuesInTheirUnits) {
    auto controller = makeController();
    struct Case {
        ParameterId id;
        std::u16string typed;
        std::string shown;
    };
    // The typed texts cover units (0.5 s shows as 500 ms), letter case and outer spaces, and
    // numbers beyond the range, which land on its nearest end: 99999 ms gives 2000 and a release
    // of 1 gives 5.00. Programs are found by name in either case or by a number that counts from
    // 1, so 2 is Soft Keys, the program at index 1. A bend that rounds to zero shows no sign.
    const Case cases[] = {
        {Instrument::attackId, u"20 ms", "20.0"},       {Instrument::attackId, u"0.5 s", "500"},
        {Instrument::attackId, u"1.5", "1.50"},         {Instrument::attackId, u"99999", "2000"},
        {Instrument::releaseId, u" 50 MS ", "50.0"},    {Instrument::releaseId, u"1", "5.00"},
        {Instrument::brightnessId, u"75 %", "75"},      {Instrument::brightnessId, u"-3", "0"},
        {Instrument::volumeId, u"-6 dB", "-6.0"},       {Instrument::volumeId, u"+3", "3.0"},
        {Instrument::volumeId, u"100 db", "6.0"},       {Instrument::mpeId, u"off", "Off"},
        {Instrument::mpeId, u"1", "On"},                {Instrument::programId, u"bright lead", "Bright Lead"},
        {Instrument::programId, u"2", "Soft Keys"},   {Instrument::pitchBendId, u"+1.00 st", "+1.00 st"},
        {Instrument::pitchBendId, u"-0.5 ST", "-0.50 st"}, {Instrument::pitchBendId, u"0", "0.00 st"},
        {Instrument::pitchBendId, u"-0.001", "0.00 st"},   {Instrument::pitchBendId, u"7 st", "+2.00 st"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.typed.c_str()));
        ParamValue value = -1;
        ASSERT_EQ(resultOk, controller->stringToValue(c.id, c.typed.c_str(), value));
        String128 shown{};
        ASSERT_EQ(resultOk, controller->valueToString(c.id, value, shown));
        EXPECT_EQ(c.shown, text(shown));
        ParamValue again = -1;
        ASSERT_EQ(resultOk, controller->stringToValue(c.id, shown, again));
        // The tolerance leaves room for the rounding of the shown text. A bend of -0.001 st is
        // 0.49975 normalized but shows as 0.00 st, which reads back as 0.5, a difference of
        // 0.00025.
        EXPECT_NEAR(value, again, 1e-3) << "a shown text reads back as its value";
    }

    // Pitch Bend: the centre is no bend, the ends are two semitones each way.
    for (const auto& [typed, normalized] : {std::pair{u"0.00 st", 0.5}, std::pair{u"+1.00 st", 0.75},
                                            std::pair{u"-2.00 st", 0.0}, std::pair{u"+2.00 st", 1.0}}) {
        // The range is four semitones wide, so the normalized value is 0.5 + semitones / 4: +1.00
        // st gives 0.75. All four results are exact in binary, which is why they are compared
        // without a tolerance.
        ParamValue value = -1;
        ASSERT_EQ(resultOk, controller->stringToValue(Instrument::pitchBendId, typed, value));
        EXPECT_EQ(normalized, value) << text(typed);
    }
}

TEST(InstrumentParameters, TextsThatAreNoValueAreRefused) {
    auto controller = makeController();
    struct Case {
        ParameterId id;
        const char16_t* typed;
        ResultCode result;
    };
    // Two kinds of refusal are told apart. A known parameter with a text it cannot take answers
    // resultFalse: no number, a unit of another kind, a program number past the fourth or one with
    // a fraction. An unknown id such as 77, or a null text, answers resultInvalidArgument.
    const Case cases[] = {
        {Instrument::attackId, u"abc", resultFalse},   {Instrument::attackId, u"", resultFalse},
        {Instrument::attackId, u"20 kHz", resultFalse}, {Instrument::volumeId, u"nan", resultFalse},
        {Instrument::mpeId, u"maybe", resultFalse},     {Instrument::programId, u"5", resultFalse},
        {Instrument::programId, u"1.5", resultFalse},   {Instrument::programId, u"Organ", resultFalse},
        {Instrument::pitchBendId, u"1 dB", resultFalse}, {Instrument::pitchBendId, u"st", resultFalse},
        {77, u"1", resultInvalidArgument},              {Instrument::attackId, nullptr, resultInvalidArgument},
    };
    for (const Case& c : cases) {
        ParamValue value = 0.123;
        EXPECT_EQ(c.result, controller->stringToValue(c.id, c.typed, value));
        EXPECT_EQ(0.123, value) << "a refusal writes nothing";
    }
    // The other direction makes the same distinction for an unknown id and for a null destination.
    String128 shown{};
    EXPECT_EQ(resultInvalidArgument, controller->valueToString(77, 0.5, shown));
    EXPECT_EQ(resultInvalidArgument, controller->valueToString(Instrument::attackId, 0.5, nullptr));
}

TEST(InstrumentParameters, ParametersSitInUnitsAndProgramsBelongToTheSoundUnit) {
    auto controller = makeController();
    ASSERT_EQ(7, controller->countParameters());
    struct Expected {
        std::string title;
        std::string unitLabel;
        int32 unitId;
        int32 stepCount;
        int32 flags;
    };
    // A row's index is also its parameter id, which the loop below checks, so a new parameter in
    // the middle would shift the ids after it. stepCount is 0 for a continuous value and one less
    // than the number of choices for a list: 1 for MPE's off and on, 3 for the four programs. MPE
    // and Program are not automatable.
    const Expected expected[] = {
        {"Attack", "ms", 1, 0, ParameterInfo::flagAutomatable},
        {"Release", "ms", 1, 0, ParameterInfo::flagAutomatable},
        {"Brightness", "%", 1, 0, ParameterInfo::flagAutomatable},
        {"Volume", "dB", 2, 0, ParameterInfo::flagAutomatable},
        {"MPE", "", 2, 1, ParameterInfo::flagList},
        {"Program", "", 1, Instrument::programCount - 1, ParameterInfo::flagProgramChange | ParameterInfo::flagList},
        {"Pitch Bend", "", 0, 0, ParameterInfo::flagAutomatable},
    };
    for (int32 i = 0; i < 7; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(resultOk, controller->describeParameter(i, info));
        EXPECT_EQ(static_cast<ParameterId>(i), info.id);
        EXPECT_EQ(expected[i].title, text(info.title));
        EXPECT_EQ(expected[i].unitLabel, text(info.unitLabel));
        EXPECT_EQ(expected[i].unitId, info.unitId);
        EXPECT_EQ(expected[i].stepCount, info.stepCount);
        EXPECT_EQ(expected[i].flags, info.flags);
        // A new controller must hold the very defaults it describes, so this is an exact
        // comparison.
        EXPECT_EQ(info.defaultValue, controller->getNormalizedValue(info.id));
    }
    EXPECT_EQ(0.5, controller->getNormalizedValue(Instrument::pitchBendId)) << "a new instance does not bend";

    ASSERT_EQ(3, controller->countUnits());
    UnitInfo sound{};
    ASSERT_EQ(resultOk, controller->describeUnit(1, sound));
    EXPECT_EQ("Sound", text(sound.name));
    EXPECT_EQ(0, sound.parentId);
    ProgramListRecord list{};
    ASSERT_EQ(resultOk, controller->describeProgramList(0, list));
    // The unit and the list are tied together only by this id; the list is fetched by index 0, not
    // by its id.
    EXPECT_EQ(sound.programListId, list.id);
    EXPECT_EQ(Instrument::programCount, list.programCount);
    std::vector<std::string> names;
    for (int32 p = 0; p < list.programCount; ++p) {
        String128 name{};
        ASSERT_EQ(resultOk, controller->programName(list.id, p, name));
        names.push_back(text(name));
    }
    // The order matters as much as the names, since a program is chosen by its index; the
    // comparison also fixes the count at four.
    EXPECT_EQ((std::vector<std::string>{"Init", "Soft Keys", "Bright Lead", "Slow Pad"}), names);
    // The first and the last of the sixteen MIDI channels both lead to the Sound unit, the one
    // that owns the programs.
    for (int32 channel : {0, 15}) {
        int32 unit = -1;
        EXPECT_EQ(resultOk, controller->unitForChannel(mediaTypeEvent, directionInput, 0, channel, unit));
        EXPECT_EQ(1, unit);
    }
}

TEST(InstrumentParameters, DefaultsAreTheFirstProgram) {
    Instrument::ParameterValues program0 = Instrument::defaultValues();
    // An attack outside the normalized range shows that program 0 really writes it. The other
    // values start as defaults and must come out unchanged.
    program0[Instrument::attackId] = -1;
    ASSERT_EQ(true, Instrument::applyProgram(0, program0));
    EXPECT_EQ(Instrument::defaultValues(), program0);
}

TEST(InstrumentParameters, TheProcessorTakesAProgramBeforeTheValuesOfTheSameBlock) {
    InstrumentRig rig;
    const Instrument::Program& lead = *Instrument::programAt(2);
    // The bend goes in a block of its own, so it is already in force when the program arrives and
    // can be seen to survive it.
    rig.setParameter(Instrument::pitchBendId, 0.25);
    ASSERT_EQ(resultOk, rig.block(64));
    rig.setParameter(Instrument::programId, normalizedFromProgram(2, Instrument::programCount));
    // Volume shares both block and offset with the program. Were the program applied last, its own
    // volume would replace this 0.25.
    rig.setParameter(Instrument::volumeId, 0.25);
    ASSERT_EQ(resultOk, rig.block(64));
    auto& processor = rig.processor();
    EXPECT_EQ(2, programFromNormalized(processor.parameterValue(Instrument::programId), Instrument::programCount));
    EXPECT_NEAR(lead.attackMilliseconds, Instrument::attackMilliseconds(processor.parameterValue(Instrument::attackId)),
                1e-9);
    EXPECT_NEAR(lead.brightnessPercent / 100, processor.parameterValue(Instrument::brightnessId), 1e-12);
    EXPECT_EQ(0.25, processor.parameterValue(Instrument::volumeId)) << "the block's own value wins";
    EXPECT_EQ(0.25, processor.parameterValue(Instrument::pitchBendId)) << "a program never bends";

    // The program's values go back to the host as the processor's own changes.
    std::vector<ParameterId> reported;
    // The list holds the second block's changes alone, because output is emptied before each
    // block. It runs in ascending id order, and MPE and Pitch Bend are absent from it. Volume is
    // reported even though the block brought its own value.
    for (int32 i = 0; i < rig.outputChanges().getParameterCount(); ++i)
        reported.push_back(rig.outputChanges().getParameterData(i)->getParameterId());
    EXPECT_EQ((std::vector<ParameterId>{Instrument::attackId, Instrument::releaseId, Instrument::brightnessId,
                                        Instrument::volumeId, Instrument::programId}),
              reported);

    // The same program again changes nothing: a host echoing the value keeps later edits.
    rig.setParameter(Instrument::attackId, 0.9);
    // The edit needs a block before the repeated program. Sent together, the program would be
    // taken first and the edit would win anyway, so the check would pass even if the program were
    // applied again.
    rig.block(64);
    rig.setParameter(Instrument::programId, normalizedFromProgram(2, Instrument::programCount));
    rig.block(64);
    EXPECT_EQ(0.9, processor.parameterValue(Instrument::attackId));
    EXPECT_EQ(0, rig.outputChanges().getParameterCount());
}

TEST(InstrumentParameters, TheControllerTakesAProgramAndAsksTheHostToReadTheValuesAgain) {
    auto controller = makeController();
    RecordingHandler handler;
    controller->attachComponentHandler(&handler);
    ASSERT_EQ(resultOk, controller->setNormalizedValue(Instrument::pitchBendId, 1.0));
    // Starts at 1 because a new controller already holds program 0, and choosing the program
    // already held brings no restart request. The values sent are p / 4, so 0.25, 0.5 and 0.75.
    for (int32 p = 1; p < Instrument::programCount; ++p) {
        ASSERT_EQ(resultOk, controller->setNormalizedValue(Instrument::programId,
                                                           static_cast<float>(p) / Instrument::programCount));
        EXPECT_EQ(1.0, controller->getNormalizedValue(Instrument::pitchBendId)) << "a program never bends";
        // applyProgram fills in a set of defaults, giving the values that the controller must now
        // answer for the same program.
        Instrument::ParameterValues expected = Instrument::defaultValues();
        Instrument::applyProgram(p, expected);
        for (ParameterId id : {Instrument::attackId, Instrument::releaseId, Instrument::brightnessId,
                               Instrument::volumeId, Instrument::programId})
            EXPECT_EQ(expected[id], controller->getNormalizedValue(id));
    }
    // One request for each of the three programs, not one for each value a program changes; the
    // bend set before the loop adds none.
    EXPECT_EQ((std::vector<int32>{restartParameterValues, restartParameterValues, restartParameterValues}),
              handler.restarts);
    controller->setNormalizedValue(Instrument::programId, normalizedFromProgram(3, Instrument::programCount));
    EXPECT_EQ(3u, handler.restarts.size()) << "the program already chosen asks nothing";
    // handler is declared after controller and so destroyed before it; it is detached while it
    // still exists.
    controller->attachComponentHandler(nullptr);
}
