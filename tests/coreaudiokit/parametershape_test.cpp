// Which control a parameter gets and how its positions stand for values, as tables; the text
// beside it, with a misbehaving text callback.
#include "parametershape.h"
#include "treeunit.h"

#include "platform/auparametertree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace platform;
using namespace platform::genericview;
using namespace genericviewtest;

namespace {

constexpr AUValue nan = std::numeric_limits<AUValue>::quiet_NaN();

// What positions counts depends on the kind: a slider's highest position, a combo box's number of
// items, and 1 for a check box. So -2 to 5 gives 7 on a slider, for eight values, while 0 to 2
// with three strings gives 3 items.
TEST(ParameterShape, choosesTheControlFromUnitStringsAndRange) {
    const std::vector<std::string> three{"a", "b", "c"};
    struct Case {
        const char* trace;
        AUValue min, max;
        AudioUnitParameterUnit unit;
        AudioUnitParameterOptions flags;
        std::vector<std::string> strings;
        ControlKind kind;
        int positions;
        bool editable;
    };
    // Boolean wins over strings, and strings win over the range, even with a custom unit. The list
    // is cut to the shorter of strings and whole values, so 0 to 1 with three strings has 2 items.
    // An indexed slider takes whole steps only if its bounds are whole and the steps few enough;
    // otherwise it has 1000 positions. The huge range is 6e38 wide, more than a float can hold.
    const Case cases[] = {
        {"continuous", 0, 1, kAudioUnitParameterUnit_CustomUnit, readWrite, {}, ControlKind::slider, 1000, true},
        {"boolean", 0, 1, kAudioUnitParameterUnit_Boolean, readWrite, {}, ControlKind::checkBox, 1, true},
        {"boolean with strings", 0, 1, kAudioUnitParameterUnit_Boolean, readWrite, {"Off", "On"},
         ControlKind::checkBox, 1, true},
        {"indexed with strings", 0, 2, kAudioUnitParameterUnit_Indexed, readWrite, three, ControlKind::comboBox, 3,
         true},
        {"strings beyond the range", 0, 1, kAudioUnitParameterUnit_Indexed, readWrite, three, ControlKind::comboBox,
         2, true},
        {"range beyond the strings", 0, 9, kAudioUnitParameterUnit_Indexed, readWrite, three, ControlKind::comboBox,
         3, true},
        {"strings on a single value", 5, 5, kAudioUnitParameterUnit_CustomUnit, readWrite, three,
         ControlKind::comboBox, 1, true},
        {"indexed without strings", -2, 5, kAudioUnitParameterUnit_Indexed, readWrite, {}, ControlKind::slider, 7,
         true},
        {"indexed, fractional bounds", 0.5f, 3, kAudioUnitParameterUnit_Indexed, readWrite, {}, ControlKind::slider,
         1000, true},
        {"indexed, too many steps", 0, 5000, kAudioUnitParameterUnit_Indexed, readWrite, {}, ControlKind::slider,
         1000, true},
        {"a single value", 3, 3, kAudioUnitParameterUnit_CustomUnit, readWrite, {}, ControlKind::slider, 0, true},
        {"a huge range", -3e38f, 3e38f, kAudioUnitParameterUnit_CustomUnit, readWrite, {}, ControlKind::slider,
         1000, true},
        {"meter", -60, 0, kAudioUnitParameterUnit_CustomUnit, kAudioUnitParameterFlag_IsReadable, {},
         ControlKind::slider, 1000, false},
        {"no flags at all", 0, 1, kAudioUnitParameterUnit_Boolean, 0, {}, ControlKind::checkBox, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        const auto p = parameter("p", 1, c.min, c.max, c.unit, "", c.flags, c.strings);
        ASSERT_NE(nullptr, p);
        const auto shape = ParameterShape::of(*p);
        EXPECT_EQ(c.kind, shape.kind);
        EXPECT_EQ(c.positions, shape.positions);
        EXPECT_EQ(c.editable, shape.editable);
    }
}

// The range holds 1000001 whole values and there are 5000 strings, so neither cuts the list below
// 5000; the limit does the rest.
TEST(ParameterShape, comboBoxesListAtMostTheirLimit) {
    const std::vector<std::string> many(5000, "x");
    const auto p = parameter("p", 1, 0, 1e6f, kAudioUnitParameterUnit_Indexed, "", readWrite, many);
    EXPECT_EQ(ParameterShape::maxComboItems, ParameterShape::of(*p).positions);
}

TEST(ParameterShape, sliderPositionsMapOntoTheRangeAndBack) {
    const auto shape = ParameterShape::of(*parameter("p", 1, 20, 20000));
    struct Case {
        AUValue value;
        int position;
    };
    // A position is (value - 20) / 19980 * 1000, rounded: 40 gives 1.001 and so 1, 50 gives 1.5015
    // and so 2, where cutting off would give 1. Values outside the range stop at the ends, and NaN
    // goes to 0.
    const Case cases[] = {{20, 0},     {20000, 1000}, {10010, 500},  {-5, 0},          {1e30f, 1000},
                          {nan, 0},    {40, 1},       {50, 2},       {-std::numeric_limits<AUValue>::infinity(), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.position, shape.sliderPosition(c.value));
    }
    EXPECT_EQ(20.0f, shape.valueAtSliderPosition(0));
    EXPECT_EQ(20000.0f, shape.valueAtSliderPosition(1000));
    EXPECT_EQ(10010.0f, shape.valueAtSliderPosition(500));
    EXPECT_EQ(20.0f, shape.valueAtSliderPosition(-3));
    EXPECT_EQ(20000.0f, shape.valueAtSliderPosition(5000));
    // Every position must survive the trip to a float and back, or a slider set from the value it
    // had just written would move.
    for (int position = 0; position <= shape.positions; ++position)
        ASSERT_EQ(position, shape.sliderPosition(shape.valueAtSliderPosition(position))) << position;

    // Whole steps come out exact: position 0 is -2 and position 7 is 5.
    const auto whole = ParameterShape::of(*parameter("p", 1, -2, 5, kAudioUnitParameterUnit_Indexed));
    for (int position = 0; position <= whole.positions; ++position)
        EXPECT_EQ(static_cast<AUValue>(position - 2), whole.valueAtSliderPosition(position));

    // The range and the position count are both 0 here, so a mapping that divided by either would
    // give no usable number.
    const auto single = ParameterShape::of(*parameter("p", 1, 3, 3));
    EXPECT_EQ(0, single.sliderPosition(3));
    EXPECT_EQ(3.0f, single.valueAtSliderPosition(0));
}

TEST(ParameterShape, itemsAndCheckBoxesMapOntoWholeStepsAndTheMiddle) {
    const auto combo = ParameterShape::of(
        *parameter("p", 1, 1, 3, kAudioUnitParameterUnit_Indexed, "", readWrite, {"a", "b", "c"}));
    struct ItemCase {
        AUValue value;
        int item;
    };
    // The item is the value less the minimum, rounded: 2.4 gives 1.4 and item 1, 2.6 gives 1.6 and
    // item 2. Unlike a slider, a combo box does not stop at its ends: 0 and 4 match no item and
    // give -1, which QComboBox takes as no selection.
    for (const ItemCase& c : {ItemCase{1, 0}, {2, 1}, {3, 2}, {2.4f, 1}, {2.6f, 2}, {0, -1}, {4, -1}, {nan, -1}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.item, combo.itemIndex(c.value));
    }
    EXPECT_EQ(1.0f, combo.valueOfItem(0));
    EXPECT_EQ(3.0f, combo.valueOfItem(2));

    // The switch point is halfway between the bounds and itself counts as on; NaN is off.
    const auto box = ParameterShape::of(*parameter("p", 1, 0, 1, kAudioUnitParameterUnit_Boolean));
    EXPECT_FALSE(box.isOn(0));
    EXPECT_FALSE(box.isOn(0.49f));
    EXPECT_TRUE(box.isOn(0.5f));
    EXPECT_TRUE(box.isOn(1));
    EXPECT_FALSE(box.isOn(nan));
    EXPECT_EQ(1.0f, box.valueForOn(true));
    EXPECT_EQ(0.0f, box.valueForOn(false));
}

TEST(ParameterText, isTheAudioUnitsTextWithTheUnitElseTheNumber) {
    auto withText = parameter("p", 1, 0, 10, kAudioUnitParameterUnit_CustomUnit, "Hz");
    auto plain = parameter("q", 2, 0, 10);
    auto silent = parameter("r", 3, 0, 10);
    auto throwing = parameter("s", 4, 0, 10);
    const auto tree = AUParameterTree::createTreeWithChildren({withText, plain, silent, throwing});
    // Plays several audio units by address: 3 answers with nothing, 4 throws, the others give a
    // text of their own. An empty answer and an exception must both lead to the plain number.
    tree->setImplementorStringFromValueCallback([](AUParameter& p, const AUValue* value) -> std::string {
        if (p.address() == 3) return "";
        if (p.address() == 4) throw std::runtime_error("broken plug-in");
        return "v" + std::to_string(static_cast<int>(*value));
    });
    // The parameter still holds its minimum 0, so the 7 shows that the text is made for the value
    // passed in, not the one stored.
    EXPECT_EQ("v7 Hz", valueText(*withText, 7));
    EXPECT_EQ("v2", valueText(*plain, 2));
    EXPECT_EQ("2.5", valueText(*silent, 2.5f));
    EXPECT_EQ("2.5", valueText(*throwing, 2.5f));
    EXPECT_EQ("nan", valueText(*silent, nan));

    // Outside a tree there is no callback: the number.
    EXPECT_EQ("0.25", valueText(*parameter("t", 5, 0, 1), 0.25f));
}

// The helper builds the identifier from "id" and the address, so a blank name gives "id7". It
// cannot leave the identifier empty, hence the direct call for address 42.
TEST(ParameterText, namesFallBackToIdentifierThenAddress) {
    EXPECT_EQ("Gain", parameterName(*parameter("Gain", 7, 0, 1)));
    EXPECT_EQ("id7", parameterName(*parameter("", 7, 0, 1)));
    const auto anonymous =
        AUParameterTree::createParameterWithIdentifier("", "", 42, 0, 1, kAudioUnitParameterUnit_CustomUnit, "",
                                                       readWrite, {}, {});
    EXPECT_EQ("Parameter 42", parameterName(*anonymous));
}

} // namespace
