// The example effect's editor embedded in a host window on a real X server (a private Xvfb when
// DISPLAY is unset). Everything about windows is checked through X on the test's own connection;
// the editor's thread is waited for with bounded polling.
// GoogleTest before Xlib: Xlib's macros None and Bool would break its declarations.
#include <gtest/gtest.h>

#include "../effecttestsupport.h"
#include "examples/effect/editor/effecteditor.h"
#include "examples/effect/editor/editorlayout.h"
#include "examples/effect/programs.h"
#include "examples/programchange.h"
#include "hostwindow.h"
#include "orvanne/stringconvert.h"
#include "testsupport/testdisplay.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace effecttest;
using editortest::eventually;
using editortest::HostWindow;
using editortest::WindowSize;
using Gesture = testsupport::RecordingComponentHandler::Gesture;

// The editor's default size as a WindowSize, so that it compares directly with what the X server
// reports.
constexpr WindowSize defaultSize{defaultEditorSize.width, defaultEditorSize.height};

// The host's frame: records the sizes the editor asks for (from the editor's thread) and counts
// the references it holds.
class RecordingFrame final : public IPlugFrame {
public:
    ResultCode queryInterface(const TUID iid, void** obj) override {
        if (!obj) return resultInvalidArgument;
        if (iidEqual(iid, FUnknown::iid.data) || iidEqual(iid, IPlugFrame::iid.data))
            return answerInterface(static_cast<IPlugFrame*>(this), obj);
        *obj = nullptr;
        return resultNoInterface;
    }
    // Counts without ever deleting, since the frames live in the fixture or on a test's stack. The
    // count starts at 0, so its value is exactly the number of references the view holds.
    uint32 addRef() override { return static_cast<uint32>(++references); }
    uint32 release() override { return static_cast<uint32>(--references); }
    ResultCode resizeView(IPlugView*, ViewRect* size) override {
        // The editor's thread writes here while the test thread polls requested(), hence the lock
        // on both sides.
        std::lock_guard lock(mutex);
        // A null size is recorded as an empty WindowSize, so a bad request shows up in the
        // comparison instead of crashing. The frame resizes nothing itself; a test answers with
        // applySize when it wants to.
        requests.push_back(size ? WindowSize{size->width(), size->height()} : WindowSize{});
        return resultOk;
    }

    std::vector<WindowSize> requested() const {
        std::lock_guard lock(mutex);
        // Returns a copy made under the lock, so the caller can examine it while more requests
        // arrive.
        return requests;
    }
    std::atomic<int> references{0};

private:
    // Mutable so that the const requested() can lock it.
    mutable std::mutex mutex;
    std::vector<WindowSize> requests;
};

// The text the controller gives for a value. Tests compare the editor with this and not with fixed
// strings, so that both must use the same formatting.
std::string controllerText(EffectController& controller, ParameterId id, ParamValue value) {
    String128 text{};
    controller.valueToString(id, value, text);
    return Mox::StringConvert::convert(text);
}

// A host window, the controller with a recording handler, and its editor view, not yet attached.
class EffectEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come first, as the host window needs a display to connect to.
        ASSERT_EQ(testsupport::TestDisplay::ensure(), "") << "no X display";
        host = std::make_unique<HostWindow>(defaultSize);
        ASSERT_TRUE(host->ok()) << host->why();
        controller->attachComponentHandler(&handler);
        view = IPtr<IPlugView>(controller->createEditorView("editor"));
        ASSERT_TRUE(view);
    }
    void TearDown() override {
        // The view goes first, while the host window and the handler it may still use exist. The
        // handler is then taken from the controller, and the host window closes last.
        view = nullptr;
        controller->attachComponentHandler(nullptr);
        host.reset();
    }

    // The cast holds because SetUp created the view under the name "editor". It must not be called
    // once a test has set view to null.
    EffectEditor& editor() { return *static_cast<EffectEditor*>(view.get()); }

    // Attaches and waits until the editor's window is mapped and has drawn once; 0 on failure.
    Window attach() {
        if (view->attachToParent(host->handle(), "NSView") != resultOk) return 0;
        Window window = 0;
        eventually([&] {
            const auto children = host->children(host->window());
            // Accepts a child only when it is the sole one and viewable, so a test must remove its
            // own child windows before calling attach().
            window = children.size() == 1 && host->viewable(children[0]) ? children[0] : 0;
            return window != 0 && !editor().shownText(gainIndex).empty();
        });
        return window;
    }

    // The gesture calls so far, once the editor has sent an endEdit (or after the wait's limit).
    std::vector<Gesture> finishedGesture() {
        // Input travels through the X server to the editor's thread, so the calls arrive some time
        // after the click. Clear the handler's gestures before sending input, or the end of an
        // earlier gesture satisfies this wait at once.
        eventually([&] {
            const auto calls = handler.gestures();
            return !calls.empty() && calls.back().kind == Gesture::end;
        });
        return handler.gestures();
    }

    std::unique_ptr<HostWindow> host;
    RecordingHandler handler;
    // Not installed by SetUp; a test that needs a frame passes it to setPlugFrame itself.
    RecordingFrame frame; // outlives the view, which may hold it
    IPtr<EffectController> controller = makeController();
    IPtr<IPlugView> view;
};

