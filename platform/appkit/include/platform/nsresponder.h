// Actions and the responder chain: a menu item or button sends its action (a selector, named as the
// platform names it, "togglePlay:") to its target, or, with no target, to the first object along
// the responder chain that performs it: the key window's content view controller, that window's
// delegate, then the application's delegate (NSApplication::sendAction).
//
//     class ViewController : public NSViewController, public NSResponder {
//         bool tryToPerform(const SEL& action, const std::shared_ptr<NSObject>& sender) override {
//             if (action == "togglePlay:") { togglePlay(sender); return true; }
//             return false;
//         }
//     };
#pragma once

#include "platform/nsobject.h"

#include <memory>
#include <string>

namespace platform {

// A selector: the action's name with its colons.
using SEL = std::string;

class NSResponder {
public:
    virtual ~NSResponder() = default;
    // [main-thread] Performs action for sender when this object implements it and answers true;
    // false (the base) when it does not, so the chain goes on.
    virtual bool tryToPerform(const SEL& action, const std::shared_ptr<NSObject>& sender);
};

} // namespace platform
