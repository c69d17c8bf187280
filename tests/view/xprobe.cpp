/*
 * Reads the window tree of an X server over a connection of its own, so tests see what the server
 * holds. Questions about windows start from walk(), which collects what can be reached from the
 * root and relies on its caller to hold the server grab. Changes by other clients arrive at their
 * own pace, so becomes() and vanishes() repeat their question through eventually(). The connection
 * may be null after construction, and the methods that talk to the server need it open.
 */
#include "xprobe.h"

#include <chrono>
#include <thread>
#include <vector>

namespace viewtest {

XProbe::XProbe() : display(XOpenDisplay(nullptr)) {}

XProbe::~XProbe() {
    if (display) XCloseDisplay(display);
}

Window XProbe::root() const { return DefaultRootWindow(display); }

std::set<Window> XProbe::allWindows() const {
    // A server grab keeps the tree still while it is walked, so that no window vanishes between a
    // parent's answer and the question about it (an error would end the test program).
    XGrabServer(display);
    std::set<Window> found = walk();
    XUngrabServer(display);
    // Requests are buffered, so without this the server could stay grabbed and hold up all other
    // clients.
    XSync(display, False);
    return found;
}

std::optional<WindowState> XProbe::state(Window window) const {
    std::optional<WindowState> state;
    XGrabServer(display);
    // Asking the server about a window that is gone raises an X error, which by default ends the
    // program. The window is therefore looked up in the tree first, under the same grab.
    if (walk().count(window) > 0) {
        state.emplace();
        Window rootReturn = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        XWindowAttributes attributes;
        if (XQueryTree(display, window, &rootReturn, &state->parent, &children, &count) &&
            XGetWindowAttributes(display, window, &attributes)) {
            state->x = attributes.x;
            state->y = attributes.y;
            state->width = attributes.width;
            state->height = attributes.height;
            state->mapState = attributes.map_state;
        } else {
            // A half-filled state is thrown away, so callers get either all the fields or nothing.
            state.reset();
        }
        if (children) XFree(children);
    }
    XUngrabServer(display);
    XSync(display, False);
    return state;
}

// Goes through the tree with a list of windows still to visit instead of recursion, and includes
// the root itself.
std::set<Window> XProbe::walk() const {
    std::set<Window> found;
    std::vector<Window> pending{root()};
    while (!pending.empty()) {
        const Window window = pending.back();
        pending.pop_back();
        found.insert(window);
        Window rootReturn = 0;
        Window parentReturn = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &rootReturn, &parentReturn, &children, &count)) continue;
        // For a window without children the count is 0 and nothing is added.
        pending.insert(pending.end(), children, children + count);
        if (children) XFree(children);
    }
    return found;
}

Window XProbe::createWindow(Window parent, int x, int y, int width, int height) {
    const Window window = XCreateSimpleWindow(display, parent, x, y, static_cast<unsigned>(width),
                                              static_cast<unsigned>(height), 0, 0, 0);
    XMapWindow(display, window);
    // Waits until the server has handled the requests, so the window exists for other clients when
    // its id is returned.
    XSync(display, False);
    return window;
}

void XProbe::destroyWindow(Window window) {
    XDestroyWindow(display, window);
    XSync(display, False);
}

// Checks at least once, then about every 2 ms, and gives up after two seconds.
bool XProbe::eventually(const std::function<bool()>& check) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

testing::AssertionResult XProbe::becomes(Window window, const WindowState& expected) const {
    if (eventually([&] { return state(window) == expected; })) return testing::AssertionSuccess();
    // The state is read again for the message, so it can be newer than the one last compared.
    return testing::AssertionFailure() << "window " << window << " is " << testing::PrintToString(state(window))
                                       << ", not " << testing::PrintToString(expected);
}

testing::AssertionResult XProbe::vanishes(Window window) const {
    if (eventually([&] { return !exists(window); })) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "window " << window << " is still there: "
                                       << testing::PrintToString(state(window));
}

void PrintTo(const WindowState& state, std::ostream* out) {
    // Indexed by the X map states, where IsUnmapped is 0, IsUnviewable 1 and IsViewable 2. Other
    // values print as a question mark.
    static const char* const mapStates[] = {"unmapped", "unviewable", "viewable"};
    *out << "{parent " << state.parent << ", " << state.x << ", " << state.y << ", " << state.width << " x "
         << state.height << ", " << (state.mapState >= 0 && state.mapState <= 2 ? mapStates[state.mapState] : "?")
         << "}";
}

} // namespace viewtest
