#include "platform/nsbutton.h"

#include "qtstrings.h"

#include "platform/nsapplication.h"

#include <QPushButton>

namespace platform {

std::shared_ptr<NSButton> NSButton::buttonWithTitle(std::string title, const std::shared_ptr<NSResponder>& target,
                                                    SEL action) {
    NSApplication::shared(); // Qt's application comes before any widget
    auto button = std::shared_ptr<NSButton>(new NSButton);
    button->button = new QPushButton(literalTitle(title));
    // Keys belong to the window's shortcuts and the editor, not to the button.
    button->button->setFocusPolicy(Qt::NoFocus);
    button->buttonTarget = target;
    button->buttonAction = std::move(action);
    const std::weak_ptr<NSButton> weakButton = button;
    QObject::connect(button->button, &QPushButton::clicked, button->button, [weakButton] {
        if (const auto self = weakButton.lock()) self->performClick(self);
    });
    // A window that goes first takes its buttons along: forget them then.
    QObject::connect(button->button, &QObject::destroyed, [weakButton] {
        if (const auto self = weakButton.lock()) self->button = nullptr;
    });
    return button;
}

NSButton::~NSButton() {
    // A button no window took is ours to delete; a window's goes with the window.
    if (button && !button->parent()) delete button;
    else if (button) QObject::disconnect(button, &QObject::destroyed, nullptr, nullptr);
}

std::string NSButton::title() const { return button ? fromLiteralTitle(button->text()) : std::string(); }

void NSButton::setTitle(const std::string& title) {
    if (button) button->setText(literalTitle(title));
}

void NSButton::performClick(const std::shared_ptr<NSObject>&) {
    NSApplication::shared()->sendAction(buttonAction, target(), shared_from_this());
}

} // namespace platform
