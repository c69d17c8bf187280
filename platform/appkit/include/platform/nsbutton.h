// NSButton: a push button (a Qt push button) that sends its action to its target when clicked.
// A window shows it once added (NSWindow::addButton). All is [main-thread], with an
// NSApplication made.
#pragma once

#include "platform/nsobject.h"
#include "platform/nsresponder.h"

#include <memory>
#include <string>

class QPushButton;

namespace platform {

class NSButton : public NSObject, public std::enable_shared_from_this<NSButton> {
public:
    // A button titled title that sends action to target (null: along the responder chain).
    static std::shared_ptr<NSButton> buttonWithTitle(std::string title, const std::shared_ptr<NSResponder>& target,
                                                     SEL action);
    ~NSButton() override;

    std::string title() const;
    void setTitle(const std::string& title);
    // Held weakly.
    std::shared_ptr<NSResponder> target() const { return buttonTarget.lock(); }
    void setTarget(const std::shared_ptr<NSResponder>& target) { buttonTarget = target; }
    const SEL& action() const { return buttonAction; }
    void setAction(SEL action) { buttonAction = std::move(action); }
    // Sends the action as a click does.
    void performClick(const std::shared_ptr<NSObject>& sender);

    // [test seam] The Qt button, for QTest's mouse clicks; null once the window that showed it went.
    QPushButton* qtButton() const;

private:
    NSButton() = default;

    struct Handle; // the Qt button: ours until a window takes it, then the window's
    std::unique_ptr<Handle> handle;
    std::weak_ptr<NSResponder> buttonTarget;
    SEL buttonAction;
};

} // namespace platform
