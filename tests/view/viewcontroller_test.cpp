// The editor view controller: making the editor, sizes both ways, replacing and taking it down,
// and the threads it is called on.
#include "viewcontrollerfixture.h"

#include "viewrects.h"

#include "../platform/logcapture.h"

#include "testsupport/mockcontroller.h"
#include "testsupport/mockpresets.h"
#include "testsupport/mockview.h"
#include "testsupport/testdisplay.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;
using platform::NSMakeRect;
using platform::NSMakeSize;
using testsupport::MockView;
using testsupport::PluginConfig;
using Names = std::vector<std::string>;

namespace viewtest {
namespace {

// NaN is not equal to itself, so the tests pass it in but expect a plain number back.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
// The distance between these two ends is 4294967295, which no int32 can hold, so a rectangle that
// spans them shows whether a width is worked out without wrapping.
constexpr int32 int32Min = std::numeric_limits<int32>::min();
constexpr int32 int32Max = std::numeric_limits<int32>::max();

// Runs work on a new thread and hands back its result. The calling thread does not run the main
// loop while it waits, so work that needed the main thread to finish would be reported as blocked
// after ten seconds.
template <class Work>
auto onAnotherThread(Work work) {
    // Without launch::async the library may defer the work and run it inside get(), on the calling
    // thread.
    auto result = std::async(std::launch::async, std::move(work));
    EXPECT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the caller was blocked";
    // The wait above only records a failure. get() still joins the work, so whatever it captured
    // by reference stays alive until it has ended.
    return result.get();
}

class EditorView : public ViewControllerTest {};

// Runs the whole path from setting a unit to a sized editor twice, once for each kind of edit
// controller. The two passes differ in the knob mode call alone.
TEST_F(EditorView, IsMadeAttachedAndSizedFromItsOwnSizeWithOrWithoutKnobModes) {
    for (const bool answersController2 : {true, false}) {
        SCOPED_TRACE(answersController2 ? "IEditController2" : "IEditController only");
        controller = std::make_shared<AUv3WrapperViewController>();
        std::vector<platform::NSKeyValueChangeTiming> notifications;
        // The observer has to be in place before show(), because the size is set while show()
        // runs.
        controller->addObserver("preferredContentSize", [&](const std::string&, platform::NSKeyValueChangeTiming timing) {
            notifications.push_back(timing);
        });
        PluginConfig config = testsupport::stereoEffectConfig();
        config.controller.answersController2 = answersController2;
        const auto unit = show(config);

        MockView* view = plugin->view();
        ASSERT_NE(view, nullptr);
        // The frame is handed over before the editor is attached, and the size is asked for after
        // that, so an editor may work out its size once it has a parent.
        Names order{"controller.createEditorView", "view.supportsPlatformType", "view.setPlugFrame",
                    "view.attachToParent", "view.querySize", "view.applySize"};
        // The knob mode is chosen before the editor is created, and a controller that answers
        // IEditController alone is not asked for one.
        if (answersController2) order.insert(order.begin(), "controller.chooseKnobMode");
        EXPECT_EQ(plugin->log().namesAmong({"controller.chooseKnobMode", "controller.createEditorView",
                                            "view.supportsPlatformType", "view.setPlugFrame", "view.attachToParent",
                                            "view.querySize", "view.applySize"}),
                  order);
        EXPECT_EQ(plugin->controller()->knobModes(), answersController2 ? std::vector<int32>{2} : std::vector<int32>{});
        EXPECT_EQ(plugin->controller()->editorViewNames(), Names{"editor"});
        EXPECT_EQ(view->platformTypesAsked(), Names{"NSView"});
        // The window handle is an integer and attachToParent takes a pointer, so it goes through
        // uintptr_t to compare the same value at pointer width.
        const auto window = static_cast<std::uintptr_t>(controller->view()->nativeWindow());
        EXPECT_EQ(view->attachCalls(), (std::vector<testsupport::AttachCall>{{reinterpret_cast<void*>(window), "NSView"}}));
        EXPECT_NE(view->frame(), nullptr);
        EXPECT_TRUE(controller->isAttached());
        EXPECT_EQ(controller->plugView(), static_cast<IPlugView*>(view));

        EXPECT_EQ(controller->view()->frame(), NSMakeRect(0, 0, 600, 400));
        EXPECT_EQ(controller->preferredContentSize(), NSMakeSize(600, 400));
        // A single pair means that the preferred size reached 600 x 400 in one step, with no size
        // in between shown to the host.
        EXPECT_EQ(notifications, (std::vector{platform::NSKeyValueChangeTiming::willChange,
                                              platform::NSKeyValueChangeTiming::didChange}));
        // The size from querySize is given back to the editor through applySize, once, even though
        // the editor named it itself.
        EXPECT_EQ(view->appliedSizes(), std::vector<ViewRect>({{0, 0, 600, 400}}));
        EXPECT_EQ(controller->getAudioUnit(), unit);
        EXPECT_EQ(controller->audioUnit(), unit);
        EXPECT_TRUE(plugin->violations().empty());
    }
}

// The rows share one editor and run in order. Each row's size must differ from that of the row
// before, or no new applySize would come and the count would be wrong.
TEST_F(EditorView, HostFramesReachTheEditorAsWholeClampedSizesOnceEach) {
    show(testsupport::stereoEffectConfig());
    MockView* view = plugin->view();
    ASSERT_NE(view, nullptr);
    struct Row {
        const char* name;
        platform::NSRect frame;
        platform::NSRect viewFrame;
        ViewRect applied;
    };
    // Widths and heights end up within 0 to 32767 and NaN becomes 0: -10 gives 0 and 1e12 gives
    // 32767. Origins may be negative, so -1e9 stops at -32767. The editor gets whole numbers cut
    // towards zero, so 300.9 becomes 300 and not 301, and its rectangle starts at 0, 0 wherever
    // the view is.
    const Row rows[] = {
        {"fractions are cut for the editor only", NSMakeRect(0, 0, 300.9, 200.9), NSMakeRect(0, 0, 300.9, 200.9),
         {0, 0, 300, 200}},
        {"an origin stays the view's", NSMakeRect(15, 25, 320, 240), NSMakeRect(15, 25, 320, 240), {0, 0, 320, 240}},
        {"negative and NaN sizes are 0", NSMakeRect(5, 6, -10, nan), NSMakeRect(5, 6, 0, 0), {0, 0, 0, 0}},
        {"huge sizes are clamped", NSMakeRect(0, 0, 1e12, infinity), NSMakeRect(0, 0, 32767, 32767),
         {0, 0, 32767, 32767}},
        {"NaN and far origins are clamped", NSMakeRect(nan, -1e9, 100, 100), NSMakeRect(0, -32767, 100, 100),
         {0, 0, 100, 100}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = view->appliedSizes().size();
        controller->setFrame(row.frame);
        EXPECT_EQ(controller->view()->frame(), row.viewFrame);
        // The host's side keeps the fraction: the preferred size is 300.9 x 200.9 while the editor
        // is told 300 x 200.
        EXPECT_EQ(controller->preferredContentSize(), row.viewFrame.size);
        ASSERT_EQ(view->appliedSizes().size(), before + 1);
        EXPECT_EQ(view->appliedSizes().back(), row.applied);

        // The NaN rows matter here: comparing the raw frames would see a change every time, since
        // NaN differs from itself, whereas the clamped frames are equal.
        controller->setFrame(row.frame);
        EXPECT_EQ(view->appliedSizes().size(), before + 1) << "the same frame again changes nothing";
    }
}

// A request carries a rectangle, but just its size counts: the width is right minus left and the
// height is bottom minus top. Where the view sits remains the host's choice.
TEST_F(EditorView, ResizeRequestsKeepTheViewsOriginAndReachTheEditorAsApplySize) {
    show(testsupport::stereoEffectConfig());
    MockView* view = plugin->view();
    ASSERT_NE(view, nullptr);
    // An origin other than 0, 0 is set first, so that a request which overwrote it would show in
    // the frames below.
    controller->setFrame(NSMakeRect(15, 25, 600, 400));
    struct Row {
        const char* name;
        ViewRect request;
        double width;
        double height;
        bool applies;
    };
    // 310 - 10 and 220 - 20 give 300 x 200. 50 - 100 is negative and becomes 0. int32Max -
    // int32Min would wrap to -1 in 32 bits and end as 0, but has to come out as the upper limit of
    // 32767. The last row depends on the one before it: 32768 - 1 and 11 - 1 are again 32767 x 10,
    // so the editor is not told a second time.
    const Row rows[] = {
        {"an offset rectangle gives its size", {10, 20, 310, 220}, 300, 200, true},
        {"right of left and below top are empty", {100, 100, 50, 50}, 0, 0, true},
        {"the widest rectangle does not overflow", {int32Min, 0, int32Max, 10}, 32767, 10, true},
        {"the same size again is not applied", {1, 1, 32768, 11}, 32767, 10, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = view->appliedSizes().size();
        // The answer is resultOk for the unchanged size too. On the main thread the view has its
        // new frame by the time the call returns.
        EXPECT_EQ(view->requestResize(row.request), resultOk);
        EXPECT_EQ(controller->view()->frame(), NSMakeRect(15, 25, row.width, row.height));
        ASSERT_EQ(view->appliedSizes().size(), before + (row.applies ? 1 : 0));
        if (row.applies) {
            EXPECT_EQ(view->appliedSizes().back(),
                      (ViewRect{0, 0, static_cast<int32>(row.width), static_cast<int32>(row.height)}));
        }
    }
}

// On another thread the request is accepted at once and carried out later, so resultOk there does
// not mean that the view already has its new size.
TEST_F(EditorView, ARequestWithoutARectangleIsRefusedAndOneFromAnotherThreadWaitsForTheMainThread) {
    show(testsupport::stereoEffectConfig());
    MockView* view = plugin->view();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->frame()->resizeView(view, nullptr), resultInvalidArgument);

    // That this returns at all shows that the request does not wait for the main thread, which is
    // busy waiting here.
    EXPECT_EQ(onAnotherThread([view] { return view->requestResize({0, 0, 320, 240}); }), resultOk);
    EXPECT_EQ(controller->view()->frame(), NSMakeRect(0, 0, 600, 400)) << "resized off the main thread";
    // The main run loop carries out the waiting request, so the new frame appears once the loop
    // has run.
    ASSERT_TRUE(runMainLoopUntil([&] { return controller->view()->frame() == NSMakeRect(0, 0, 320, 240); }));
    EXPECT_EQ(view->appliedSizes().back(), (ViewRect{0, 0, 320, 240}));
}

// An editor may ask for another size while it is still inside applySize. Such a request is kept
// until the call returns and then applied, instead of nesting a second applySize in the first.
// Each row is tried for the size from querySize and for one from the host.
TEST_F(EditorView, SizesAskedForInsideApplySizeFollowItOneAtATimeAndTheNewestWins) {
    constexpr ViewRect own{0, 0, 402, 302};
    struct Row {
        const char* name;
        // What the mock editor does inside applySize. It tells the sizes apart by the rectangle it
        // is given, which is how the first two rows come to rest.
        std::function<void(MockView&, const ViewRect&)> onApplySize;
        std::vector<ViewRect> appliedOnShow;  // from querySize's 600 x 400 on
        std::vector<ViewRect> appliedOnFrame; // from the host's 291 x 355 on
        // A long because std::count_if returns a signed count, which EXPECT_EQ compares with it.
        long logLines;
    };
    // In the first row 600 x 400 is applied, the editor asks for 402 x 302 and is quiet once it
    // gets that. In the second, 500 x 300 is never applied, since the newer request replaces it
    // before the outer call has returned. In the third each call asks for one more unit of width:
    // the first size and eight that follow make nine calls, 600 to 608 on show and 291 to 299 for
    // the host's frame.
    const Row rows[] = {
        {"an editor that keeps its own size asks once",
         [own](MockView& view, const ViewRect& size) {
             if (!(size == own)) view.requestResize(own);
         },
         {{0, 0, 600, 400}, own}, {{0, 0, 291, 355}, own}, 0},
        {"of two sizes asked for in one call the newer wins",
         [own](MockView& view, const ViewRect& size) {
             if (size == own) return;
             view.requestResize({0, 0, 500, 300});
             view.requestResize(own);
         },
         {{0, 0, 600, 400}, own}, {{0, 0, 291, 355}, own}, 0},
        {"an editor that always asks for more is followed a bounded number of times",
         [](MockView& view, const ViewRect& size) { view.requestResize({0, 0, size.right + 1, size.bottom}); },
         {{0, 0, 600, 400}, {0, 0, 601, 400}, {0, 0, 602, 400}, {0, 0, 603, 400}, {0, 0, 604, 400},
          {0, 0, 605, 400}, {0, 0, 606, 400}, {0, 0, 607, 400}, {0, 0, 608, 400}},
         {{0, 0, 291, 355}, {0, 0, 292, 355}, {0, 0, 293, 355}, {0, 0, 294, 355}, {0, 0, 295, 355},
          {0, 0, 296, 355}, {0, 0, 297, 355}, {0, 0, 298, 355}, {0, 0, 299, 355}},
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The one log line is expected per controller, so a controller that had already logged it
        // in an earlier row could not be used here.
        controller = std::make_shared<AUv3WrapperViewController>();
        PluginConfig config = testsupport::stereoEffectConfig();
        // Set before show(), because the first applySize already comes while the unit is being
        // set.
        config.controller.editor->onApplySize = row.onApplySize;
        platformtest::LogCapture log;
        show(config);
        MockView* view = plugin->view();
        ASSERT_NE(view, nullptr);
        // The editor, the view and the preferred size end on the size the editor was given last.
        const auto agreeOn = [&](platform::NSPoint origin) {
            const ViewRect last = view->appliedSizes().back();
            const platform::NSSize size = NSMakeSize(last.right, last.bottom);
            EXPECT_EQ(view->currentSize(), last) << "the size the editor laid itself out at";
            EXPECT_EQ(controller->view()->frame(), (platform::NSRect{origin, size}));
            EXPECT_EQ(controller->preferredContentSize(), size);
        };
        EXPECT_EQ(view->appliedSizes(), row.appliedOnShow);
        agreeOn({0, 0});

        // The sizes applied on show are skipped by this count, so the comparison below sees what
        // the host's frame caused and nothing else.
        const std::size_t before = view->appliedSizes().size();
        controller->setFrame(NSMakeRect(15, 25, 291, 355));
        const auto applied = view->appliedSizes();
        EXPECT_EQ(std::vector<ViewRect>(applied.begin() + static_cast<std::ptrdiff_t>(before), applied.end()),
                  row.appliedOnFrame);
        agreeOn({15, 25});

        const auto messages = log.messages();
        // The log covers both show() and setFrame(). The endless editor reaches the limit in each
        // of them and yet may leave a single line.
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [](const std::string& line) { return line.find("plug-in misbehaving") == 0; }),
                  row.logLines)
            << "one line for an editor that asks without end";
        EXPECT_TRUE(plugin->violations().empty()) << testing::PrintToString(plugin->violations());
    }
}

// Setting a unit has two halves: the unit is stored at once on the calling thread, and the editor
// is made later by the main run loop, where views belong.
TEST_F(EditorView, SetFromAnotherThreadReturnsAtOnceAndTheEditorComesWithTheMainRunLoop) {
    const auto unit = makeWrapper(testsupport::stereoEffectConfig());
    onAnotherThread([this, unit] { controller->setAudioUnit(unit); });
    // The new unit can be read back before the main loop has run, though no editor exists for it
    // yet.
    EXPECT_EQ(controller->getAudioUnit(), unit);
    EXPECT_EQ(plugin->log().count("controller.createEditorView"), 0u);
    EXPECT_EQ(controller->plugView(), nullptr);

    ASSERT_TRUE(runMainLoopUntil([&] { return controller->isAttached(); }));
    EXPECT_EQ(controller->view()->frame(), NSMakeRect(0, 0, 600, 400));
    EXPECT_EQ(plugin->log().count("controller.createEditorView"), 1u);
}

// makePlugView with an unchanged unit replaces the editor. The old one is fully taken down first,
// so two editors are never attached at the same time.
TEST_F(EditorView, TheOldEditorIsDetachedAndReleasedBeforeTheNextIsMade) {
    show(testsupport::stereoEffectConfig());
    // The extra reference keeps the old view alive after the controller has let go of it, so that
    // its calls and its count can still be looked at.
    const auto first = IPtr<MockView>::shared(plugin->view());
    ASSERT_TRUE(first);
    // Remembered now because the view's frame is null after the takedown. It is used as a value to
    // compare and is not called.
    IPlugFrame* firstFrame = first->frame();
    plugin->log().clear();

    controller->makePlugView();
    // The first setPlugFrame and the detach belong to the old view, the rest to the new one.
    EXPECT_EQ(plugin->log().namesAmong({"view.setPlugFrame", "view.detachFromParent", "controller.createEditorView",
                                        "view.attachToParent"}),
              (Names{"view.setPlugFrame", "view.detachFromParent", "controller.createEditorView", "view.setPlugFrame",
                     "view.attachToParent"}));
    // The second call passed null: the old view loses its frame before it is detached and cannot
    // ask for sizes during the detach.
    EXPECT_EQ(first->frames(), (std::vector<IPlugFrame*>{firstFrame, nullptr}));
    EXPECT_FALSE(first->isAttached());
    // The one reference left is the test's own.
    EXPECT_EQ(first->referenceCount(), 1) << "the controller released the old view";
    EXPECT_NE(controller->plugView(), static_cast<IPlugView*>(first.get()));
    EXPECT_TRUE(controller->isAttached());
    EXPECT_TRUE(plugin->violations().empty());
}

// Failures fall into three groups. Without a usable view the state is unavailable, a failed
// attachToParent gives refused, and a missing or odd size leaves the editor attached with whatever
// frame can be made of it. Whichever it was, teardown has to bring the controller back to none and
// release everything.
TEST_F(EditorView, FailuresLeaveADefinedEditorThatIsTakenDownCleanly) {
    // A refusal is logged where there is a window to attach to.
    ASSERT_EQ(testsupport::TestDisplay::ensure(), "") << "no X display";
    using State = EditorState;
    struct Row {
        const char* name;
        std::function<void(PluginConfig&)> misbehave;
        bool hasView;
        bool attached;
        platform::NSRect frame;
        State state;
        const char* logged; // the one line about attaching, or null for none
        Names teardown;     // calls the view gets at teardown
    };
    // A result code without a name, such as -42, is logged as its number. A size of -600 x 400
    // keeps its good half and gives 0 x 400, and the rectangle across the whole int32 range is
    // clamped to 32767 both ways. The last three rows are attached, so they alone expect a detach
    // at teardown.
    const Row rows[] = {
        {"no editor", [](PluginConfig& c) { c.controller.editor.reset(); }, false, false, platform::NSZeroRect,
         State::unavailable, nullptr, {}},
        {"no NSView", [](PluginConfig& c) { c.controller.editor->platformTypes = {"X11EmbedWindowID"}; }, false, false,
         platform::NSZeroRect, State::unavailable, nullptr, {}},
        {"attach refused", [](PluginConfig& c) { c.controller.editor->attachResult = resultFalse; }, false, false,
         platform::NSZeroRect, State::refused, "IPlugView::attachToParent answered resultFalse", {}},
        {"attach fails", [](PluginConfig& c) { c.controller.editor->attachResult = resultInternalError; }, false, false,
         platform::NSZeroRect, State::refused, "IPlugView::attachToParent answered resultInternalError", {}},
        {"attach answers nonsense", [](PluginConfig& c) { c.controller.editor->attachResult = -42; }, false, false,
         platform::NSZeroRect, State::refused, "IPlugView::attachToParent answered the result code -42", {}},
        {"attach throws", [](PluginConfig& c) { c.controller.editor->attachThrows = true; }, false, false,
         platform::NSZeroRect, State::refused, "IPlugView::attachToParent threw std::runtime_error", {}},
        {"size unknown", [](PluginConfig& c) { c.controller.editor->querySizeResult = resultFalse; }, true, true,
         platform::NSZeroRect, State::attached, nullptr, {"view.setPlugFrame", "view.detachFromParent"}},
        {"negative size", [](PluginConfig& c) { c.controller.editor->size = {0, 0, -600, 400}; }, true, true,
         NSMakeRect(0, 0, 0, 400), State::attached, nullptr, {"view.setPlugFrame", "view.detachFromParent"}},
        {"overflowing size", [](PluginConfig& c) { c.controller.editor->size = {int32Min, int32Min, int32Max, int32Max}; },
         true, true, NSMakeRect(0, 0, 32767, 32767), State::attached, nullptr,
         {"view.setPlugFrame", "view.detachFromParent"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        controller = std::make_shared<AUv3WrapperViewController>();
        std::vector<State> reported;
        // The state is read at didChange, when the property already has its new value.
        controller->addObserver("editorState", [&](const std::string&, platform::NSKeyValueChangeTiming timing) {
            if (timing == platform::NSKeyValueChangeTiming::didChange) reported.push_back(controller->editorState());
        });
        PluginConfig config = testsupport::stereoEffectConfig();
        row.misbehave(config);
        platformtest::LogCapture log;
        auto unit = show(config);
        EXPECT_EQ(controller->plugView() != nullptr, row.hasView);
        EXPECT_EQ(controller->isAttached(), row.attached);
        EXPECT_EQ(controller->view()->frame(), row.frame);
        // One entry means that observers see the outcome alone and no passing state on the way,
        // such as attached before refused.
        EXPECT_EQ(reported, std::vector<State>{row.state});
        Names attachLines;
        for (const auto& line : log.messages())
            if (line.find("attachToParent") != std::string::npos) attachLines.push_back(line);
        if (row.logged) {
            ASSERT_EQ(attachLines.size(), 1u) << testing::PrintToString(attachLines);
            // There is no detach in this list, since a view that refused its parent was never
            // attached to it.
            EXPECT_NE(attachLines[0].find(row.logged), std::string::npos) << attachLines[0];
            // The refused view was told its frame is gone and released at once.
            EXPECT_EQ(plugin->log().namesAmong({"view.setPlugFrame", "view.attachToParent", "view.detachFromParent"}),
                      (Names{"view.setPlugFrame", "view.attachToParent", "view.setPlugFrame"}));
            EXPECT_EQ(plugin->view(), nullptr);
        } else {
            EXPECT_EQ(attachLines, Names{});
        }

        // Cleared so that the calls below are those of teardown alone. A refused view was already
        // released and must get none.
        plugin->log().clear();
        controller->teardown();
        EXPECT_EQ(plugin->log().namesAmong({"view.setPlugFrame", "view.detachFromParent"}), row.teardown);
        EXPECT_EQ(controller->plugView(), nullptr);
        EXPECT_FALSE(controller->isAttached());
        EXPECT_EQ(controller->editorState(), State::none);
        EXPECT_EQ(controller->getAudioUnit(), unit) << "teardown keeps the audio unit";
        // The controller still holds the unit after teardown, so both references have to go before
        // the plug-in's objects can all be released.
        controller.reset();
        unit.reset();
        EXPECT_EQ(plugin->liveObjects(), 0) << "everything released";
        EXPECT_TRUE(plugin->violations().empty()) << testing::PrintToString(plugin->violations());
    }
}

// The frame object is reference counted, so a plug-in can hold it longer than the editor it was
// made for. It then has to answer resultFalse and must not reach a controller or a view that is
// gone.
TEST_F(EditorView, AFrameThePlugInKeepsAnswersFalseOnceItsEditorIsGone) {
    struct Row {
        const char* name;
        // Takes the pointer itself by reference, because one row destroys the controller by
        // resetting it.
        std::function<void(std::shared_ptr<AUv3WrapperViewController>&)> takeDown;
    };
    // In the second row the controller has a live editor again, and the old frame still must not
    // resize it.
    const Row rows[] = {
        {"teardown", [](auto& c) { c->teardown(); }},
        {"a new editor", [](auto& c) { c->makePlugView(); }},
        {"the controller destroyed", [](auto& c) { c.reset(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Made anew for each row, since the row before may have left a controller that was torn
        // down.
        controller = std::make_shared<AUv3WrapperViewController>();
        show(testsupport::stereoEffectConfig());
        ASSERT_NE(plugin->view(), nullptr);
        // Kept the way a plug-in might keep it: a reference beyond setPlugFrame(null).
        const auto kept = IPtr<IPlugFrame>::shared(plugin->view()->frame());
        ASSERT_TRUE(kept);
        row.takeDown(controller);
        ViewRect size{0, 0, 10, 10};
        EXPECT_EQ(kept->resizeView(nullptr, &size), resultFalse);
        // A live editor's frame answers resultOk from another thread and queues the work. Here the
        // refusal has to come at once, with no main loop running.
        EXPECT_EQ(onAnotherThread([&] { return kept->resizeView(nullptr, &size); }), resultFalse);
    }
}

// The old editor view works with the old edit controller, so the old unit may not be let go until
// its view is detached, whichever thread sets the new one.
TEST_F(EditorView, ANewAudioUnitTakesTheOldEditorDownBeforeTheOldEditControllerGoes) {
    for (const bool fromAnotherThread : {false, true}) {
        SCOPED_TRACE(fromAnotherThread ? "set from another thread" : "set on the main thread");
        controller = std::make_shared<AUv3WrapperViewController>();
        auto first = show(testsupport::stereoEffectConfig());
        // makeWrapper points plugin at the newest mock, so the first one is remembered here before
        // the second is made.
        const auto firstPlugin = plugin;
        first.reset(); // the controller holds the only reference
        const auto second = makeWrapper(testsupport::stereoEffectConfig());
        firstPlugin->log().clear();

        if (fromAnotherThread) {
            onAnotherThread([this, second] { controller->setAudioUnit(second); });
            // setAudioUnit has returned, but the old unit must be kept until the main loop has
            // taken its editor down.
            EXPECT_EQ(firstPlugin->log().count("controller.shutDown"), 0u) << "the old editor still uses its controller";
            // The null check is needed: until the second editor is made both pointers can be null,
            // and comparing them alone would end the wait too early.
            ASSERT_TRUE(runMainLoopUntil([&] { return plugin->view() && controller->plugView() == plugin->view(); }));
        } else {
            controller->setAudioUnit(second);
        }
        // shutDown comes last, after the view has lost its frame and its parent.
        EXPECT_EQ(firstPlugin->log().namesAmong({"view.setPlugFrame", "view.detachFromParent", "controller.shutDown"}),
                  (Names{"view.setPlugFrame", "view.detachFromParent", "controller.shutDown"}));
        // The first unit was held by the controller alone, so replacing it releases all of its
        // plug-in's objects.
        EXPECT_EQ(firstPlugin->liveObjects(), 0);
        EXPECT_TRUE(firstPlugin->violations().empty()) << testing::PrintToString(firstPlugin->violations());
        EXPECT_EQ(controller->plugView(), static_cast<IPlugView*>(plugin->view()));
    }
}

// One thread swaps two units as fast as it can while the main thread makes, resizes and replaces
// editors. The test checks that the units and editors stay whole during this and that the last
// unit set wins.
TEST_F(EditorView, AudioUnitsSetFromAnotherThreadNeverRaceTheMainThreadsEditor) {
    const auto first = makeWrapper(testsupport::stereoEffectConfig());
    const auto firstPlugin = plugin;
    const auto second = makeWrapper(testsupport::stereoEffectConfig());
    controller->setAudioUnit(first);
    // The last round is 199, which is odd, so the setter ends on second.
    constexpr int rounds = 200;
    std::atomic<bool> finished{false};
    std::thread setter([&] {
        for (int round = 0; round < rounds; ++round) controller->setAudioUnit(round % 2 ? second : first);
        finished = true;
    });
    // Keeps the main loop turning for as long as the setter runs, so that takedowns and new
    // editors fall between its calls.
    for (int round = 0; !finished; ++round) {
        platform::NSRunLoop::mainRunLoop().runOnce(std::chrono::milliseconds(1));
        // The width runs from 100 to 149 and starts again, so it differs in each round and is not
        // skipped as an unchanged frame.
        controller->setFrame(NSMakeRect(0, 0, 100 + round % 50, 100));
        // A swap goes straight from one unit to the other, with no moment at which the controller
        // has none.
        EXPECT_NE(controller->audioUnit(), nullptr);
    }
    setter.join();
    // Runs after the join, when the setter can queue nothing more, and goes on until a pass finds
    // no work left.
    while (platform::NSRunLoop::mainRunLoop().processPending() > 0) {
    }
    EXPECT_EQ(controller->getAudioUnit(), second);
    EXPECT_TRUE(controller->isAttached());
    EXPECT_EQ(controller->plugView(), static_cast<IPlugView*>(plugin->view()));
    EXPECT_TRUE(firstPlugin->violations().empty()) << testing::PrintToString(firstPlugin->violations());
    EXPECT_TRUE(plugin->violations().empty()) << testing::PrintToString(plugin->violations());
}

// The last reference may be dropped on any thread, but the editor has to be detached on the main
// one. The takedown is therefore left to the main run loop and happens after the controller was
// let go.
TEST_F(EditorView, AControllerDroppedOnAnotherThreadIsTakenDownOnTheMainThread) {
    show(testsupport::stereoEffectConfig());
    ASSERT_TRUE(controller->isAttached());
    plugin->log().clear();
    // Moving the pointer into the work leaves no reference on the main thread, so reset() over
    // there drops the last one. The lambda is mutable because reset() changes its captured
    // pointer.
    onAnotherThread([last = std::move(controller)]() mutable { last.reset(); });
    EXPECT_EQ(plugin->log().count("view.detachFromParent"), 0u) << "taken down off the main thread";
    ASSERT_TRUE(runMainLoopUntil([&] { return plugin->log().count("view.detachFromParent") == 1; }));
    EXPECT_EQ(plugin->log().namesAmong({"view.setPlugFrame", "view.detachFromParent"}),
              (Names{"view.setPlugFrame", "view.detachFromParent"}));
    // The view is released as well as detached.
    EXPECT_EQ(plugin->view(), nullptr);
    EXPECT_TRUE(plugin->violations().empty()) << testing::PrintToString(plugin->violations());
}

} // namespace
} // namespace viewtest
