// XProbe: the tests' own connection to the X server, to check windows through X itself rather
// than through the views' bookkeeping, and to play other clients (a host's window, an editor's).
//
// The platform's connection sends its requests when a view changes; the server may still be
// working through them when the probe asks, so checks wait a moment for the state they expect.
#pragma once

// Before Xlib, whose macros (None, Bool, Status) would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <functional>
#include <optional>
#include <ostream>
#include <set>

namespace viewtest {

struct WindowState {
    Window parent = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int mapState = IsUnmapped;
    bool operator==(const WindowState&) const = default;
};

class XProbe {
public:
    // Opens a connection to DISPLAY; isOpen() tells whether that worked.
    XProbe();
    ~XProbe();
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;

    bool isOpen() const { return display != nullptr; }
    Window root() const;

    // Every window on the server (a walk of the tree from the root).
    std::set<Window> allWindows() const;
    bool exists(Window window) const { return allWindows().count(window) > 0; }
    // Parent, geometry and map state; nothing when there is no such window.
    std::optional<WindowState> state(Window window) const;

    // A mapped window of this connection inside parent (a host's window, or an editor's).
    Window createWindow(Window parent, int x, int y, int width, int height);
    void destroyWindow(Window window);

    // Asks until check() holds or about two seconds have passed; answers check().
    static bool eventually(const std::function<bool()>& check);
    // Whether window comes to be in state expected / comes to be gone, saying what it is instead.
    testing::AssertionResult becomes(Window window, const WindowState& expected) const;
    testing::AssertionResult vanishes(Window window) const;

private:
    // Every window below the root; the caller holds a server grab.
    std::set<Window> walk() const;

    Display* display = nullptr;
};

void PrintTo(const WindowState& state, std::ostream* out);

} // namespace viewtest
