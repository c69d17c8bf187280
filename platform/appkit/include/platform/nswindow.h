// NSWindow: a top-level window (a Qt main window) with the main menu in its menu bar, a content
// view controller whose view fills the window above a row of buttons, and a delegate that hears
// when the window closes.
//
// The content view is a platform view (nsview.h). A native child widget (WA_NativeWindow +
// WA_DontCreateNativeAncestors) holds its place: on the X11 platform ("xcb") the view is embedded
// in that widget's X window, so editors inside it show in this window; elsewhere ("offscreen",
// tests) it is not embedded. Either way the view's frame follows the widget's size (view units are
// device pixels), so constraints and autoresizing inside it apply.
//
// In the content view's place the window can show the generic view of an audio unit's parameters
// (coreaudiokit's AUGenericView), for an audio unit without an editor of its own. Files dragged
// onto the window go to its dragging destination, which says whether it takes them.
//
// Closing (the window's close button, close(), performClose) tells the delegate windowWillClose,
// hides the window and, when it was the last visible one, asks the application whether to
// terminate (NSApplication). All is [main-thread], with an NSApplication made.
#pragma once

#include "platform/auaudiounit.h"
#include "platform/auviewcontroller.h"
#include "platform/cggeometry.h"
#include "platform/nsbutton.h"
#include "platform/nslevelindicator.h"
#include "platform/nsobject.h"
#include "platform/nsresponder.h"
#include "platform/nsurl.h"
#include "platform/nsview.h"

#include <memory>
#include <string>
#include <vector>

class QMainWindow;
class QWidget;

namespace platform {

class NSWindow;

// What a notification carries: its name and the object it is about.
struct NSNotification {
    std::string name;
    std::shared_ptr<NSObject> object;
};

class NSWindowDelegate {
public:
    virtual ~NSWindowDelegate() = default;
    // The window is about to close (notification "NSWindowWillCloseNotification"); it still shows.
    virtual void windowWillClose(const NSNotification& notification);
};

// Takes files dropped on a window (NSWindow::registerForDraggedFiles).
class NSDraggingDestination {
public:
    virtual ~NSDraggingDestination() = default;
    // [main-thread] Files are dragged over the window: whether a drop of them would be taken.
    virtual bool draggingEntered(const std::vector<std::shared_ptr<NSURL>>& urls) = 0;
    // [main-thread] They were dropped: takes them; whether it did.
    virtual bool performDragOperation(const std::vector<std::shared_ptr<NSURL>>& urls) = 0;
};

class NSWindow : public NSObject, public NSResponder, public std::enable_shared_from_this<NSWindow> {
public:
    // A hidden window whose content view is contentRect's size, placed at its origin.
    static std::shared_ptr<NSWindow> initWithContentRect(NSRect contentRect);
    ~NSWindow() override;

    std::string title() const;
    void setTitle(const std::string& title);

    // Held weakly.
    std::shared_ptr<NSWindowDelegate> delegate() const { return windowDelegate.lock(); }
    void setDelegate(const std::shared_ptr<NSWindowDelegate>& delegate) { windowDelegate = delegate; }

    // Loads controller's view (loadView, viewDidLoad) and makes it the content view.
    void setContentViewController(std::shared_ptr<NSViewController> controller);
    const std::shared_ptr<NSViewController>& contentViewController() const { return controller; }
    // The content view controller's view; null without one.
    std::shared_ptr<NSView> contentView() const;
    // The content view's size; setting it resizes the window so that the view gets size (view
    // units), the button row keeping its height.
    NSSize contentSize() const;
    void setContentSize(NSSize size);

    // Adds button to the row along the window's bottom edge, after the buttons added before.
    void addButton(const std::shared_ptr<NSButton>& button);
    // Puts indicator at the start of that row (before the space that keeps the buttons right), after
    // the indicators added before.
    void addLevelIndicator(const std::shared_ptr<NSLevelIndicator>& indicator);

    // Shows the generic view of unit's parameters in the content view's place and resizes the
    // window so that the view gets its preferred size; a second call replaces the view. Null: the
    // generic view goes and the content view shows again.
    void showGenericViewForAudioUnit(const std::shared_ptr<AUAudioUnit>& unit);
    bool isShowingGenericView() const;

    // Local files dropped on the window go to destination (held weakly); null: drops are refused.
    void registerForDraggedFiles(const std::shared_ptr<NSDraggingDestination>& destination);

    // Shows the window in front and makes it the key window.
    void makeKeyAndOrderFront(const std::shared_ptr<NSObject>& sender);
    bool isVisible() const;
    // Closes the window as its close button does (above).
    void close();
    void performClose(const std::shared_ptr<NSObject>& sender);
    // Performs "performClose:".
    bool tryToPerform(const SEL& action, const std::shared_ptr<NSObject>& sender) override;

    // Whether the content view is embedded in the window's native child widget (X11 only).
    bool isContentViewEmbedded() const { return embedded; }

    // [test seam] The Qt window, and the native child widget that holds the content view's place.
    QMainWindow* qtWindow() const;
    QWidget* contentHost() const;
    // [test seam] The generic view (a platform::AUGenericView) while it shows; null otherwise.
    QWidget* genericView() const;

private:
    struct Widgets;
    friend struct Widgets;
    NSWindow() = default;
    // From the Qt window.
    void willClose();
    void contentHostResized();
    void rebuildMenuBar();

    std::unique_ptr<Widgets> widgets;
    std::weak_ptr<NSWindowDelegate> windowDelegate;
    std::weak_ptr<NSDraggingDestination> dropDestination;
    std::shared_ptr<NSViewController> controller;
    bool embedded = false;
    bool closing = false;
    int indicators = 0; // level indicators at the start of the button row
    friend class NSApplication;
};

} // namespace platform
