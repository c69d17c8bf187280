// EditorWindow: the effect editor's X11 child window and the thread that runs it.
//
//   1. open [main-thread]: an own connection to the X server, the parent's visual, depth and
//      colormap, a child window of the parent at the editor's size, mapped; StructureNotify
//      selected on the parent (on this connection only, so the host's own selection stays); the
//      wake-up pipe; the event thread started. A failure undoes every step and answers an error.
//   2. event thread: drains XPending, draws when something changed, then polls the connection and
//      the pipe. Expose and ConfigureNotify of the window redraw (and lay out again); the parent's
//      ConfigureNotify resizes the window to follow it; the mouse goes to EditorGestures; the pipe
//      brings changed values, the host's new size and the stop.
//   3. destructor [main-thread]: stops and joins the thread (which ends an open gesture first),
//      destroys the window, closes the connection and the pipe.
// Between 1 and 3 only the event thread uses the connection. The window never takes the input
// focus: an editor holding it would swallow the host's shortcuts.
#pragma once

#include "examples/effect/editor/editorgestures.h"
#include "examples/effect/editor/editorlayout.h"
#include "examples/effect/editor/sharedparameters.h"
#include "orvanne/resultcode.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;
typedef struct _cairo_surface cairo_surface_t;

namespace Orvanne::Examples::Effect {

class EditorWindow final : private SharedParameters::Listener {
public:
    // The owner's side of the window.
    class Delegate {
    public:
        // [editor-thread] The user dragged the grip to this size. Never blocks.
        virtual void requestSize(EditorSize size) = 0;

    protected:
        ~Delegate() = default;
    };

    // [main-thread] A window under parent (an X window id) showing parameters, or an error: no X
    // display, a parent that is not a window able to hold one, no pipe. Nothing is left behind
    // on an error.
    static ResultCode open(unsigned long parent, EditorSize size, std::shared_ptr<SharedParameters> parameters,
                           Delegate& delegate, std::unique_ptr<EditorWindow>& window);
    // [main-thread]
    ~EditorWindow();
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    // [main-thread] The host's new size (clamped to the editor's limits); the event thread resizes
    // the window. Never waits for it.
    void resize(EditorSize size);
    // [any-thread] The size the window has, or is about to take.
    EditorSize size() const;

    // Test seam [any-thread]: the value texts of the last frame drawn, per position in
    // editorControls ("" before the first frame).
    std::string shownText(std::size_t control) const;

private:
    EditorWindow(Display* display, unsigned long parent, unsigned long window, cairo_surface_t* surface,
                 EditorSize size, std::shared_ptr<SharedParameters> parameters, Delegate& delegate,
                 int wakeRead, int wakeWrite);

    // SharedParameters::Listener [any-thread]
    void parametersChanged() override;
    void wake();

    // ---- event thread
    void run();
    void handle(const XEvent& event);
    void takeRequests();
    void draw();
    void dropCanvas();

    // Fixed while the window exists.
    Display* const display;
    const unsigned long parent;
    const unsigned long window;
    cairo_surface_t* const surface;
    const std::shared_ptr<SharedParameters> parameters;
    Delegate& delegate;
    const int wakeRead;
    const int wakeWrite;

    // Between the main thread and the event thread.
    std::atomic<bool> stopping{false};
    std::atomic<std::uint64_t> currentSize;
    mutable std::mutex mutex; // guards requestedSize and shownTexts
    std::optional<EditorSize> requestedSize;
    std::array<std::string, editorControls.size()> shownTexts;

    // The event thread's own.
    EditorLayout layout;
    // The size last asked of the server for the window, which its ConfigureNotify may not have
    // confirmed yet: requests are compared with it, not with the layout, or a confirmation of an
    // older size would let a newer request through unasked and leave the window at the older one.
    EditorSize askedSize;
    cairo_surface_t* canvas = nullptr; // the frame drawn before it is shown, at the layout's size
    EditorGestures gestures;
    bool dirty = true;
    bool windowGone = false; // the parent was destroyed under the editor (a host misbehaving)

    std::thread thread;
};

} // namespace Orvanne::Examples::Effect
