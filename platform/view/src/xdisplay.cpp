/*
 * Opens one X connection per process on demand and keeps it in a heap object that outlives static
 * destruction. display() hooks the process-wide error handler right after opening, and once the
 * connection is published handleError adds its errors to ownErrors. ErrorTrap is built on that
 * counter: it notes the value when made and compares it after a round trip to the server.
 * geometryOf turns view frames into numbers X can hold, and flush sends requests and empties the
 * event queue.
 */
#include "xdisplay.h"

#include "platform/nslog.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>

namespace platform::x11 {
namespace {

constexpr double maximumPosition = std::numeric_limits<short>::max();
constexpr double minimumPosition = std::numeric_limits<short>::min();
constexpr double maximumSize = 32767;

// Read by the error handler on whatever thread Xlib reports an error; written once, on the main
// thread, before the connection is published.
std::atomic<Display*> ownDisplay{nullptr};
std::atomic<XErrorHandler> previousHandler{nullptr};
std::atomic<unsigned long> ownErrors{0};

int handleError(Display* display, XErrorEvent* event) {
    if (display == ownDisplay.load(std::memory_order_acquire)) {
        ownErrors.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    const XErrorHandler previous = previousHandler.load(std::memory_order_acquire);
    return previous ? previous(display, event) : 0;
}

struct Connection {
    Display* display = nullptr;
    // The DISPLAY that could not be opened last; not tried again while it stays the same.
    std::string failedName;
};

Connection& connection() {
    // Never destroyed: windows may still be torn down while the process exits.
    static auto* shared = new Connection;
    return *shared;
}

double clamped(double value, double low, double high) {
    // NaN passes through std::clamp, and casting it to int is undefined, so it is caught first:
    // low is -32768 for positions, giving 0, and 1 for sizes, giving 1.
    if (std::isnan(value)) return low > 0 ? low : 0;
    return std::clamp(std::trunc(value), low, high);
}

} // namespace

Display* display() {
    Connection& shared = connection();
    if (shared.display) return shared.display;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name || shared.failedName == name) return nullptr;

    static std::once_flag threads;
    std::call_once(threads, [] { XInitThreads(); });
    Display* opened = XOpenDisplay(name);
    if (!opened) {
        shared.failedName = name;
        NSLog("views: cannot open the X display %@; views have no native windows", std::string(name));
        return nullptr;
    }
    previousHandler.store(XSetErrorHandler(handleError), std::memory_order_release);
    ownDisplay.store(opened, std::memory_order_release);
    shared.display = opened;
    return opened;
}

void flush(Display* display) {
    if (!display) return;
    XFlush(display);
    // QueuedAlready counts events Xlib has already read and does no I/O, so XNextEvent finds one
    // waiting and does not block.
    while (XEventsQueued(display, QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

Geometry geometryOf(NSRect frame) {
    Geometry geometry;
    geometry.x = static_cast<int>(clamped(frame.origin.x, minimumPosition, maximumPosition));
    geometry.y = static_cast<int>(clamped(frame.origin.y, minimumPosition, maximumPosition));
    // A width of 0.7 truncates to 0 and is raised to 1, since X rejects windows of zero size;
    // 40000 becomes 32767.
    geometry.width = static_cast<unsigned int>(clamped(frame.size.width, 1, maximumSize));
    geometry.height = static_cast<unsigned int>(clamped(frame.size.height, 1, maximumSize));
    return geometry;
}

ErrorTrap::ErrorTrap(Display* display)
    : connection(display), errorsBefore(ownErrors.load(std::memory_order_relaxed)) {}

bool ErrorTrap::failed() {
    XSync(connection, False);
    return ownErrors.load(std::memory_order_relaxed) != errorsBefore;
}

} // namespace platform::x11
