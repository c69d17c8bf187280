#include "platform/nsview.h"

#include "xdisplay.h"

#include <algorithm>
#include <optional>

namespace platform {

struct NSView::Native {
    Display* display = nullptr;
    Window window = 0;
};

namespace {

// Autoresizing along one axis: the flexible parts (margin before, size, margin after) share the
// superview's change in proportion to their current lengths, or equally when those are all 0.
void resizeAxis(CGFloat& origin, CGFloat& size, CGFloat oldExtent, CGFloat newExtent, bool flexibleBefore,
                bool flexibleSize, bool flexibleAfter) {
    const int flexibleParts = int(flexibleBefore) + int(flexibleSize) + int(flexibleAfter);
    if (flexibleParts == 0) return;
    const CGFloat delta = newExtent - oldExtent;
    const CGFloat before = std::max<CGFloat>(origin, 0);
    const CGFloat after = std::max<CGFloat>(oldExtent - origin - size, 0);
    const CGFloat current = std::max<CGFloat>(size, 0);
    const CGFloat total = (flexibleBefore ? before : 0) + (flexibleSize ? current : 0) + (flexibleAfter ? after : 0);
    const auto share = [&](bool flexible, CGFloat length) -> CGFloat {
        if (!flexible) return 0;
        return total > 0 ? delta * length / total : delta / flexibleParts;
    };
    origin += share(flexibleBefore, before);
    size = std::max<CGFloat>(size + share(flexibleSize, current), 0);
}

} // namespace

std::shared_ptr<NSView> NSView::create(NSRect frame) { return std::shared_ptr<NSView>(new NSView(frame)); }

NSView::NSView(NSRect frame) : frameRect(frame), native(std::make_unique<Native>()) {}

NSView::~NSView() { destroyNativeWindows(); }

NSRect NSView::frame() const { return frameRect; }

void NSView::setFrame(NSRect frame) {
    const NSSize oldSize = frameRect.size;
    frameRect = frame;
    if (native->window) {
        const x11::Geometry geometry = x11::geometryOf(frameRect);
        XMoveResizeWindow(native->display, native->window, geometry.x, geometry.y, geometry.width, geometry.height);
        x11::flush(native->display);
    }
    if (!(oldSize == frameRect.size)) {
        resizeSubviewsWithOldSize(oldSize);
        applyConstraints();
    }
}

void NSView::addConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (const auto& constraint : constraints)
        if (constraint) layoutConstraints.push_back(constraint);
    applyConstraints();
}

void NSView::addConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint) { addConstraints({constraint}); }

std::vector<std::shared_ptr<NSLayoutConstraint>> NSView::constraints() const { return layoutConstraints; }

void NSView::layout() {
    applyConstraints();
    for (const auto& child : std::vector(children)) child->layout();
}

void NSView::applyConstraints() {
    if (layoutConstraints.empty()) return;
    const NSSize size = frameRect.size;
    // Each constrained subview once, with every edge its constraints hold; an edge that is not
    // held keeps the view's size (one edge held) or its place (none held along that axis).
    for (const auto& child : std::vector(children)) {
        std::optional<CGFloat> leading, trailing, top, bottom;
        for (const auto& constraint : layoutConstraints) {
            if (constraint->firstItem() != child) continue;
            switch (constraint->firstAttribute()) {
            case NSLayoutAttribute::leading: leading = constraint->constant(); break;
            case NSLayoutAttribute::trailing: trailing = constraint->constant(); break;
            case NSLayoutAttribute::top: top = constraint->constant(); break;
            case NSLayoutAttribute::bottom: bottom = constraint->constant(); break;
            }
        }
        if (!leading && !trailing && !top && !bottom) continue;
        NSRect frame = child->frameRect;
        const auto place = [](CGFloat& origin, CGFloat& length, CGFloat extent, const std::optional<CGFloat>& before,
                              const std::optional<CGFloat>& after) {
            if (before && after) {
                origin = *before;
                length = std::max<CGFloat>(extent - *before - *after, 0);
            } else if (before) {
                origin = *before;
            } else if (after) {
                origin = extent - *after - length;
            }
        };
        place(frame.origin.x, frame.size.width, size.width, leading, trailing);
        place(frame.origin.y, frame.size.height, size.height, top, bottom);
        if (!(frame == child->frameRect)) child->setFrame(frame);
    }
}

NSRect NSView::bounds() const { return NSRect{{0, 0}, frameRect.size}; }

NSAutoresizingMaskOptions NSView::autoresizingMask() const { return mask; }

void NSView::setAutoresizingMask(NSAutoresizingMaskOptions newMask) { mask = newMask; }

