// ParameterShape: which control the generic view gives a parameter and how the control's
// positions stand for values. Free of widgets, so the mapping is tested as a table.
//
//   unit Boolean                          check box: on is max, off is min
//   value strings (any other unit)        combo box: item i is min + i, one item per string that
//                                         falls in the range, at most maxComboItems
//   unit Indexed, whole min and max,      slider with one position per whole number
//   at most maxSliderPositions apart
//   anything else                         slider of maxSliderPositions steps from min to max
//
// A parameter without the writable flag (a meter) gets the same control, not editable.
#pragma once

#include "platform/auparameter.h"

#include <string>

namespace platform::genericview {

enum class ControlKind { slider, checkBox, comboBox };

struct ParameterShape {
    ControlKind kind = ControlKind::slider;
    // Slider: its last position (0 .. positions); combo box: its item count.
    int positions = 0;
    bool editable = false;
    AUValue min = 0;
    AUValue max = 0;

    static constexpr int maxSliderPositions = 1000;
    static constexpr int maxComboItems = 1024;

    // [any-thread]
    static ParameterShape of(const AUParameter& parameter);

    // Slider position of value: the nearest, clamped; not a number is position 0. [any-thread]
    int sliderPosition(AUValue value) const;
    // The value a slider position stands for; max exactly at the last position. [any-thread]
    AUValue valueAtSliderPosition(int position) const;
    // The combo item of value: the nearest whole step from min; -1 when outside the items or
    // not a number. [any-thread]
    int itemIndex(AUValue value) const;
    // [any-thread]
    AUValue valueOfItem(int index) const;
    // Whether a check box shows value as on: at or above the middle of the range. [any-thread]
    bool isOn(AUValue value) const;
    // [any-thread]
    AUValue valueForOn(bool on) const { return on ? max : min; }
};

// The text shown beside a parameter's control: the audio unit's text for value (stringFromValue),
// else the shortest decimal text of value, followed by the parameter's unit name. A string
// callback that throws counts as giving no text. Allocates. [main-thread]
std::string valueText(const AUParameter& parameter, AUValue value);

// The name shown for a parameter: its display name, else its identifier, else "Parameter
// <address>". [any-thread]
std::string parameterName(const AUParameter& parameter);

} // namespace platform::genericview
