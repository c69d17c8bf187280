// EditorWindow: mox3-host's own top-level X11 window, in which it embeds an audio unit's editor
// view the way any host does (NSView::embedInNativeWindow with this window's id). Its size follows
// the editor's; the user closes it through the window manager. On its own X connection, used on
// the main thread only.
#pragma once

#include "platform/nsview.h"

#include <string>

typedef struct _XDisplay Display;

namespace Orvanne::Mox {

class EditorWindow {
public:
    // Opens a connection and maps a window of that content size titled title; ok() tells whether
    // that worked, why() otherwise. [main-thread]
    EditorWindow(const std::string& title, int width, int height);
    // Destroys the window: take the editor down before. [main-thread]
    ~EditorWindow();
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    bool ok() const { return error.empty(); }
    const std::string& why() const { return error; }
    platform::NativeWindow window() const { return windowId; }

    // Gives the window a new content size; the user cannot resize it, the editor can. [main-thread]
    void resize(int width, int height);
    // Handles the events that are waiting without blocking; true once the user has closed the
    // window. [main-thread]
    bool closeRequested();

private:
    void fixSize(int width, int height);

    Display* display = nullptr;
    platform::NativeWindow windowId = 0;
    unsigned long deleteAtom = 0;
    bool closed = false;
    std::string error;
};

} // namespace Orvanne::Mox
