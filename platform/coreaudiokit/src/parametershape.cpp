/*
 * Sorts a parameter into check box, combo box or slider once, in `of`, and then converts between
 * parameter values and control positions from the stored range and position count alone. The
 * conversions run in double and narrow to float or int only at the end. A position count of 0
 * marks a slider whose range has no width, and the slider conversions test for it before they use
 * the span. The two text functions at the end are independent of the shape and read the parameter
 * directly.
 */
#include "parametershape.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace platform::genericview {
namespace {

bool isWhole(AUValue value) { return std::floor(value) == value; }

} // namespace

ParameterShape ParameterShape::of(const AUParameter& parameter) {
    ParameterShape shape;
    shape.min = parameter.minValue();
    shape.max = parameter.maxValue();
    shape.editable = (parameter.flags() & kAudioUnitParameterFlag_IsWritable) != 0;
    // The tree refuses ranges that are not finite or run backwards; the span is in double, as a
    // float range may span more than any int.
    const double span = static_cast<double>(shape.max) - static_cast<double>(shape.min);

    if (parameter.unit() == kAudioUnitParameterUnit_Boolean) {
        shape.kind = ControlKind::checkBox;
        shape.positions = 1;
        return shape;
    }
    if (!parameter.valueStrings().empty()) {
        // Strings past the range would stand for values the parameter cannot take.
        const double steps = std::floor(span) + 1.0;
        // The smallest limit wins: five strings on a range of 0 to 2.5 give floor(2.5) + 1 = 3
        // items, for 0, 1 and 2.
        const double items = std::min({static_cast<double>(parameter.valueStrings().size()), steps,
                                       static_cast<double>(maxComboItems)});
        shape.kind = ControlKind::comboBox;
        shape.positions = static_cast<int>(items);
        return shape;
    }
    shape.kind = ControlKind::slider;
    const bool wholeSteps = parameter.unit() == kAudioUnitParameterUnit_Indexed && isWhole(shape.min) &&
                            isWhole(shape.max) && span <= maxSliderPositions;
    // Equal min and max give 0 on either branch, so a positive count guarantees a span above zero.
    shape.positions = wholeSteps ? static_cast<int>(span) : (span > 0 ? maxSliderPositions : 0);
    return shape;
}

int ParameterShape::sliderPosition(AUValue value) const {
    // Has to come first: a zero span would divide by zero below, and clamp would let a NaN through
    // to lround.
    if (positions == 0 || std::isnan(value)) return 0;
    const double span = static_cast<double>(max) - static_cast<double>(min);
    const double fraction = std::clamp((static_cast<double>(value) - min) / span, 0.0, 1.0);
    return static_cast<int>(std::lround(fraction * positions));
}

AUValue ParameterShape::valueAtSliderPosition(int position) const {
    if (positions == 0 || position <= 0) return min;
    if (position >= positions) return max;
    const double span = static_cast<double>(max) - static_cast<double>(min);
    // With min -1, max 1 and 1000 positions, position 250 gives -1 + 2 * 250 / 1000 = -0.5.
    return static_cast<AUValue>(min + span * position / positions);
}

int ParameterShape::itemIndex(AUValue value) const {
    if (std::isnan(value)) return -1;
    const double step = std::round(static_cast<double>(value) - min);
    // The bounds are compared in double, so a huge value is turned away before the cast could
    // overflow int.
    return step >= 0 && step < positions ? static_cast<int>(step) : -1;
}

AUValue ParameterShape::valueOfItem(int index) const {
    // The inner max keeps clamp's upper bound from falling below its lower one when positions is
    // 0; an index of -1 gives min.
    return static_cast<AUValue>(static_cast<double>(min) + std::clamp(index, 0, std::max(positions - 1, 0)));
}

bool ParameterShape::isOn(AUValue value) const {
    // For 0 to 1, 0.5 is on; NaN compares false and so is off.
    return static_cast<double>(value) >= (static_cast<double>(min) + max) / 2.0;
}

std::string valueText(const AUParameter& parameter, AUValue value) {
    std::string text;
    try {
        text = parameter.stringFromValue(&value);
    } catch (...) {
        text.clear();
    }
    if (text.empty()) {
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        // to_chars writes no terminating null, so result.ptr marks the end of the text.
        text.assign(buffer, result.ptr);
    }
    if (!parameter.unitName().empty()) text += " " + parameter.unitName();
    return text;
}

std::string parameterName(const AUParameter& parameter) {
    if (!parameter.displayName().empty()) return parameter.displayName();
    if (!parameter.identifier().empty()) return parameter.identifier();
    return "Parameter " + std::to_string(parameter.address());
}

} // namespace platform::genericview
