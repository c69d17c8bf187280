// Views' native windows on a real X server, checked through a connection of the test's own.
#include "xprobe.h"

#include "platform/nsview.h"

#include "testsupport/testdisplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

using platform::NSMakeRect;
using platform::NSView;

namespace viewtest {
namespace {

// Opens a separate connection for each test, so that the expectations compare what the X server
// reports and not what the views believe about themselves.
class NativeWindows : public testing::Test {
protected:
    // The display has to exist before the probe connects to it. A failed assertion in SetUp makes
    // GoogleTest skip the test body, so the tests can use the probe without checking it.
    void SetUp() override {
        ASSERT_EQ(testsupport::TestDisplay::ensure(), "") << "no X display";
        probe = std::make_unique<XProbe>();
        ASSERT_TRUE(probe->isOpen()) << "the test cannot reach the display";
    }

    std::unique_ptr<XProbe> probe;
};

// A superview that was not embedded anywhere has an unmapped window directly under the root.
// Windows of its subviews are mapped inside it, which X reports as unviewable, not unmapped,
// because an ancestor is hidden.
TEST_F(NativeWindows, SubviewWindowsLiveInTheirSuperviewsHiddenWindowAndFollowItsSize) {
    const auto superview = NSView::create(NSMakeRect(0, 0, 400, 300));
    const auto subview = NSView::create(NSMakeRect(10, 20, 100, 50));
    superview->addSubview(subview);
    // The subview is asked first, before the superview has been asked for a window; its window
    // must still end up inside the superview's.
    const Window inner = subview->nativeWindow();
    const Window outer = superview->nativeWindow();
    ASSERT_NE(inner, 0u);
    ASSERT_NE(outer, 0u);
    EXPECT_TRUE(probe->becomes(outer, {probe->root(), 0, 0, 400, 300, IsUnmapped}));
    EXPECT_TRUE(probe->becomes(inner, {outer, 10, 20, 100, 50, IsUnviewable}));

    // The reverse order: this view gets a window of its own while it stands alone. Adding it to
    // the superview then has to move that same window, whose id is checked again below.
    const auto late = NSView::create(NSMakeRect(5, 5, 20, 20));
    const Window lateWindow = late->nativeWindow();
    EXPECT_TRUE(probe->becomes(lateWindow, {probe->root(), 5, 5, 20, 20, IsUnmapped}));
    superview->addSubview(late);
    EXPECT_TRUE(probe->becomes(lateWindow, {outer, 5, 5, 20, 20, IsUnviewable}));

    // The superview grows by 100 and only the subview's width is flexible, so its window goes from
    // 100 to 200 wide.
    subview->setAutoresizingMask(platform::NSViewWidthSizable);
    superview->setFrame(NSMakeRect(0, 0, 500, 300));
    EXPECT_TRUE(probe->becomes(outer, {probe->root(), 0, 0, 500, 300, IsUnmapped}));
    EXPECT_TRUE(probe->becomes(inner, {outer, 10, 20, 200, 50, IsUnviewable}));
}

TEST_F(NativeWindows, AViewEmbeddedInAnotherClientsWindowKeepsItsFrameAndFollowsIt) {
    // Created by the probe's connection, so for the platform it belongs to another client.
    const Window host = probe->createWindow(probe->root(), 0, 0, 800, 600);
    const auto view = NSView::create(NSMakeRect(30, 40, 320, 240));
    const auto subview = NSView::create(NSMakeRect(0, 0, 10, 10));
    view->addSubview(subview);
    ASSERT_TRUE(view->embedInNativeWindow(host));
    const Window window = view->nativeWindow();
    // Viewable means that the window and all its ancestors are mapped: embedding has to map the
    // view's window as well as move it, and it keeps the origin (30, 40) inside the host.
    EXPECT_TRUE(probe->becomes(window, {host, 30, 40, 320, 240, IsViewable}));
    EXPECT_TRUE(probe->becomes(subview->nativeWindow(), {window, 0, 0, 10, 10, IsViewable}));

    // After embedding, both the position and the size of a new frame have to reach the window.
    view->setFrame(NSMakeRect(5, 6, 640, 480));
    EXPECT_TRUE(probe->becomes(window, {host, 5, 6, 640, 480, IsViewable}));
}

// Frames are doubles that may be negative, huge or NaN, while X takes whole numbers of limited
// range and refuses a window of size zero.
TEST_F(NativeWindows, FramesBecomeWholeXGeometryWithinItsLimits) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const Window host = probe->createWindow(probe->root(), 0, 0, 800, 600);
    const auto view = NSView::create(NSMakeRect(0, 0, 100, 100));
    ASSERT_TRUE(view->embedInNativeWindow(host));
    struct Row {
        const char* name;
        platform::NSRect frame;
        int x, y, width, height;
    };
    // Fractions are dropped, so -3.5 becomes -3 and not -4. A NaN position becomes 0, and a NaN,
    // negative or zero size becomes 1. Positions are held to -32768 through 32767 and sizes to at
    // most 32767, which is why a height of 40000 is cut.
    const Row rows[] = {
        {"whole numbers", NSMakeRect(10, 20, 300, 200), 10, 20, 300, 200},
        {"fractions cut toward zero", NSMakeRect(5.7, 6.2, 300.9, 200.9), 5, 6, 300, 200},
        {"an empty frame is one pixel", NSMakeRect(0, 0, 0, 0), 0, 0, 1, 1},
        {"negative and NaN sizes", NSMakeRect(nan, -3.5, -50, nan), 0, -3, 1, 1},
        {"far and huge", NSMakeRect(-1e9, 1e9, 1e9, 40000), -32768, 32767, 32767, 32767},
    };
    // One view goes through all the rows. Each row's geometry differs from the one before, so a
    // window left unchanged cannot pass.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        view->setFrame(row.frame);
        EXPECT_TRUE(probe->becomes(view->nativeWindow(), {host, row.x, row.y, row.width, row.height, IsViewable}));
    }
}

