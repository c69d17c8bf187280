#include "platform/nsbutton.h"

#include "qtstrings.h"

#include "platform/nsapplication.h"

#include <QPointer>
#include <QPushButton>

namespace platform {

// Null once the window that took the button went.
struct NSButton::Handle {
    QPointer<QPushButton> button;
};

std::shared_ptr<NSButton> NSButton::buttonWithTitle(std::string title, const std::shared_ptr<NSResponder>& target,
                                                    SEL action) {
    NSApplication::shared(); // Qt's application comes before any widget
    auto button = std::shared_ptr<NSButton>(new NSButton);
    button->handle = std::make_unique<Handle>();
    auto* widget = new QPushButton(literalTitle(title));
    button->handle->button = widget;
    // Keys belong to the window's shortcuts and the editor, not to the button.
    widget->setFocusPolicy(Qt::NoFocus);
    button->buttonTarget = target;
    button->buttonAction = std::move(action);
    const std::weak_ptr<NSButton> weakButton = button;
    QObject::connect(widget, &QPushButton::clicked, widget, [weakButton] {
        if (const auto self = weakButton.lock()) self->performClick(self);
    });
    return button;
}

NSButton::~NSButton() {
    // A button no window took is ours to delete; a window's goes with the window.
    if (handle && handle->button && !handle->button->parent()) delete handle->button.data();
}

QPushButton* NSButton::qtButton() const { return handle ? handle->button.data() : nullptr; }

std::string NSButton::title() const {
    const auto* widget = qtButton();
    return widget ? fromLiteralTitle(widget->text()) : std::string();
}

void NSButton::setTitle(const std::string& title) {
    if (auto* widget = qtButton()) widget->setText(literalTitle(title));
}

void NSButton::performClick(const std::shared_ptr<NSObject>&) {
    NSApplication::shared()->sendAction(buttonAction, target(), shared_from_this());
}

} // namespace platform
