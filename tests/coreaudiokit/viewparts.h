// Finding a generic view's parts as a test or an application sees them: the widgets named
// "control", "valueText" and "name", tagged with their parameter's address.
#pragma once

#include "platform/augenericview.h"

#include <QGroupBox>
#include <QLabel>
#include <QStringList>
#include <QVariant>

#include <type_traits>
#include <vector>

namespace genericviewtest {

inline QVariant addressOf(const QObject& widget) { return widget.property("auParameterAddress"); }

// The widget named name for address; null when there is none.
template <class Widget = QWidget>
Widget* part(const QWidget& view, const char* name, platform::AUParameterAddress address) {
    for (Widget* widget : view.findChildren<Widget*>(QString::fromLatin1(name)))
        if (addressOf(*widget) == QVariant::fromValue<qulonglong>(address)) return widget;
    return nullptr;
}

template <class Widget = QWidget>
Widget* control(const QWidget& view, platform::AUParameterAddress address) {
    return part<Widget>(view, "control", address);
}

inline QString valueText(const QWidget& view, platform::AUParameterAddress address) {
    const auto* label = part<QLabel>(view, "valueText", address);
    return label ? label->text() : QStringLiteral("<no value text>");
}

// The texts of every widget named name, in tree order.
template <class Widget>
QStringList texts(const QWidget& view, const char* name) {
    QStringList result;
    for (const Widget* widget : view.findChildren<Widget*>(QString::fromLatin1(name))) {
        if constexpr (std::is_same_v<Widget, QGroupBox>) result << widget->title();
        else result << widget->text();
    }
    return result;
}

inline qsizetype controlCount(const QWidget& view) { return view.findChildren<QWidget*>("control").size(); }

} // namespace genericviewtest
