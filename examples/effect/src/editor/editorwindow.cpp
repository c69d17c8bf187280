/*
 * Puts the editor into a host's X window as a child window, served by a thread and a display
 * connection of its own. open acquires the resources step by step, the constructor starts the
 * thread and the destructor stops it before freeing them. Other threads never draw: they leave a
 * size under the mutex or just write a byte to a pipe, which wakes run. The event thread handles X
 * events, passes pointer input to the gestures, redraws when dirty is set and publishes the shown
 * texts under the same mutex.
 */
#include "examples/effect/editor/editorwindow.h"

#include "examples/effect/editor/editorpainter.h"
#include "examples/effect/editor/xerrortrap.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace Orvanne::Examples::Effect {
namespace {

constexpr long windowEvents = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                              Button1MotionMask;

std::uint64_t packed(EditorSize size) {
    // Both numbers share one atomic, so a reader never pairs an old width with a new height; 2 by
    // 3 becomes 0x0000000200000003. The inner cast of the height keeps a negative value from
    // spreading its sign over the width.
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(size.width)) << 32) |
           static_cast<std::uint32_t>(size.height);
}

EditorSize unpacked(std::uint64_t bits) {
    return {static_cast<int32>(bits >> 32), static_cast<int32>(bits & 0xFFFFFFFFu)};
}

// A busy X server now and then resets a connection during its setup (seen with Xvfb on a loaded
// machine, about one in twenty when connections come quickly after each other): a few more tries
// tell that apart from a server that is not there.
Display* openDisplay() {
    constexpr int attempts = 5;
    for (int i = 0; i < attempts; ++i) {
        if (Display* display = XOpenDisplay(nullptr)) return display;
        if (i + 1 < attempts) ::usleep(2000);
    }
    return nullptr;
}

// Undoes the steps of open that succeeded so far, in reverse.
struct OpenSteps {
    Display* display = nullptr;
    Window window = None;
    cairo_surface_t* surface = nullptr;
    int pipe[2] = {-1, -1};

    // The surface goes before the window it draws on, and the connection last. XSync brings in
    // errors from the destroy request while the trap still watches this display.
    ~OpenSteps() {
        if (pipe[0] >= 0) ::close(pipe[0]);
        if (pipe[1] >= 0) ::close(pipe[1]);
        if (surface) cairo_surface_destroy(surface);
        if (!display) return;
        if (window != None) XDestroyWindow(display, window);
        XSync(display, False);
        XErrorTrap::forget(display);
        XCloseDisplay(display);
    }
    // Called once the EditorWindow owns everything; the destructor then finds nothing to release.
    void keep() {
        display = nullptr;
        window = None;
        surface = nullptr;
        pipe[0] = pipe[1] = -1;
    }
};

} // namespace

ResultCode EditorWindow::open(unsigned long parent, EditorSize size, std::shared_ptr<SharedParameters> parameters,
                              Delegate& delegate, std::unique_ptr<EditorWindow>& result) {
    // Cleared first, so that a failure at any later step leaves the caller with no window.
    result.reset();
    if (!parameters) return resultInvalidArgument;
    size = clampedEditorSize(size);
    OpenSteps steps;
    steps.display = openDisplay();
    if (!steps.display) return resultFalse;
    Display* display = steps.display;
    XErrorTrap::watch(display);

    // Fails (BadWindow, counted by the trap) for an id that is no window.
    XWindowAttributes parentAttributes{};
    // An InputOnly parent is refused too, because X allows it no InputOutput children.
    if (!XGetWindowAttributes(display, parent, &parentAttributes) || parentAttributes.c_class != InputOutput)
        return resultFalse;

    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None; // every pixel is painted: no flash of a background
    attributes.border_pixel = 0;
    attributes.colormap = parentAttributes.colormap;
    attributes.event_mask = windowEvents;
    unsigned long mask = CWBackPixmap | CWBorderPixel | CWEventMask;
    if (parentAttributes.colormap != None) mask |= CWColormap;
    steps.window = XCreateWindow(display, parent, 0, 0, static_cast<unsigned>(size.width),
                                 static_cast<unsigned>(size.height), 0, parentAttributes.depth, InputOutput,
                                 parentAttributes.visual, mask, &attributes);
    // Delivers the parent's ConfigureNotify and DestroyNotify, from which handle learns that the
    // host resized or destroyed it.
    XSelectInput(display, parent, StructureNotifyMask);
    XMapWindow(display, steps.window);
    // Xlib buffers requests and their errors arrive later; waiting here makes sure that a failed
    // create, select or map is counted before the check.
    XSync(display, False);
    if (XErrorTrap::errors(display) != 0) return resultFalse;

    steps.surface = cairo_xlib_surface_create(display, steps.window, parentAttributes.visual, size.width, size.height);
    if (cairo_surface_status(steps.surface) != CAIRO_STATUS_SUCCESS) return resultFalse;
    // Neither end may block: wake must not stall its caller on a full pipe, and the draining loop
    // in run has to stop at an empty one.
    if (::pipe2(steps.pipe, O_CLOEXEC | O_NONBLOCK) != 0) return resultFalse;

    result.reset(new EditorWindow(display, parent, steps.window, steps.surface, size, std::move(parameters), delegate,
                                  steps.pipe[0], steps.pipe[1]));
    steps.keep();
    return resultOk;
}