TEST_F(EffectEditorTest, EmbedsItsWindowUnderTheHostsWindowAndTakesItAwayOnDetach) {
    const Window window = attach();
    ASSERT_NE(window, 0u) << "no mapped editor window under the host's window";
    EXPECT_EQ(host->sizeOf(window), defaultSize);
    XWindowAttributes mine{}, parents{};
    XGetWindowAttributes(host->display(), window, &mine);
    XGetWindowAttributes(host->display(), host->window(), &parents);
    // The same depth and visual as the parent, which X requires for a child that copies its
    // parent's background or shares its colormap.
    EXPECT_EQ(mine.depth, parents.depth);
    EXPECT_EQ(mine.visual, parents.visual);
    ViewRect size{};
    EXPECT_EQ(resultOk, view->querySize(&size));
    EXPECT_EQ(WindowSize(size.width(), size.height()), defaultSize);
    EXPECT_EQ(resultFalse, view->attachToParent(host->handle(), "NSView")) << "attached already";

    EXPECT_EQ(resultOk, view->detachFromParent());
    // Checked without polling: the window must be gone by the time detachFromParent returns, since
    // a host may destroy its own window next.
    EXPECT_TRUE(host->children(host->window()).empty());
    EXPECT_EQ(resultFalse, view->detachFromParent());
}

TEST_F(EffectEditorTest, AnswersOnlyTheX11PlatformType) {
    struct Case {
        const char* type;
        ResultCode expected;
    };
    // An unknown or empty type is simply unsupported, while null is an invalid argument.
    for (const Case& c : {Case{"NSView", resultOk}, Case{"HWND", resultFalse}, Case{"X11EmbedWindowID", resultFalse},
                          Case{"", resultFalse}, Case{nullptr, resultInvalidArgument}})
        EXPECT_EQ(c.expected, view->supportsPlatformType(c.type)) << (c.type ? c.type : "(null)");
}

TEST_F(EffectEditorTest, RefusesParentsItCannotUseAndLeavesNothingBehind) {
    // A pixmap has a valid X id but is no window, so the editor has to ask the server what the id
    // stands for.
    const Pixmap pixmap = XCreatePixmap(host->display(), host->window(), 8, 8,
                                        static_cast<unsigned>(DefaultDepth(host->display(), 0)));
    // An input-only window can have children, but none that draw, so it cannot hold the editor.
    const Window inputOnly = XCreateWindow(host->display(), host->window(), 0, 0, 10, 10, 0, 0, InputOnly,
                                           CopyFromParent, 0, nullptr);
    // The editor looks these ids up on a connection of its own. Without the sync, its request
    // could reach the server before they exist.
    XSync(host->display(), False);
    auto handleOf = [](unsigned long id) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)); };
    // Copied into a string, because the setenv calls below may invalidate the pointer getenv
    // returns.
    const std::string display = std::getenv("DISPLAY");
    struct Case {
        const char* what;
        void* parent;
        const char* type;
        const char* displayName; // DISPLAY during the call
        ResultCode expected;
    };
    const Case cases[] = {
        {"null parent", nullptr, "NSView", nullptr, resultInvalidArgument},
        {"null type", host->handle(), nullptr, nullptr, resultInvalidArgument},
        {"other platform type", host->handle(), "HWND", nullptr, resultFalse},
        {"a pixmap, no window", handleOf(pixmap), "NSView", nullptr, resultFalse},
        {"an input-only window", handleOf(inputOnly), "NSView", nullptr, resultFalse},
        {"an id nothing has", handleOf(0x7FFFFFF0u), "NSView", nullptr, resultFalse},
        {"no X server", host->handle(), "NSView", ":4711", resultFalse},
    };
    // Taken after the display connection and the two helper resources exist, so any later
    // difference comes from the refused attach.
    const int files = editortest::openFileCount();
    const int threads = editortest::threadCount();
    for (const Case& c : cases) {
        // Changes DISPLAY for this one call, so that the editor's own connection fails while the
        // test's open one keeps working. It is restored right after.
        if (c.displayName) ::setenv("DISPLAY", c.displayName, 1);
        EXPECT_EQ(c.expected, view->attachToParent(c.parent, c.type)) << c.what;
        ::setenv("DISPLAY", display.c_str(), 1);
        // The input-only helper is itself a child of the host window, so it is the one child
        // expected here.
        EXPECT_EQ(host->children(host->window()), std::vector<Window>{inputOnly}) << c.what;
        EXPECT_EQ(files, editortest::openFileCount()) << c.what;
        EXPECT_EQ(threads, editortest::threadCount()) << c.what;
        EXPECT_EQ(resultFalse, view->detachFromParent()) << c.what << ": nothing is attached";
    }
    // Removed before the attach below, which waits for the editor to be the single child.
    XDestroyWindow(host->display(), inputOnly);
    XFreePixmap(host->display(), pixmap);
    EXPECT_NE(attach(), 0u) << "a refusal leaves the view usable";
}

