// XErrorTrap: the editor's X error handler.
//
// Xlib has one error handler per process, and the host usually relies on its own (one that
// swallows everything, or Xlib's default that ends the process). The trap is installed once, on
// the first watch, and stays: it counts the errors of the connections it watches and passes
// every other error on to the handler that was installed before it. The module that holds it is
// never unloaded, so the handler stays valid for the life of the process.
#pragma once

typedef struct _XDisplay Display;

namespace Orvanne::Examples::Effect {

class XErrorTrap {
public:
    // [main-thread] Counts the errors on display from now on.
    static void watch(Display* display);
    // [main-thread] Stops counting them (before the display is closed).
    static void forget(Display* display);
    // [any-thread] Errors seen on a watched display so far; 0 for one that is not watched.
    static unsigned long errors(Display* display);
};

} // namespace Orvanne::Examples::Effect
