// The platform's views without looking at windows: the tree, autoresizing, the view controller's
// view and preferred size, and a process without a display.
#include "platform/auviewcontroller.h"
#include "platform/nsview.h"

#include "viewrects.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

using platform::NSMakeRect;
using platform::NSMakeSize;
using platform::NSView;
using platform::NSViewController;

namespace viewtest {
namespace {

// Builds a chain of three views, then tries each way of breaking the tree. A refused call has to
// leave both lists of subviews and the superview links as they were.
TEST(NSView, RefusesToMakeCyclesAndMovesASubviewBetweenSuperviews) {
    const auto top = NSView::create(NSMakeRect(0, 0, 100, 100));
    const auto middle = NSView::create(NSMakeRect(0, 0, 50, 50));
    const auto bottom = NSView::create(NSMakeRect(0, 0, 10, 10));
    top->addSubview(middle);
    middle->addSubview(bottom);
    // A null pointer, the view itself and its direct superview. The call after the loop tries the
    // longer cycle, from a grandchild to the top.
    for (const auto& refused : {std::shared_ptr<NSView>(), middle, top}) middle->addSubview(refused);
    bottom->addSubview(top);
    EXPECT_EQ(top->subviews(), std::vector{middle});
    EXPECT_EQ(middle->subviews(), std::vector{bottom});
    EXPECT_EQ(bottom->subviews(), std::vector<std::shared_ptr<NSView>>{});
    EXPECT_EQ(top->superview(), nullptr);

    // Adding a view that already has a superview moves it: it leaves the middle view's list and
    // goes to the end of the top view's list, where the last one is in front.
    top->addSubview(bottom);
    EXPECT_EQ(bottom->superview(), top);
    EXPECT_EQ(top->subviews(), (std::vector{middle, bottom}));
    EXPECT_TRUE(middle->subviews().empty());
    // Already a subview here, so it moves to the end and is not listed twice.
    top->addSubview(middle);
    EXPECT_EQ(top->subviews(), (std::vector{bottom, middle})) << "added again: on top";

    middle->removeFromSuperview();
    EXPECT_EQ(middle->superview(), nullptr);
    EXPECT_EQ(top->subviews(), std::vector{bottom});
}

TEST(NSView, SubviewsFollowTheirSuperviewBySharingTheChangeAmongTheirFlexibleParts) {
    // A superview of 100 x 100 grows to 200 x 150. The subview is at (10, 20), 30 x 20: margins of
    // 10 and 60 across, 20 and 60 down.
    using namespace platform;
    struct Row {
        const char* name;
        NSAutoresizingMaskOptions mask;
        NSRect expected;
    };
    // The change is +100 across and +50 down, split in proportion to the old sizes of the flexible
    // parts. Left margin 10 and width 30 share 100 as 25 and 75, giving x = 35 and width = 105.
    // With all three flexible down, 20, 20 and 60 receive 10, 10 and 30. A flexible right margin
    // alone absorbs everything, so the frame looks the same as when not sizable.
    const Row rows[] = {
        {"not sizable", NSViewNotSizable, NSMakeRect(10, 20, 30, 20)},
        {"width", NSViewWidthSizable, NSMakeRect(10, 20, 130, 20)},
        {"left margin", NSViewMinXMargin, NSMakeRect(110, 20, 30, 20)},
        {"right margin", NSViewMaxXMargin, NSMakeRect(10, 20, 30, 20)},
        {"left margin and width", NSViewMinXMargin | NSViewWidthSizable, NSMakeRect(35, 20, 105, 20)},
        {"everything across", NSViewMinXMargin | NSViewWidthSizable | NSViewMaxXMargin, NSMakeRect(20, 20, 60, 20)},
        {"height", NSViewHeightSizable, NSMakeRect(10, 20, 30, 70)},
        {"top margin", NSViewMinYMargin, NSMakeRect(10, 70, 30, 20)},
        {"everything down", NSViewMinYMargin | NSViewHeightSizable | NSViewMaxYMargin, NSMakeRect(10, 30, 30, 30)},
        {"width and height", NSViewWidthSizable | NSViewHeightSizable, NSMakeRect(10, 20, 130, 70)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto superview = NSView::create(NSMakeRect(0, 0, 100, 100));
        const auto subview = NSView::create(NSMakeRect(10, 20, 30, 20));
        subview->setAutoresizingMask(row.mask);
        superview->addSubview(subview);
        // The superview also moves to (5, 5). A subview's frame is relative to its superview, so
        // the move must not show in the results.
        superview->setFrame(NSMakeRect(5, 5, 200, 150));
        EXPECT_EQ(subview->frame(), row.expected);
    }
}

// Both sizes are flexible and there are no margins, so the subview takes the whole change.
TEST(NSView, ShrinkingNeverGivesANegativeSize) {
    const auto superview = NSView::create(NSMakeRect(0, 0, 100, 100));
    const auto subview = NSView::create(NSMakeRect(0, 0, 100, 100));
    subview->setAutoresizingMask(platform::NSViewWidthSizable | platform::NSViewHeightSizable);
    superview->addSubview(subview);
    superview->setFrame(NSMakeRect(0, 0, 20, 0));
    EXPECT_EQ(subview->frame(), NSMakeRect(0, 0, 20, 0));
    // The width changes by -70, from 20 to -50, which would leave 20 - 70 = -50; the result stops
    // at 0. The height, already 0, must not drop below it either.
    superview->setFrame(NSMakeRect(0, 0, -50, -50));
    EXPECT_EQ(subview->frame(), NSMakeRect(0, 0, 0, 0));
}

// Asks for its own view in the middle of loading. That nested request must return null rather than
// start another load, which would call loadView again without end.
class LoadingController : public NSViewController {
public:
    int loads = 0;
    // Starts as true, so it can only be false in the test if loadView ran and found no view.
    bool sawViewWhileLoading = true;
    void loadView() override {
        ++loads;
        sawViewWhileLoading = view() != nullptr;
        // Only now does the base class install the view, after the nested request has been
        // recorded.
        NSViewController::loadView();
    }
};

TEST(NSViewController, LoadsItsViewOnceOnFirstAskAndPostsOnlyRealSizeChanges) {
    const auto controller = std::make_shared<LoadingController>();
    // Asking whether the view is loaded must not load it; the load count of 1 further down
    // includes this call.
    EXPECT_FALSE(controller->isViewLoaded());
    const auto view = controller->view();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->frame(), platform::NSZeroRect);
    EXPECT_EQ(controller->view(), view);
    EXPECT_EQ(controller->loads, 1);
    EXPECT_FALSE(controller->sawViewWhileLoading) << "a view asked for while loading is none";

    std::vector<platform::NSKeyValueChangeTiming> notifications;
    controller->addObserver("preferredContentSize", [&](const std::string&, platform::NSKeyValueChangeTiming timing) {
        notifications.push_back(timing);
    });
    // Equal to the size a new controller starts with, so nothing is posted.
    controller->setPreferredContentSize(NSMakeSize(0, 0));
    EXPECT_TRUE(notifications.empty());
    controller->setPreferredContentSize(NSMakeSize(600, 400));
    controller->setPreferredContentSize(NSMakeSize(600, 400));
    // Three sizes were set but only one differed from the value before it: that gives a single
    // pair, willChange and then didChange.
    EXPECT_EQ(notifications,
              (std::vector{platform::NSKeyValueChangeTiming::willChange, platform::NSKeyValueChangeTiming::didChange}));
    EXPECT_EQ(controller->preferredContentSize(), NSMakeSize(600, 400));
}

TEST(NSViewDeathTest, WithoutADisplayViewsHaveNoWindowsAndEverythingElseWorks) {
    // In a fresh process: this one may have opened the display already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, where a failed expectation would not reach this one.
    // All conditions are therefore folded into one flag and reported as the exit code. DISPLAY is
    // removed before the first request for a window, so no connection can exist by then. The tree
    // and resizing still have to work, and embedding has to answer false.
    EXPECT_EXIT(
        {
            ::unsetenv("DISPLAY");
            const auto superview = NSView::create(NSMakeRect(0, 0, 100, 100));
            const auto subview = NSView::create(NSMakeRect(0, 0, 10, 10));
            superview->addSubview(subview);
            superview->setFrame(NSMakeRect(0, 0, 200, 200));
            const bool headless = superview->nativeWindow() == 0 && subview->nativeWindow() == 0 &&
                                  !superview->embedInNativeWindow(1) && superview->subviews().size() == 1;
            std::exit(headless ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace viewtest