TEST_F(EffectEditorTest, DraggingTheGripAsksTheFrameAndTheHostsSizesReachTheWindow) {
    // Set before attaching, so the editor has someone to ask as soon as the grip is dragged.
    ASSERT_EQ(resultOk, view->setPlugFrame(&frame));
    const Window window = attach();
    ASSERT_NE(window, 0u);

    // The grip's position comes from the same layout class the editor uses, so the test follows
    // changes to the layout.
    const Rect grip = EditorLayout(defaultEditorSize).grip();
    const int x = static_cast<int>(grip.centreX()), y = static_cast<int>(grip.centreY());
    host->drag(window, x, y, x + 40, y + 30);
    const WindowSize asked{defaultSize.width + 40, defaultSize.height + 30};
    // Looks at the last request, since a drag may produce several intermediate ones on its way to
    // 40 and 30 more.
    EXPECT_TRUE(eventually([&] {
        const auto requests = frame.requested();
        return !requests.empty() && requests.back() == asked;
    })) << "requests: " << frame.requested().size();
    EXPECT_EQ(host->sizeOf(window), defaultSize) << "the window waits for the host's answer";

    // The host answers with applySize.
    ViewRect applied{0, 0, asked.width, asked.height};
    EXPECT_EQ(resultOk, view->applySize(&applied));
    // The new size has to pass through the editor's thread and the X server, so it is awaited
    // rather than read once.
    EXPECT_TRUE(eventually([&] { return host->sizeOf(window) == asked; }));
    ViewRect size{};
    view->querySize(&size);
    EXPECT_EQ(WindowSize(size.width(), size.height()), asked);

    // The host resizes its window: the editor follows, but not below its minimum.
    struct Case {
        WindowSize parent;
        WindowSize expected;
    };
    // 640 x 420 is taken as it is; 200 x 100 is below the minimum, so the editor stays at its
    // minimum size and is larger than its parent.
    for (const Case& c : {Case{{640, 420}, {640, 420}}, Case{{200, 100}, {minimumEditorSize.width, minimumEditorSize.height}}}) {
        // No applySize here: the editor has to notice the parent's new size by itself.
        host->resize(c.parent);
        EXPECT_TRUE(eventually([&] { return host->sizeOf(window) == c.expected; }))
            << c.parent.width << "x" << c.parent.height << " gave " << host->sizeOf(window).width << "x"
            << host->sizeOf(window).height;
        view->querySize(&size);
        EXPECT_EQ(WindowSize(size.width(), size.height()), c.expected);
    }

    // Left and right are both 10, so the width is 0 and the size is refused.
    ViewRect empty{10, 10, 10, 50};
    EXPECT_EQ(resultInvalidArgument, view->applySize(&empty));
    EXPECT_EQ(resultInvalidArgument, view->applySize(nullptr));
    // The width would be 4000000000, more than a 32-bit int holds. The result must be the maximum
    // size, not a negative width from the overflow.
    ViewRect huge{-2000000000, 0, 2000000000, 2000000000};
    EXPECT_EQ(resultOk, view->applySize(&huge));
    view->querySize(&size);
    EXPECT_EQ(WindowSize(size.width(), size.height()),
              WindowSize(maximumEditorSize.width, maximumEditorSize.height));
}

