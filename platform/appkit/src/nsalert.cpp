#include "platform/nsalert.h"

#include "qtstrings.h"

#include "platform/nsapplication.h"

#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace platform {
namespace {

NSAlert::TestObserver& testObserver() {
    static NSAlert::TestObserver observer;
    return observer;
}

} // namespace

NSAlert::TestObserver NSAlert::setTestObserver(TestObserver observer) {
    return std::exchange(testObserver(), std::move(observer));
}

NSModalResponse NSAlert::runModal() {
    if (const auto& observer = testObserver()) return observer(*this);

    NSApplication::shared();
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(toQString(message));
    box.setInformativeText(toQString(informative));
    const std::vector<std::string> shown = titles.empty() ? std::vector<std::string>{"OK"} : titles;
    std::vector<QAbstractButton*> buttons;
    for (std::size_t i = 0; i < shown.size(); ++i)
        buttons.push_back(box.addButton(literalTitle(shown[i]), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return NSAlertFirstButtonReturn + static_cast<NSModalResponse>(i);
    // Closed with Escape or the window's close button: the first (only) button's answer... unless
    // there are more, then the last one, which is the cancelling one by convention.
    return NSAlertFirstButtonReturn + static_cast<NSModalResponse>(buttons.size() - 1);
}

} // namespace platform