EditorWindow::EditorWindow(Display* display, unsigned long parent, unsigned long window, cairo_surface_t* surface,
                           EditorSize size, std::shared_ptr<SharedParameters> parameters, Delegate& delegate,
                           int wakeRead, int wakeWrite)
    : display(display), parent(parent), window(window), surface(surface), parameters(std::move(parameters)),
      delegate(delegate), wakeRead(wakeRead), wakeWrite(wakeWrite), currentSize(packed(size)), layout(size), askedSize(size),
      gestures(*this->parameters, [this](EditorSize wanted) { this->delegate.requestSize(wanted); }) {
    // Started in the body, after the members are initialised, because run uses them at once. Size
    // requests from a grip drag reach the delegate on this thread.
    thread = std::thread([this] { run(); });
    this->parameters->addListener(this);
}

EditorWindow::~EditorWindow() {
    // The order matters: no more change notices first, then the flag before the wake-up so that
    // the woken loop sees it, then the join before anything the thread uses is freed.
    parameters->removeListener(this);
    stopping.store(true);
    wake();
    thread.join();
    dropCanvas();
    cairo_surface_destroy(surface);
    XDestroyWindow(display, window); // already gone with a destroyed parent: the trap counts it
    XSync(display, False);
    XErrorTrap::forget(display);
    XCloseDisplay(display);
    ::close(wakeRead);
    ::close(wakeWrite);
}

void EditorWindow::resize(EditorSize size) {
    size = clampedEditorSize(size);
    // Stored at once, so size() answers the new size before the X window has followed.
    currentSize.store(packed(size));
    {
        std::lock_guard lock(mutex);
        // Only the latest size is kept: two calls before the thread wakes lead to one
        // XResizeWindow.
        requestedSize = size;
    }
    wake();
}

EditorSize EditorWindow::size() const { return unpacked(currentSize.load()); }

std::string EditorWindow::shownText(std::size_t control) const {
    std::lock_guard lock(mutex);
    return control < shownTexts.size() ? shownTexts[control] : std::string();
}

// Leaves reading the values and drawing to the event thread.
void EditorWindow::parametersChanged() { wake(); }

void EditorWindow::wake() {
    // A full pipe already holds a wake-up: losing this byte loses nothing.
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(wakeWrite, &byte, 1);
}

// ---- event thread

void EditorWindow::run() {
    const int connection = ConnectionNumber(display);
    for (;;) {
        // Everything Xlib has queued first: poll only sees what is still unread on the socket.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event);
        }
        if (stopping.load()) break;
        if (dirty) {
            draw();
            XFlush(display);
            continue; // drawing may have read events into the queue
        }
        pollfd fds[2] = {{connection, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        // An interrupted poll carries on with revents at 0, so neither branch below runs and the
        // loop starts over.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
            char bytes[64];
            // Emptied before the requests are taken: a resize arriving in between leaves its byte
            // for the next poll. Many wake-ups collapse into one redraw.
            while (::read(wakeRead, bytes, sizeof bytes) > 0) {
            }
            takeRequests();
            dirty = true;
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) break; // the server went away
    }
    // Closes an edit still open from a drag when the loop ends.
    gestures.cancel();
}