bool NSView::translatesAutoresizingMaskIntoConstraints() const { return translatesMask; }

void NSView::setTranslatesAutoresizingMaskIntoConstraints(bool translates) { translatesMask = translates; }

std::vector<std::shared_ptr<NSView>> NSView::subviews() const { return children; }

std::shared_ptr<NSView> NSView::superview() const { return parent.lock(); }

void NSView::addSubview(const std::shared_ptr<NSView>& view) {
    if (!view) return;
    for (auto ancestor = shared_from_this(); ancestor; ancestor = ancestor->parent.lock()) {
        if (ancestor == view) return;
    }
    // Out of the previous superview without destroying its windows: an editor inside them lives on.
    if (const auto previous = view->parent.lock()) std::erase(previous->children, view);
    children.push_back(view);
    view->parent = weak_from_this();

    if (!view->native->window) return;
    const NativeWindow window = nativeWindow();
    if (!window) return;
    const x11::Geometry geometry = x11::geometryOf(view->frameRect);
    XReparentWindow(native->display, view->native->window, window, geometry.x, geometry.y);
    XMapRaised(native->display, view->native->window);
    x11::flush(native->display);
}

void NSView::removeFromSuperview() {
    const auto previous = parent.lock();
    if (!previous) return;
    const auto self = shared_from_this(); // the superview may hold the last reference
    std::erase(previous->children, self);
    parent.reset();
    destroyNativeWindows();
}

bool NSView::embedInNativeWindow(NativeWindow host) {
    if (host == 0 || parent.lock()) return false;
    Display* display = x11::display();
    if (!display) return false;
    {
        x11::ErrorTrap trap(display);
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, host, &attributes) || trap.failed()) return false;
    }
    const NativeWindow window = nativeWindow();
    if (!window) return false;
    const x11::Geometry geometry = x11::geometryOf(frameRect);
    x11::ErrorTrap trap(display);
    XReparentWindow(display, window, host, geometry.x, geometry.y);
    // Refused (the host window is one of ours inside this view, or on another screen): the window
    // stays where it was.
    if (trap.failed()) return false;
    XMapWindow(display, window);
    x11::flush(display);
    return true;
}

NativeWindow NSView::nativeWindow() {
    if (native->window) return native->window;
    Display* display = x11::display();
    if (!display) return 0;

    Window parentWindow = 0;
    const auto super = parent.lock();
    if (super) {
        parentWindow = super->nativeWindow();
        if (!parentWindow) return 0;
    } else {
        parentWindow = DefaultRootWindow(display);
    }

    // A view draws nothing itself; black shows where no editor covers it. Override-redirect keeps
    // window managers away from the hidden window of a view that no host has placed yet.
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    attributes.override_redirect = super ? False : True;
    const x11::Geometry geometry = x11::geometryOf(frameRect);
    const Window window = XCreateWindow(display, parentWindow, geometry.x, geometry.y, geometry.width, geometry.height,
                                        0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWBackPixel | CWOverrideRedirect, &attributes);
    if (!window) return 0;
    if (super) XMapWindow(display, window);
    // The id goes to other connections (an editor makes its window inside): the server must have
    // made the window before any of them can ask, so wait for it rather than only send.
    XSync(display, False);
    x11::flush(display);
    native->display = display;
    native->window = window;
    return window;
}

void NSView::resizeSubviewsWithOldSize(NSSize oldSize) {
    for (const auto& child : children) {
        const NSAutoresizingMaskOptions childMask = child->mask;
        if (childMask == NSViewNotSizable) continue;
        NSRect frame = child->frameRect;
        resizeAxis(frame.origin.x, frame.size.width, oldSize.width, frameRect.size.width,
                   childMask & NSViewMinXMargin, childMask & NSViewWidthSizable, childMask & NSViewMaxXMargin);
        resizeAxis(frame.origin.y, frame.size.height, oldSize.height, frameRect.size.height,
                   childMask & NSViewMinYMargin, childMask & NSViewHeightSizable, childMask & NSViewMaxYMargin);
        child->setFrame(frame);
    }
}

void NSView::destroyNativeWindows() {
    if (!native->window) {
        for (const auto& child : children) child->destroyNativeWindows();
        return;
    }
    // The server destroys every window inside this one, other clients' included: forget the ids
    // of the subviews' windows so that no stale id is ever used again.
    const auto forget = [](const auto& self, NSView& view) -> void {
        for (const auto& child : view.children) {
            child->native->window = 0;
            self(self, *child);
        }
    };
    forget(forget, *this);
    XDestroyWindow(native->display, native->window);
    x11::flush(native->display);
    native->window = 0;
}

} // namespace platform
