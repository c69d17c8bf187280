// HostWindow: the host's side of an embedded editor in tests, on the test's own X connection: a
// top-level window to embed into, the X state of what the editor put there, synthetic mouse
// input (XTest), and bounded waits for the editor's thread to catch up.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace editortest {

// An X window id (Xlib's Window, without Xlib's macros in every file that includes this).
using Window = unsigned long;

struct WindowSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

class HostWindow {
public:
    // Opens a connection and maps a top-level window of that size at the screen's origin; ok()
    // tells whether it all worked (why() otherwise).
    explicit HostWindow(WindowSize size);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    bool ok() const { return error.empty(); }
    const std::string& why() const { return error; }
    Display* display() const { return connection; }
    Window window() const { return parent; }
    // The window id as a platform view handle.
    void* handle() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)); }

    // The children of a window, as the server has them.
    std::vector<Window> children(Window of) const;
    // The size of a window as the server has it ({0, 0} for no window).
    WindowSize sizeOf(Window window) const;
    bool viewable(Window window) const;
    void resize(WindowSize size);

    // Mouse input through XTest, at window coordinates of window.
    void moveTo(Window window, int x, int y);
    void button(unsigned button, bool down);
    // Press at from, move in steps to to, release.
    void drag(Window window, int fromX, int fromY, int toX, int toY);
    void click(Window window, int x, int y, unsigned button);

private:
    Display* connection = nullptr;
    Window parent = 0;
    std::string error;
};

// True as soon as condition holds; false when it still does not after limit (polled every few
// milliseconds).
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

// Open file descriptors and threads of this process.
int openFileCount();
int threadCount();

} // namespace editortest