void EditorWindow::takeRequests() {
    std::optional<EditorSize> wanted;
    {
        std::lock_guard lock(mutex);
        // Takes and clears the request in one step, and the lock is released before the X call.
        // The layout is left alone here; it changes when ConfigureNotify reports the new size.
        wanted = std::exchange(requestedSize, std::nullopt);
    }
    if (wanted && *wanted != askedSize && !windowGone) {
        askedSize = *wanted;
        XResizeWindow(display, window, static_cast<unsigned>(wanted->width), static_cast<unsigned>(wanted->height));
    }
}

void EditorWindow::handle(const XEvent& event) {
    switch (event.type) {
    case Expose:
        // count is the number of Expose events still to follow, so only the last of a series asks
        // for a redraw.
        if (event.xexpose.count == 0) dirty = true;
        break;
    case ConfigureNotify: {
        const XConfigureEvent& c = event.xconfigure;
        const EditorSize size{c.width, c.height};
        // The size has really changed: layout and surface follow it, and the old canvas is dropped
        // so that draw creates one that fits.
        if (c.window == window && size != layout.size()) {
            layout = EditorLayout(size);
            cairo_xlib_surface_set_size(surface, size.width, size.height);
            dropCanvas();
            dirty = true;
        } else if (c.window == parent) {
            // The host resized our parent: fill it, within the editor's limits.
            const EditorSize wanted = clampedEditorSize(size);
            // A parent size that matches the last one asked for, for instance through resize,
            // sends no second request.
            if (wanted != askedSize && !windowGone) {
                askedSize = wanted;
                currentSize.store(packed(wanted));
                XResizeWindow(display, window, static_cast<unsigned>(wanted.width),
                              static_cast<unsigned>(wanted.height));
            }
        }
        break;
    }
    case DestroyNotify:
        // The thread keeps running until the destructor stops it, but resizes no more and draws
        // nothing; draw still refreshes the shown texts.
        if (event.xdestroywindow.window == parent || event.xdestroywindow.window == window) windowGone = true;
        break;
    case ButtonPress:
        if (event.xbutton.button == Button1) {
            gestures.press(layout, event.xbutton.x, event.xbutton.y);
        } else if (event.xbutton.button == Button4 || event.xbutton.button == Button5) {
            gestures.wheel(layout, event.xbutton.x, event.xbutton.y, event.xbutton.button == Button4 ? 1 : -1);
        }
        dirty = true;
        break;
    case ButtonRelease:
        if (event.xbutton.button == Button1) gestures.release();
        dirty = true;
        break;
    case MotionNotify:
        gestures.motion(event.xmotion.x, event.xmotion.y, (event.xmotion.state & ShiftMask) != 0);
        dirty = true;
        break;
    default: break;
    }
}

void EditorWindow::dropCanvas() {
    if (canvas) cairo_surface_destroy(canvas);
    canvas = nullptr;
}

void EditorWindow::draw() {
    // A parameter that changes while drawing writes a new wake byte, so run sets dirty again and
    // the change is not missed.
    dirty = false;
    EditorFrame frame;
    for (std::size_t i = 0; i < editorControls.size(); ++i) {
        const std::size_t index = editorControls[i].parameter;
        frame.values[i] = parameters->value(index);
        // The same text the controller gives the host for this value.
        frame.texts[i] = valueText(index, frame.values[i]);
    }
    frame.active = gestures.activeControl();
    if (!windowGone) {
        // Drawn into an image first and shown at once: no flicker. Text drawn straight onto the X
        // surface would also tie cairo's font caches to this connection, and they would outlive it.
        if (!canvas) canvas = cairo_image_surface_create(CAIRO_FORMAT_RGB24, layout.size().width, layout.size().height);
        cairo_t* cr = cairo_create(canvas);
        paintEditor(cr, layout, frame);
        cairo_destroy(cr);
        cairo_surface_flush(canvas);
        cr = cairo_create(surface);
        cairo_set_source_surface(cr, canvas, 0, 0);
        // Replaces the window's pixels instead of blending with them.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    }
    std::lock_guard lock(mutex);
    shownTexts = std::move(frame.texts);
}

} // namespace Orvanne::Examples::Effect