// Checks the two ways a window goes away, removal from the tree and destruction of the view, and
// that neither touches windows further up.
TEST_F(NativeWindows, RemovedOrDestroyedViewsLeaveNoWindowBehind) {
    const Window host = probe->createWindow(probe->root(), 0, 0, 800, 600);
    // Not const, because the test gives up its reference further down to destroy the view.
    auto top = NSView::create(NSMakeRect(0, 0, 400, 300));
    const auto middle = NSView::create(NSMakeRect(0, 0, 200, 100));
    const auto bottom = NSView::create(NSMakeRect(0, 0, 50, 50));
    top->addSubview(middle);
    middle->addSubview(bottom);
    ASSERT_TRUE(top->embedInNativeWindow(host));
    const Window topWindow = top->nativeWindow();
    const Window middleWindow = middle->nativeWindow();
    const Window bottomWindow = bottom->nativeWindow();
    // Waits until the innermost window is really in place, so that its later disappearance means
    // something.
    ASSERT_TRUE(probe->becomes(bottomWindow, {middleWindow, 0, 0, 50, 50, IsViewable}));

    // The bottom view stays a subview of the removed one, but its window has to go too: X destroys
    // a window's children with it.
    middle->removeFromSuperview();
    EXPECT_TRUE(probe->vanishes(middleWindow));
    EXPECT_TRUE(probe->vanishes(bottomWindow));
    EXPECT_TRUE(probe->becomes(topWindow, {host, 0, 0, 400, 300, IsViewable}));
    // Asked again, the removed view makes a fresh hidden window of its own.
    EXPECT_TRUE(probe->becomes(middle->nativeWindow(), {probe->root(), 0, 0, 200, 100, IsUnmapped}));

    // Drops the test's reference to the top view, which destroys it. Its own window must
    // disappear, while the host's window belongs to another client and must remain.
    top.reset();
    EXPECT_TRUE(probe->vanishes(topWindow));
    EXPECT_TRUE(probe->exists(host));
}

