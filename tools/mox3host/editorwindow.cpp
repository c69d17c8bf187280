/*
 * Opens an X connection with one window, sets its size on request and polls its events. If the
 * connection fails, the constructor leaves a text in error and display stays null. The destructor
 * and resize then do nothing, and closeRequested answers true, so that a loop waiting for it ends.
 */
#include "editorwindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace Orvanne::Mox {

EditorWindow::EditorWindow(const std::string& title, int width, int height) {
    // A server busy setting up other connections now and then resets a new one: try a few times.
    for (int attempt = 0; attempt < 5 && !display; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        display = XOpenDisplay(nullptr);
    }
    if (!display) {
        const char* name = std::getenv("DISPLAY");
        error = std::string("cannot open the X display ") + (name && *name ? name : "(DISPLAY is not set)");
        return;
    }
    // X answers a width or height of 0 with an error.
    width = std::max(width, 1);
    height = std::max(height, 1);
    const int screen = DefaultScreen(display);
    windowId = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, BlackPixel(display, screen),
                                   BlackPixel(display, screen));
    XStoreName(display, windowId, title.c_str());
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    deleteAtom = deleteWindow;
    // Asks the window manager to send a message when the user closes the window, which
    // closeRequested looks for, instead of cutting the connection.
    XSetWMProtocols(display, windowId, &deleteWindow, 1);
    fixSize(width, height);
    XSelectInput(display, windowId, StructureNotifyMask);
    XMapWindow(display, windowId);
    // Waits until the server has handled the requests, so that the window exists before its id is
    // used elsewhere.
    XSync(display, False);
}

EditorWindow::~EditorWindow() {
    if (!display) return;
    if (windowId) XDestroyWindow(display, windowId);
    XCloseDisplay(display);
}

void EditorWindow::fixSize(int width, int height) {
    // The editor decides the size (its grip); a window manager keeps the window at it.
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(display, windowId, hints);
    XFree(hints);
}

void EditorWindow::resize(int width, int height) {
    if (!display) return;
    width = std::max(width, 1);
    height = std::max(height, 1);
    // The limits change first: a window manager could otherwise hold the window to the old size.
    fixSize(width, height);
    XResizeWindow(display, windowId, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(display);
}

bool EditorWindow::closeRequested() {
    if (!display) return true;
    // XNextEvent blocks when no event is waiting, so it is called only while XPending reports
    // some.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ClientMessage && static_cast<unsigned long>(event.xclient.data.l[0]) == deleteAtom)
            closed = true;
        if (event.type == DestroyNotify && event.xdestroywindow.window == windowId) closed = true;
    }
    return closed;
}

} // namespace Orvanne::Mox
