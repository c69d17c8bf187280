// NSAlert: a modal message (a Qt message box) with a message, an informative text and buttons.
// runModal answers which button was pressed: NSAlertFirstButtonReturn for the first added, one
// more for each after it. All is [main-thread], with an NSApplication made.
#pragma once

#include "platform/nsopenpanel.h"

#include <functional>
#include <string>
#include <vector>

namespace platform {

inline constexpr NSModalResponse NSAlertFirstButtonReturn = 1000;
inline constexpr NSModalResponse NSAlertSecondButtonReturn = 1001;
inline constexpr NSModalResponse NSAlertThirdButtonReturn = 1002;

class NSAlert {
public:
    NSAlert() = default;

    const std::string& messageText() const { return message; }
    void setMessageText(std::string text) { message = std::move(text); }
    const std::string& informativeText() const { return informative; }
    void setInformativeText(std::string text) { informative = std::move(text); }
    // Buttons left to right in the order added; without any, runModal shows one titled "OK".
    void addButtonWithTitle(std::string title) { titles.push_back(std::move(title)); }
    const std::vector<std::string>& buttonTitles() const { return titles; }

    // Shows the alert and waits until a button is pressed.
    NSModalResponse runModal();

    // [test seam] Sees each alert that runs, in place of a person, and answers it. Empty (the
    // default): the real message box. Returns the one before.
    using TestObserver = std::function<NSModalResponse(const NSAlert& alert)>;
    static TestObserver setTestObserver(TestObserver observer);

private:
    std::string message;
    std::string informative;
    std::vector<std::string> titles;
};

} // namespace platform
