// ParameterRow: one parameter in the generic view: its name, its control (slider, check box or
// combo box, see parametershape.h) and the audio unit's text for its value.
//
// Edits set the parameter as a host does, with the panel's observer token as originator, so the
// panel is not told of its own edits: a slider's press and release mark the gesture (Touch and
// Release at the current value), each move is a Value event; a click on a check box or a choice
// in a combo box is a whole gesture of Touch, Value and Release. After each edit the row's owner
// is told (edited), so that every row of that address shows the new value.
//
// Showing a value never edits: the control's signals are blocked meanwhile. A slider the user
// holds is not moved under the pointer; its text still follows.
//
// The widgets carry the dynamic property "auParameterAddress" (the address) and are named for
// their part ("name", "control", "valueText"), for the application's tests and accessibility.
#pragma once

#include "parametershape.h"

#include "platform/auparameter.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QGridLayout;
class QLabel;
class QWidget;

namespace platform::genericview {

class ParameterRow {
public:
    using Edited = std::function<void(AUParameterAddress address)>;

    // Adds the row's three widgets to grid, at row line. [main-thread]
    ParameterRow(std::shared_ptr<AUParameter> parameter, AUParameterObserverToken token, QGridLayout& grid,
                 int line, Edited edited);
    ParameterRow(const ParameterRow&) = delete;
    ParameterRow& operator=(const ParameterRow&) = delete;

    // [main-thread]
    AUParameterAddress address() const { return parameter->address(); }
    // Shows the parameter's current value; with onlyIfChanged, nothing when it is the value shown
    // last (bit for bit, so that not-a-number counts as unchanged). [main-thread]
    void show(bool onlyIfChanged = false);

private:
    void makeSlider(QWidget* parent);
    void makeCheckBox(QWidget* parent);
    void makeComboBox(QWidget* parent);
    // Sets the parameter on the panel's behalf and tells the owner. [main-thread]
    void edit(AUValue value, AUParameterAutomationEventType type);
    // A click-style edit: Touch, Value, Release. [main-thread]
    void editAsGesture(AUValue value);

    const std::shared_ptr<AUParameter> parameter;
    const AUParameterObserverToken token;
    const ParameterShape shape;
    const Edited edited;
    QWidget* control = nullptr;   // owned by the grid's widget
    QLabel* valueLabel = nullptr; // owned by the grid's widget
    std::uint32_t shownBits = 0;
    bool shownOnce = false;
};

// Text as a label shows it: valid UTF-8 (malformed bytes replaced) cut to maxCharacters with an
// ellipsis, so a runaway string cannot stretch the panel. [main-thread]
QString shownText(const std::string& text, int maxCharacters = 48);

} // namespace platform::genericview