TEST_F(EffectEditorTest, DraggingASliderIsOneGestureMovingItsValueTheWayOfTheMouse) {
    const Window window = attach();
    ASSERT_NE(window, 0u);
    const EditorLayout layout(defaultEditorSize);
    struct Case {
        const char* what;
        // The position in editorControls, which is not the parameter's index; the loop looks that
        // up in the table entry.
        std::size_t control; // in editorControls
        int dx;
    };
    for (const Case& c : {Case{"Gain to the right", 1, 30}, Case{"Gain to the left", 1, -120},
                          Case{"Cutoff to the left", 3, -60}}) {
        handler.clearGestures();
        const std::size_t index = editorControls[c.control].parameter;
        const ParameterId id = parameterTable()[index].id;
        // Read anew for each case, as the second drag of Gain starts where the first one ended.
        const ParamValue before = controller->getNormalizedValue(id);
        const Rect track = layout.control(c.control).track;
        // Presses at the point of the track that stands for the current value, so the press alone
        // causes no jump.
        const int x = static_cast<int>(track.x + track.width * before);
        const int y = static_cast<int>(track.centreY());
        host->drag(window, x, y, x + c.dx, y);

        const auto calls = finishedGesture();
        // At least a begin, one value and an end; the number of values in between depends on how
        // many motion events arrive.
        ASSERT_GE(calls.size(), 3u) << c.what;
        EXPECT_EQ(Gesture::begin, calls.front().kind) << c.what;
        EXPECT_EQ(Gesture::end, calls.back().kind) << c.what;
        ParamValue last = before;
        for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
            EXPECT_EQ(Gesture::perform, calls[i].kind) << c.what;
            // Each value is compared with the one before: dragging right must raise it every time,
            // dragging left must never raise it.
            EXPECT_EQ(c.dx > 0, calls[i].value > last) << c.what << ": call " << i;
            last = calls[i].value;
        }
        for (const Gesture& call : calls) EXPECT_EQ(id, call.id) << c.what;
        // A drag of dx pixels moves the value by dx / width: 30 pixels on a track 300 wide would
        // be 0.1. The tolerance of one and a half pixels covers the cut to whole coordinates.
        EXPECT_NEAR(before + c.dx / track.width, last, 1.5 / track.width) << c.what;
        EXPECT_EQ(last, controller->getNormalizedValue(id)) << c.what << ": the controller's own value follows";
        const std::string text = controllerText(*controller, id, last);
        // The text is drawn on the editor's thread, so it may trail the controller's value for a
        // moment.
        EXPECT_TRUE(eventually([&] { return editor().shownText(index) == text; }))
            << c.what << ": shows " << editor().shownText(index) << ", not " << text;
    }
}

TEST_F(EffectEditorTest, WheelAndClickEditTheControlUnderThePointer) {
    const Window window = attach();
    ASSERT_NE(window, 0u);
    const EditorLayout layout(defaultEditorSize);
    struct Case {
        const char* what;
        std::size_t control;
        unsigned button;
        ParamValue change;
    };
    // X reports the wheel as buttons 4 and 5, and one notch moves the value by 0.01. The second
    // Bypass click relies on the first having switched it on, hence the change of -1.
    for (const Case& c : {Case{"wheel up on Gain", 1, Button4, 0.01}, Case{"wheel down on Mix", 2, Button5, -0.01},
                          Case{"click on Bypass", 0, Button1, 1.0}, Case{"click on Bypass again", 0, Button1, -1.0}}) {
        handler.clearGestures();
        const ParameterId id = parameterTable()[editorControls[c.control].parameter].id;
        const ParamValue before = controller->getNormalizedValue(id);
        const Rect track = layout.control(c.control).track;
        host->click(window, static_cast<int>(track.centreX()), static_cast<int>(track.centreY()), c.button);

        const auto calls = finishedGesture();
        // One click or notch is a complete gesture by itself: begin, a single value, end.
        ASSERT_EQ(3u, calls.size()) << c.what;
        EXPECT_EQ(Gesture::begin, calls[0].kind) << c.what;
        EXPECT_EQ(Gesture::perform, calls[1].kind) << c.what;
        EXPECT_EQ(Gesture::end, calls[2].kind) << c.what;
        for (const Gesture& call : calls) EXPECT_EQ(id, call.id) << c.what;
        EXPECT_NEAR(before + c.change, calls[1].value, 1e-9) << c.what;
        EXPECT_EQ(calls[1].value, controller->getNormalizedValue(id)) << c.what;
    }
    handler.clearGestures();
    // Control 4 is the output level meter; it gets both a click and a wheel notch.
    const Rect meter = layout.control(4).track;
    host->click(window, static_cast<int>(meter.centreX()), static_cast<int>(meter.centreY()), Button1);
    host->click(window, static_cast<int>(meter.centreX()), static_cast<int>(meter.centreY()), Button4);
    XSync(host->display(), False);
    // A read-only meter takes no edits; the title bar neither. The next click proves the editor
    // has handled the ones before it.
    const Rect bypass = layout.control(0).track;
    host->click(window, static_cast<int>(bypass.centreX()), static_cast<int>(bypass.centreY()), Button1);
    const auto calls = finishedGesture();
    ASSERT_FALSE(calls.empty());
    // X delivers events in order, so had the meter accepted an edit, the first call would carry
    // its id and not that of Bypass.
    EXPECT_EQ(ParameterId(bypassId), calls.front().id);
}