// The view's window has to be moved, never replaced, when the view gets a place. Destroying it
// would destroy the other client's window inside it, since X removes children with their parent.
// Hence the same two ids are checked after each step.
TEST_F(NativeWindows, AWindowOfAnotherClientInsideAViewMovesAlongWhenTheViewIsPlaced) {
    const auto view = NSView::create(NSMakeRect(0, 0, 300, 200));
    const Window window = view->nativeWindow();
    ASSERT_NE(window, 0u);
    // An editor's window, made by its own connection before any host placed the view.
    const Window editor = probe->createWindow(window, 0, 0, 300, 200);
    EXPECT_TRUE(probe->becomes(editor, {window, 0, 0, 300, 200, IsUnviewable}));

    const Window host = probe->createWindow(probe->root(), 0, 0, 640, 480);
    ASSERT_TRUE(view->embedInNativeWindow(host));
    EXPECT_TRUE(probe->becomes(window, {host, 0, 0, 300, 200, IsViewable}));
    // The editor's window was mapped all along but hidden by its ancestors; it becomes viewable
    // with no action by its owner.
    EXPECT_TRUE(probe->becomes(editor, {window, 0, 0, 300, 200, IsViewable}));

    const auto superview = NSView::create(NSMakeRect(0, 0, 640, 480));
    ASSERT_TRUE(superview->embedInNativeWindow(host));
    // Now the view changes from an embedded one to a subview: its window leaves the host and goes
    // into the superview's window, again with its contents.
    superview->addSubview(view);
    EXPECT_TRUE(probe->becomes(window, {superview->nativeWindow(), 0, 0, 300, 200, IsViewable}));
    EXPECT_TRUE(probe->becomes(editor, {window, 0, 0, 300, 200, IsViewable}));
}

// A refusal must answer false and leave the existing window alone, including where the X server
// itself would report an error.
TEST_F(NativeWindows, EmbeddingIsRefusedWhereTheViewCannotGo) {
    const Window gone = probe->createWindow(probe->root(), 0, 0, 10, 10);
    // The id was valid once, so only the server can tell that the window no longer exists.
    probe->destroyWindow(gone);
    const auto view = NSView::create(NSMakeRect(0, 0, 100, 100));
    const auto subview = NSView::create(NSMakeRect(0, 0, 10, 10));
    view->addSubview(subview);
    // Created before the attempts, so that each row can check that this window is still hidden
    // under the root.
    const Window window = view->nativeWindow();
    struct Row {
        const char* name;
        std::shared_ptr<NSView> view;
        Window parent;
    };
    // The third row would put a window inside its own descendant. The last one names a usable
    // parent, but the view already has its place in a superview, so it is refused all the same.
    const Row rows[] = {
        {"no window", view, 0},
        {"a window that is gone", view, gone},
        {"its own subview's window", view, subview->nativeWindow()},
        {"a view inside another", subview, probe->root()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(row.view->embedInNativeWindow(row.parent));
        EXPECT_TRUE(probe->becomes(window, {probe->root(), 0, 0, 100, 100, IsUnmapped})) << "left where it was";
    }
}

// Counts what reaches the handler a program had before the platform's.
std::atomic<int> ownErrors{0};
// Counts errors from any connection but the test's own. It has to stay 0: errors the platform
// causes on its connection must not reach the program's handler.
std::atomic<int> foreignErrors{0};
// Set in the child process before the first request that can fail, because the handler tells the
// two counts apart by comparing with it.
Display* ownConnection = nullptr;

// Xlib takes a plain function pointer, so the handler has no captures and the counts are globals.
// It returns instead of ending the process, as Xlib's default handler would.
int countingHandler(Display* display, XErrorEvent*) {
    (display == ownConnection ? ownErrors : foreignErrors)++;
    return 0;
}

// Xlib has a single error handler for the whole process, so one installed by the platform has to
// pass on errors of connections that are not its own.
TEST(NativeWindowsDeathTest, ErrorsOfOtherConnectionsStillReachTheHandlerInstalledBefore) {
    ASSERT_EQ(testsupport::TestDisplay::ensure(), "") << "no X display";
    // In a fresh process, so that the platform's connection opens after this program's handler.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The refused embedding uses a destroyed window and so may cause an error on the platform's
    // connection, which must not be counted. Mapping the same window on the test's connection then
    // causes the one expected error. XSync waits for the server: the first makes sure the window
    // is gone before the platform sees its id, the second that the error has arrived before the
    // counts are read. Exit code 2 means no connection, 1 a failed check.
    EXPECT_EXIT(
        {
            XSetErrorHandler(countingHandler);
            ownConnection = XOpenDisplay(nullptr);
            if (!ownConnection) std::exit(2);
            const Window gone = XCreateSimpleWindow(ownConnection, DefaultRootWindow(ownConnection), 0, 0, 1, 1, 0, 0, 0);
            XDestroyWindow(ownConnection, gone);
            XSync(ownConnection, False);

            const auto view = NSView::create(NSMakeRect(0, 0, 10, 10));
            const bool refused = view->nativeWindow() != 0 && !view->embedInNativeWindow(gone);
            XMapWindow(ownConnection, gone);
            XSync(ownConnection, False);
            std::exit(refused && ownErrors == 1 && foreignErrors == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace viewtest
