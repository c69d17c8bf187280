// NSView: a rectangle in a tree of views, held by std::shared_ptr, that may own a native X11
// window.
//
// Views are made, changed and destroyed on the main thread only.
//
// Native windows. The view tree works without any window system (tests, headless hosts). Where
// an X display is reachable (DISPLAY), a view's native window is an X11 window on the platform's
// own display connection:
//   - nativeWindow() makes the view's window on first ask: a child of its superview's window when
//     it has a superview, else a hidden window of its own (an editor can be attached to a view
//     before a host has placed the view anywhere);
//   - embedInNativeWindow(parent) is the entry a host uses: it moves this view's window (made if
//     needed) into an X11 window the host owns (any client's window, e.g. a Qt widget's winId())
//     and shows it; windows inside it, the editor's included, move along;
//   - a subview's window is a child of its superview's window: addSubview moves it there;
//   - frame changes move and resize the window (positions and sizes truncated toward zero, within
//     X's 16-bit geometry, sizes of at least 1 x 1); removeFromSuperview and destruction destroy
//     the windows of the view and its subviews, and the windows other clients made inside them.
// Views select no input and never take the input focus: keys stay with the host. Errors on the
// platform's connection (a host destroyed the window a view was in) are swallowed; other
// connections' errors go to the handler installed before the platform's.
// The plug-in editor handle on Linux is this window id, passed as a pointer-sized integer.
#pragma once

#include "platform/cggeometry.h"
#include "platform/nslayoutconstraint.h"
#include "platform/nsobject.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// An X11 window id (XID); 0 is none.
using NativeWindow = unsigned long;

// How a view follows its superview's size changes (combinable bits).
using NSAutoresizingMaskOptions = unsigned int;
inline constexpr NSAutoresizingMaskOptions NSViewNotSizable = 0;
inline constexpr NSAutoresizingMaskOptions NSViewMinXMargin = 1;
inline constexpr NSAutoresizingMaskOptions NSViewWidthSizable = 2;
inline constexpr NSAutoresizingMaskOptions NSViewMaxXMargin = 4;
inline constexpr NSAutoresizingMaskOptions NSViewMinYMargin = 8;
inline constexpr NSAutoresizingMaskOptions NSViewHeightSizable = 16;
inline constexpr NSAutoresizingMaskOptions NSViewMaxYMargin = 32;

class NSView : public NSObject, public std::enable_shared_from_this<NSView> {
public:
    // initWithFrame: a view with no superview, no subviews and no native window. [main-thread]
    static std::shared_ptr<NSView> create(NSRect frame);
    ~NSView() override;

    // The view's rectangle in its superview's coordinates. Setting it moves and resizes the native
    // window, and resizes subviews by their autoresizing masks. [main-thread]
    NSRect frame() const;
    void setFrame(NSRect frame);
    // The view's own coordinates: origin (0, 0), the frame's size. [main-thread]
    NSRect bounds() const;

    // [main-thread]
    NSAutoresizingMaskOptions autoresizingMask() const;
    void setAutoresizingMask(NSAutoresizingMaskOptions mask);
    // True at creation. [main-thread]
    bool translatesAutoresizingMaskIntoConstraints() const;
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates);

    // Front to back is last to first. [main-thread]
    std::vector<std::shared_ptr<NSView>> subviews() const;
    // Null when the view is in no tree. [main-thread]
    std::shared_ptr<NSView> superview() const;
    // Adds view on top, taking it out of its previous superview first (its windows move along,
    // unlike removeFromSuperview); a null view, this view itself or one of its ancestors is
    // refused (nothing changes). [main-thread]
    void addSubview(const std::shared_ptr<NSView>& view);
    // Takes the view out of its superview's subviews, destroying its native windows. [main-thread]
    void removeFromSuperview();

    // Layout constraints (nslayoutconstraint.h) that place subviews of this view. Added ones are
    // applied at once, and again whenever this view's size changes (after autoresizing) and on
    // layout(); a constraint whose view is not a subview of this view is kept but does nothing.
    // [main-thread]
    void addConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
    void addConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint);
    std::vector<std::shared_ptr<NSLayoutConstraint>> constraints() const;
    // Places the subviews by this view's constraints now, then lays out each subview the same
    // way: for a view whose frame was set directly meanwhile. [main-thread]
    void layout();

    // Makes this view's native window a child of the X11 window parent, at the view's frame, and
    // shows it; the windows of the subviews follow. False, nothing changed, when there is no
    // display, parent is 0 or not a window, or the view has a superview. [main-thread]
    bool embedInNativeWindow(NativeWindow parent);
    // The view's X11 window, made on first ask (above); 0 when no display is reachable.
    // [main-thread]
    NativeWindow nativeWindow();

protected:
    explicit NSView(NSRect frame);

private:
    struct Native;
    void resizeSubviewsWithOldSize(NSSize oldSize);
    void applyConstraints();
    void destroyNativeWindows();

    NSRect frameRect;
    NSAutoresizingMaskOptions mask = NSViewNotSizable;
    bool translatesMask = true;
    std::weak_ptr<NSView> parent;
    std::vector<std::shared_ptr<NSView>> children;
    std::vector<std::shared_ptr<NSLayoutConstraint>> layoutConstraints;
    std::unique_ptr<Native> native;
};

} // namespace platform
