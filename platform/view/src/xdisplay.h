// The platform's own X11 connection, shared by every view of the process, and what views need
// around it: geometry limits, flushing, and trapping errors of single requests.
//
// Xlib's error handler is process-wide and Xlib's default one ends the process. The platform's
// handler, installed when the connection opens, swallows errors on this connection (a host may
// destroy the window a view lives in before the view goes) and passes errors of any other
// connection to the handler that was installed before it (a host's toolkit, an editor's).
#pragma once

#include "platform/cggeometry.h"

#include <X11/Xlib.h>

namespace platform::x11 {

// [main-thread] The connection, opened on the first call (XInitThreads comes first, as editors
// use Xlib on threads of their own). Null when DISPLAY is unset or cannot be opened: views then
// have no native windows. A failed DISPLAY is not tried again until DISPLAY names another one.
Display* display();

// [main-thread] Sends what is queued and drops events that arrived meanwhile: views select no
// events, so nothing else would ever read them.
void flush(Display* display);

// A window's place and size as X takes them: truncated toward zero, positions within X's 16-bit
// coordinates, sizes from 1 to 32767 (NaN gives 0 and 1).
struct Geometry {
    int x = 0;
    int y = 0;
    unsigned int width = 1;
    unsigned int height = 1;
};
Geometry geometryOf(NSRect frame);

// Tells whether requests made while it lives failed. [main-thread]
//     ErrorTrap trap(display);
//     XReparentWindow(display, window, parent, 0, 0);
//     if (trap.failed()) ...
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    // Waits until the server has answered everything sent so far (XSync); true when an error on
    // the platform's connection arrived since the trap was made.
    bool failed();

private:
    Display* connection;
    unsigned long errorsBefore;
};

} // namespace platform::x11
