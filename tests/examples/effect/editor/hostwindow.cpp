/*
 * Plays the host for an embedded editor over a private X connection, and gives tests ways to look
 * at windows and to feed them input. The constructor connects, checks for XTest and maps the
 * parent window; if a step fails it records a reason in error. Queries read the server's current
 * state, while resizing and input end in XSync, so the server has handled the request on return,
 * though the client owning the window may not have reacted yet. That gap is what eventually()
 * bridges by polling. The counting functions at the end read /proc, so they need Linux.
 */
#include "hostwindow.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <filesystem>
#include <thread>

namespace editortest {

HostWindow::HostWindow(WindowSize size) {
    // Retried as the editor does: a busy server now and then resets a connection being set up.
    for (int attempt = 0; attempt < 5 && !connection; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        connection = XOpenDisplay(nullptr);
    }
    if (!connection) {
        error = "cannot open the X display";
        return;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(connection, &eventBase, &errorBase, &major, &minor)) {
        error = "the X server has no XTest";
        return;
    }
    parent = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, static_cast<unsigned>(size.width),
                                 static_cast<unsigned>(size.height), 0, 0, 0);
    XMapWindow(connection, parent);
    XSync(connection, False);
    // XSync only proves that the server handled the map request; a window manager may still delay
    // the mapping, hence the polling.
    if (!eventually([&] { return viewable(parent); })) error = "the host window was not mapped";
}

// A failed constructor can leave a connection without a window, so each is checked separately. The
// window goes first because destroying it needs the open connection.
HostWindow::~HostWindow() {
    if (!connection) return;
    if (parent) XDestroyWindow(connection, parent);
    XCloseDisplay(connection);
}

std::vector<Window> HostWindow::children(Window of) const {
    Window root = 0, parentOf = 0;
    Window* list = nullptr;
    unsigned count = 0;
    std::vector<Window> result;
    if (!XQueryTree(connection, of, &root, &parentOf, &list, &count)) return result;
    result.assign(list, list + count);
    if (list) XFree(list);
    return result;
}

WindowSize HostWindow::sizeOf(Window window) const {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(connection, window, &attributes)) return {};
    return {attributes.width, attributes.height};
}

bool HostWindow::viewable(Window window) const {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(connection, window, &attributes) && attributes.map_state == IsViewable;
}

void HostWindow::resize(WindowSize size) {
    XResizeWindow(connection, parent, static_cast<unsigned>(size.width), static_cast<unsigned>(size.height));
    XSync(connection, False);
}

void HostWindow::moveTo(Window window, int x, int y) {
    int rootX = 0, rootY = 0;
    Window child = 0;
    // XTest places the pointer in root coordinates, so the window's own coordinates are translated
    // first.
    XTranslateCoordinates(connection, window, DefaultRootWindow(connection), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(connection, -1, rootX, rootY, CurrentTime);
    XSync(connection, False);
}

void HostWindow::button(unsigned button, bool down) {
    XTestFakeButtonEvent(connection, button, down ? True : False, CurrentTime);
    XSync(connection, False);
}

void HostWindow::drag(Window window, int fromX, int fromY, int toX, int toY) {
    constexpr int steps = 8;
    moveTo(window, fromX, fromY);
    button(1, true);
    // Multiplying before dividing keeps the integer steps even: 100 pixels across gives 12, 25, 37
    // and so on, and step 8 lands exactly on the target.
    for (int i = 1; i <= steps; ++i)
        moveTo(window, fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
    button(1, false);
}

void HostWindow::click(Window window, int x, int y, unsigned which) {
    moveTo(window, x, y);
    button(which, true);
    button(which, false);
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so it runs at least once and gets another try
    // after each sleep, even one that overruns the limit.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

namespace {

// For /proc/self/fd the count includes the descriptor the iterator itself holds open, an offset
// that cancels when two counts are compared.
int entriesIn(const char* folder) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

} // namespace

int openFileCount() { return entriesIn("/proc/self/fd"); }

int threadCount() { return entriesIn("/proc/self/task"); }

} // namespace editortest