TEST_F(EffectEditorTest, ShowsTheValuesTheHostSets) {
    ASSERT_NE(attach(), 0u);
    struct Case {
        ParameterId id;
        ParamValue value;
    };
    // Includes the output level: users cannot edit the meter, but the host may set it and the
    // editor must show it.
    for (const Case& c : {Case{gainId, gainNormalized(-12.0)}, Case{mixId, 0.25}, Case{cutoffId, cutoffNormalized(880)},
                          Case{bypassId, 1.0}, Case{outputLevelId, 0.5}}) {
        ASSERT_EQ(resultOk, controller->setNormalizedValue(c.id, c.value));
        const std::string text = controllerText(*controller, c.id, c.value);
        // Dereferenced without a check, as the ids above are all in the parameter table.
        const std::size_t index = *indexOf(c.id);
        EXPECT_TRUE(eventually([&] { return editor().shownText(index) == text; }))
            << parameterTable()[index].title << " shows " << editor().shownText(index) << ", not " << text;
    }
    // A program sets several values at once.
    ASSERT_EQ(resultOk, controller->setNormalizedValue(programId, Orvanne::Examples::normalizedFromProgram(2, programCount)));
    // Read from the controller after the program was set, so the test does not depend on the
    // numbers in the program table.
    const std::string gain = controllerText(*controller, gainId, controller->getNormalizedValue(gainId));
    EXPECT_TRUE(eventually([&] { return editor().shownText(gainIndex) == gain; })) << editor().shownText(gainIndex);
}

TEST_F(EffectEditorTest, KeepsOneReferenceToTheCurrentFrame) {
    // Local frames that die before the fixture's view does, so the view must have dropped them by
    // the end of the test.
    RecordingFrame first, second;
    view->setPlugFrame(&first);
    EXPECT_EQ(1, first.references.load());
    view->setPlugFrame(&second);
    // Replacing the frame releases the old one at once; a reference kept here would point to a
    // dead frame later.
    EXPECT_EQ(0, first.references.load());
    EXPECT_EQ(1, second.references.load());
    view->setPlugFrame(nullptr);
    EXPECT_EQ(0, second.references.load());
    view->setPlugFrame(&first);
    ASSERT_NE(attach(), 0u);
    view = nullptr; // released while attached: the window goes with it
    // Releasing an attached view must also give back its frame and remove the window before the
    // release returns, as neither check waits.
    EXPECT_EQ(0, first.references.load());
    EXPECT_TRUE(host->children(host->window()).empty());
}

TEST_F(EffectEditorTest, FiftyAttachCyclesLeaveNoWindowFileOrThread) {
    // One cycle first: Xlib, cairo and the font library keep what they load once per process.
    ASSERT_NE(attach(), 0u);
    ASSERT_EQ(resultOk, view->detachFromParent());
    // The baseline for the comparison at the end, taken while nothing is attached.
    const int files = editortest::openFileCount();
    const int threads = editortest::threadCount();
    for (int cycle = 0; cycle < 50; ++cycle) {
        IPtr<IPlugView> another(controller->createEditorView("editor"));
        ASSERT_EQ(resultOk, another->attachToParent(host->handle(), "NSView")) << "cycle " << cycle;
        // Even cycles change a value and then release the view while it is attached, so the editor
        // may close with a redraw still pending.
        if (cycle % 2 == 0) controller->setNormalizedValue(gainId, cycle / 50.0);
        // Every other view is released while attached, which closes it as detaching does.
        if (cycle % 2 == 1) {
            ASSERT_EQ(resultOk, another->detachFromParent()) << "cycle " << cycle;
        }
    }
    EXPECT_TRUE(host->children(host->window()).empty());
    // Compared exactly and without waiting: even one file or thread left in each cycle would add
    // up to 50, and a thread must have ended when the view closes.
    EXPECT_EQ(files, editortest::openFileCount());
    EXPECT_EQ(threads, editortest::threadCount());
}

} // namespace
