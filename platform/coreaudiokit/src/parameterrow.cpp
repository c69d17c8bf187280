/*
 * Ties one parameter to a name label, a control and a value label. User input reaches the
 * parameter through edit() or editAsGesture(), which then call the owner back; the owner calls
 * show() on the rows of that address, this one included. show() reads the parameter and moves the
 * control with its signals blocked, so the round trip ends there.
 */
#include "parameterrow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <bit>

namespace platform::genericview {
namespace {

constexpr const char* addressProperty = "auParameterAddress";

void tagWith(QWidget& widget, const char* name, AUParameterAddress address) {
    widget.setObjectName(QString::fromLatin1(name));
    widget.setProperty(addressProperty, QVariant::fromValue<qulonglong>(address));
}

} // namespace

QString shownText(const std::string& text, int maxCharacters) {
    QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // The ellipsis counts towards the limit: with 48, a text of 60 becomes 47 characters plus the
    // ellipsis, and one of exactly 48 stays whole.
    if (shown.size() > maxCharacters) shown = shown.left(maxCharacters - 1) + QChar(0x2026);
    return shown;
}

ParameterRow::ParameterRow(std::shared_ptr<AUParameter> shownParameter, AUParameterObserverToken panelToken,
                           QGridLayout& grid, int line, Edited whenEdited)
    : parameter(std::move(shownParameter)),
      token(panelToken),
      shape(ParameterShape::of(*parameter)),
      edited(std::move(whenEdited)) {
    QWidget* parent = grid.parentWidget();
    const QString name = shownText(parameterName(*parameter));

    auto* nameLabel = new QLabel(name, parent);
    tagWith(*nameLabel, "name", address());
    // Each make function sets control, which the lines below use.
    switch (shape.kind) {
    case ControlKind::slider: makeSlider(parent); break;
    case ControlKind::checkBox: makeCheckBox(parent); break;
    case ControlKind::comboBox: makeComboBox(parent); break;
    }
    tagWith(*control, "control", address());
    control->setAccessibleName(name);
    control->setEnabled(shape.editable);
    nameLabel->setBuddy(control);

    valueLabel = new QLabel(parent);
    tagWith(*valueLabel, "valueText", address());
    // Room for a usual value and unit, so the controls do not jump as texts change length.
    valueLabel->setMinimumWidth(QFontMetrics(valueLabel->font()).horizontalAdvance(QStringLiteral("-000.00 dB__")));
    valueLabel->setTextFormat(Qt::PlainText);

    grid.addWidget(nameLabel, line, 0);
    grid.addWidget(control, line, 1);
    grid.addWidget(valueLabel, line, 2);
    show();
}

void ParameterRow::makeSlider(QWidget* parent) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, shape.positions);
    // The floor of 1 keeps the arrow keys working on a short range: 50 positions give 50 / 100 =
    // 0, raised to 1, while 1000 give 10.
    slider->setSingleStep(std::max(1, shape.positions / 100));
    slider->setPageStep(std::max(1, shape.positions / 10));
    // Touch repeats the current value, so pressing alone changes nothing. The handlers capture the
    // row, so the slider must not outlive it.
    QObject::connect(slider, &QSlider::sliderPressed, slider,
                     [this] { edit(parameter->value(), AUParameterAutomationEventTypeTouch); });
    // valueChanged also fires when code moves the slider, which is why show() blocks signals.
    QObject::connect(slider, &QSlider::valueChanged, slider, [this](int position) {
        edit(shape.valueAtSliderPosition(position), AUParameterAutomationEventTypeValue);
    });
    QObject::connect(slider, &QSlider::sliderReleased, slider,
                     [this] { edit(parameter->value(), AUParameterAutomationEventTypeRelease); });
    control = slider;
}

void ParameterRow::makeCheckBox(QWidget* parent) {
    auto* checkBox = new QCheckBox(parent);
    // clicked comes from the user only, never from setChecked.
    QObject::connect(checkBox, &QCheckBox::clicked, checkBox,
                     [this](bool on) { editAsGesture(shape.valueForOn(on)); });
    control = checkBox;
}

void ParameterRow::makeComboBox(QWidget* parent) {
    auto* comboBox = new QComboBox(parent);
    const auto& strings = parameter->valueStrings();
    // For a combo box positions is the number of items, and it must not exceed the number of
    // strings.
    for (int item = 0; item < shape.positions; ++item)
        comboBox->addItem(shownText(strings[static_cast<std::size_t>(item)]));
    // activated comes from the user only, never from setCurrentIndex.
    QObject::connect(comboBox, &QComboBox::activated, comboBox,
                     [this](int item) { editAsGesture(shape.valueOfItem(item)); });
    control = comboBox;
}

void ParameterRow::show(bool onlyIfChanged) {
    const AUValue value = parameter->value();
    const auto bits = std::bit_cast<std::uint32_t>(value);
    // shownBits starts at 0, also the pattern of 0.0, so shownOnce tells a shown 0.0 from nothing
    // shown yet. -0.0 has other bits and counts as a change.
    if (onlyIfChanged && shownOnce && bits == shownBits) return;
    shownBits = bits;
    shownOnce = true;

    // Otherwise moving the slider would run its valueChanged handler, which would write the value,
    // rounded to a slider position, back to the parameter as an edit.
    const QSignalBlocker blocker(control);
    switch (shape.kind) {
    case ControlKind::slider: {
        auto* slider = static_cast<QSlider*>(control);
        // The Release edit leads back here once the slider is up, and the handle then settles on
        // the parameter's value.
        if (!slider->isSliderDown()) slider->setValue(shape.sliderPosition(value));
        break;
    }
    case ControlKind::checkBox: static_cast<QCheckBox*>(control)->setChecked(shape.isOn(value)); break;
    case ControlKind::comboBox: static_cast<QComboBox*>(control)->setCurrentIndex(shape.itemIndex(value)); break;
    }
    valueLabel->setText(shownText(valueText(*parameter, value)));
}

void ParameterRow::edit(AUValue value, AUParameterAutomationEventType type) {
    // Set before the owner is told, because the owner's refresh reads the value back from the
    // parameter.
    parameter->setValue(value, token, 0, type);
    if (edited) edited(address());
}

void ParameterRow::editAsGesture(AUValue value) {
    // Touch carries the old value and Release repeats the new one, so only the Value event changes
    // the parameter. The owner is told once, after all three.
    parameter->setValue(parameter->value(), token, 0, AUParameterAutomationEventTypeTouch);
    parameter->setValue(value, token, 0, AUParameterAutomationEventTypeValue);
    parameter->setValue(value, token, 0, AUParameterAutomationEventTypeRelease);
    if (edited) edited(address());
}

} // namespace platform::genericview
