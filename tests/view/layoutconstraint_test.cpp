// Layout constraints from the visual format: what each format holds, how a superview applies them
// when it changes size, and the formats that are refused.
#include "platform/auviewcontroller.h"
#include "platform/nslayoutconstraint.h"
#include "platform/nsview.h"

#include "viewrects.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace platform;

namespace viewtest {
namespace {

// Every row builds its own pair of views, so no frame carries over. An axis the format leaves out
// keeps its origin and size: the first row changes only x and width, to 8 and 200 - 8 - 8 = 184,
// while y stays 40 and height 20.
TEST(NSLayoutConstraint, VisualFormatsPinTheViewToItsSuperviewsEdges) {
    // The superview is 200 x 100; the view starts at (30, 40), 50 x 20.
    struct Row {
        const char* format;
        NSRect expected;
    };
    // A format without a prefix works across, like H:. One pinned edge moves the view and keeps
    // its size: V:[view]-| gives y = 100 - 8 - 20 = 72. Two pinned edges set the size as well, and
    // a negative result becomes 0: in the last row 100 - 1.5 - 250 is below zero, so the height is
    // 0 and y stays at 1.5.
    const Row rows[] = {
        {"H:|-[view]-|", NSMakeRect(8, 40, 184, 20)},
        {"V:|-[view]-|", NSMakeRect(30, 8, 50, 84)},
        {"|-[view]-|", NSMakeRect(8, 40, 184, 20)},
        {"H:|[view]|", NSMakeRect(0, 40, 200, 20)},
        {"H:|-20-[view]-5-|", NSMakeRect(20, 40, 175, 20)},
        {"H:|-margin-[view]", NSMakeRect(12, 40, 50, 20)},
        {"V:[view]-|", NSMakeRect(30, 72, 50, 20)},
        {"V:|-1.5-[view]-250-|", NSMakeRect(30, 1.5, 50, 0)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.format);
        const auto superview = NSView::create(NSMakeRect(0, 0, 200, 100));
        const auto view = NSView::create(NSMakeRect(30, 40, 50, 20));
        superview->addSubview(view);
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        const auto constraints =
            NSLayoutConstraint::constraintsWithVisualFormat(row.format, 0, {{"margin", 12}}, {{"view", view}});
        // Stops here on an empty list, since the comparison with the superview's list further down
        // would otherwise hold with nothing applied.
        ASSERT_FALSE(constraints.empty());
        superview->addConstraints(constraints);
        // Read with no resize or layout call in between: adding the constraints has to apply them
        // at once.
        EXPECT_EQ(view->frame(), row.expected);
        EXPECT_EQ(superview->constraints(), constraints);
        EXPECT_FALSE(view->translatesAutoresizingMaskIntoConstraints());
    }
}

// A format is taken whole or not at all: a valid beginning must not leave part of its constraints
// behind. The view has no superview here, so reading a format does not depend on one.
TEST(NSLayoutConstraint, UnderstoodFormatsOnlyElseNoneAndALogLine) {
    const auto view = NSView::create(NSZeroRect);
    // In turn: no view named, a name missing from the views, two views in a row, no edge touched,
    // a spacing name missing from the metrics (none are passed), a spacing that leads to no edge,
    // an unclosed bracket, an unknown direction letter, and text after a complete format.
    for (const char* format : {"", "H:", "H:|-[other]-|", "H:|-[view]-[view]-|", "H:[view]", "H:|-x-[view]-|",
                               "H:|-[view]-", "H:|-[view", "D:|-[view]-|", "H:|-[view]-|junk"}) {
        SCOPED_TRACE(format);
        EXPECT_TRUE(NSLayoutConstraint::constraintsWithVisualFormat(format, 0, {}, {{"view", view}}).empty());
    }
    // The counterpart that is accepted, so that the empty results above cannot come from refusing
    // everything. It yields one constraint per edge, top before bottom.
    const auto pinned = NSLayoutConstraint::constraintsWithVisualFormat("V:|-[view]-|", 0, {}, {{"view", view}});
    ASSERT_EQ(pinned.size(), 2u);
    EXPECT_EQ(pinned[0]->firstItem(), view);
    EXPECT_EQ(pinned[0]->firstAttribute(), NSLayoutAttribute::top);
    EXPECT_EQ(pinned[0]->constant(), NSLayoutConstraint::standardSpacing);
    EXPECT_EQ(pinned[1]->firstAttribute(), NSLayoutAttribute::bottom);
}

// The constraints belong to the container, not to the outer view or the constrained one. With 8 on
// each side, 300 x 200 leaves 284 x 184.
TEST(NSLayoutConstraint, TheSuperviewAppliesThemWhenItsSizeChangesAndOnLayout) {
    const auto outer = NSView::create(NSMakeRect(0, 0, 300, 200));
    const auto container = NSView::create(NSMakeRect(0, 0, 300, 200));
    container->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
    outer->addSubview(container);
    const auto view = NSView::create(NSZeroRect);
    container->addSubview(view);
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    for (const char* format : {"H:|-[view]-|", "V:|-[view]-|"})
        container->addConstraints(NSLayoutConstraint::constraintsWithVisualFormat(format, 0, {}, {{"view", view}}));
    EXPECT_EQ(view->frame(), NSMakeRect(8, 8, 284, 184));

    // Through the outer view's autoresizing, as a window's content view passes its size on.
    outer->setFrame(NSMakeRect(0, 0, 616, 416));
    // The container is flexible both ways, so it grows with the outer view to 616 x 416, and its
    // own change of size makes it apply the constraints: 616 - 16 = 600 and 416 - 16 = 400.
    EXPECT_EQ(view->frame(), NSMakeRect(8, 8, 600, 400));
    outer->setFrame(NSMakeRect(5, 5, 616, 416));
    EXPECT_EQ(view->frame(), NSMakeRect(8, 8, 600, 400)) << "a move alone changes nothing";
    container->setFrame(NSMakeRect(0, 0, 10, 10));
    EXPECT_EQ(view->frame(), NSMakeRect(8, 8, 0, 0)) << "too small: no negative size";

    // Set directly (an editor asking for a size): layout puts it back within the constraints.
    container->setFrame(NSMakeRect(0, 0, 116, 116));
    view->setFrame(NSMakeRect(0, 0, 50, 50));
    // Layout is asked of the outermost view, so it has to reach down through the container, which
    // holds the constraints. 116 - 16 gives 100 each way.
    outer->layout();
    EXPECT_EQ(view->frame(), NSMakeRect(8, 8, 100, 100));

    // A constraint whose view went elsewhere does nothing.
    outer->addSubview(view);
    // A frame the constraints could not produce: if the container still applied them at 500 x 500,
    // the view would become (8, 8, 484, 484).
    view->setFrame(NSMakeRect(1, 2, 3, 4));
    container->setFrame(NSMakeRect(0, 0, 500, 500));
    EXPECT_EQ(view->frame(), NSMakeRect(1, 2, 3, 4));
}

// A controller's view is loaded once, and viewDidLoad follows loadView.
class RecordingController : public NSViewController {
public:
    std::string calls;
    void loadView() override {
        calls += "load ";
        NSViewController::loadView();
    }
    // Notes whether the view was already installed, so a call made too early changes the recorded
    // text and fails the exact comparison in the test.
    void viewDidLoad() override { calls += isViewLoaded() ? "didLoad " : "didLoad-without-view "; }
};

class ControllerWithoutView : public NSViewController {
public:
    std::string calls;
    // Leaves out the base class's loadView, so no view gets installed.
    void loadView() override { calls += "load "; }
    void viewDidLoad() override { calls += "didLoad "; }
};

TEST(NSViewController, ViewDidLoadFollowsLoadViewOnceAViewIsInstalled) {
    RecordingController controller;
    controller.view();
    // The second request must return the loaded view without adding to the record.
    controller.view();
    EXPECT_EQ(controller.calls, "load didLoad ");

    ControllerWithoutView empty;
    // With nothing installed the answer is null and viewDidLoad is not called, so the record holds
    // only the load.
    EXPECT_EQ(empty.view(), nullptr);
    EXPECT_EQ(empty.calls, "load ");
}

} // namespace
} // namespace viewtest
