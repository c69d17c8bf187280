// The example effect's editor as a host shows it: the wrapper loads the effect from the test
// bundle, the wrapper's view controller makes the editor, and the host embeds the controller's
// view in a window of its own, on a real X server (a private Xvfb when DISPLAY is unset). Windows
// are checked through X on the test's own connection; the main run loop runs while the test
// waits, since the editor's requests reach the controller through the main queue.
// GoogleTest before Xlib: Xlib's macros None and Bool would break its declarations.
#include <gtest/gtest.h>

#include "../editor/hostwindow.h"
#include "examples/effect/editor/editorlayout.h"
#include "examples/effect/parameters.h"
#include "offlinehost/levels.h"
#include "offlinehost/offlinehost.h"
#include "offlinehost/testsignal.h"
#include "platform/auparameter.h"
#include "platform/auparametertree.h"
#include "platform/nsrunloop.h"
#include "testsupport/testdisplay.h"
#include "view/auv3wrapperviewcontroller.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace Orvanne;
using namespace Orvanne::Mox;
using namespace Orvanne::Examples::Effect;
using editortest::HostWindow;
using editortest::Window;
using editortest::WindowSize;

constexpr double sampleRate = 48000;
constexpr uint32 blockFrames = 512;
constexpr double inputPeak = 0.5;

// Runs the main run loop until condition holds; false when it still does not after ten seconds.
bool eventually(const std::function<bool()>& condition) {
    return platform::NSRunLoop::mainRunLoop().runUntil(condition,
                                                       std::chrono::steady_clock::now() + std::chrono::seconds(10));
}

WindowSize sizeOf(const platform::NSRect& frame) {
    return {static_cast<int>(frame.size.width), static_cast<int>(frame.size.height)};
}

class EditorInHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ("", testsupport::TestDisplay::ensure());
        window = std::make_unique<HostWindow>(WindowSize{800, 600});
        ASSERT_TRUE(window->ok()) << window->why();
        std::string error;
        host = OfflineHost::create(error);
        ASSERT_NE(nullptr, host.get()) << error;
        RenderSetup setup;
        setup.sampleRate = sampleRate;
        setup.maxFrames = blockFrames;
        ASSERT_TRUE(host->prepare(setup, error)) << error;
        host->setInput(sine.source());
    }

    void TearDown() override {
        if (controller) controller->teardown();
        controller.reset();
        host.reset();
    }

    // What a host does to show the editor: a view controller for its audio unit, its view
    // embedded in the host's window. Answers the controller view's window.
    Window showEditor() {
        controller = std::make_shared<AUv3WrapperViewController>();
        const auto view = controller->view();
        controller->setAudioUnit(host->unit());
        if (!controller->isAttached()) return 0;
        if (!view->embedInNativeWindow(window->window())) return 0;
        return view->nativeWindow();
    }

    // The one window the editor made inside the controller's view (0 while there is none).
    Window editorWindow(Window viewWindow) const {
        const auto inside = window->children(viewWindow);
        return inside.size() == 1 ? inside.front() : 0;
    }

    // The output's level against the input's once the gain ramp has settled, in dB.
    double settledGainDB() {
        for (int b = 0; b < 8; ++b)
            if (host->renderBlock(blockFrames) != 0) return NAN;
        const float* out = host->output(0);
        return measureLevels(out, blockFrames).rmsDBFS() - toDBFS(inputPeak / std::sqrt(2.0));
    }

    float treeValue(ParameterId id) const { return host->unit()->parameterTree()->parameterWithAddress(id)->value(); }

    SineSource sine{1000, sampleRate, inputPeak};
    std::unique_ptr<HostWindow> window;
    std::unique_ptr<OfflineHost> host;
    std::shared_ptr<AUv3WrapperViewController> controller;
};

TEST_F(EditorInHost, TheEditorSitsInTheHostsWindowAndBothSizesFollowEachOther) {
    const Window viewWindow = showEditor();
    ASSERT_NE(0u, viewWindow);
    const std::vector<Window> hostChildren = window->children(window->window());
    ASSERT_EQ(std::vector<Window>{viewWindow}, hostChildren) << "the controller's view sits in the host's window";
    Window editor = 0;
    ASSERT_TRUE(eventually([&] { return (editor = editorWindow(viewWindow)) != 0; }));
    const WindowSize initial{defaultEditorSize.width, defaultEditorSize.height};
    EXPECT_EQ(initial, sizeOf(controller->view()->frame())) << "the view takes the editor's size";
    EXPECT_EQ(initial, window->sizeOf(viewWindow));
    EXPECT_TRUE(eventually([&] { return window->viewable(editor) && window->sizeOf(editor) == initial; }));

    // The editor asks (its grip dragged): the host's view follows, and the editor gets the size.
    const Rect grip = EditorLayout(defaultEditorSize).grip();
    const int x = static_cast<int>(grip.centreX()), y = static_cast<int>(grip.centreY());
    window->drag(editor, x, y, x + 100, y + 60);
    const WindowSize asked{initial.width + 100, initial.height + 60};
    EXPECT_TRUE(eventually([&] { return sizeOf(controller->view()->frame()) == asked; }))
        << "view is " << controller->view()->frame().size.width << " x " << controller->view()->frame().size.height;
    EXPECT_EQ(asked, sizeOf(platform::NSRect{{}, controller->preferredContentSize()}));
    EXPECT_TRUE(eventually([&] { return window->sizeOf(viewWindow) == asked && window->sizeOf(editor) == asked; }))
        << "view window " << window->sizeOf(viewWindow).width << " x " << window->sizeOf(viewWindow).height
        << ", editor window " << window->sizeOf(editor).width << " x " << window->sizeOf(editor).height;

    // The host resizes: the editor follows.
    controller->setFrame(platform::NSMakeRect(0, 0, 640, 420));
    EXPECT_TRUE(eventually([&] { return window->sizeOf(editor) == WindowSize{640, 420}; }));
}

TEST_F(EditorInHost, AGainDragInTheEditorReachesTheTreeAndTheProcessor) {
    EXPECT_NEAR(0.0, settledGainDB(), 0.1);
    const Window viewWindow = showEditor();
    ASSERT_NE(0u, viewWindow);
    Window editor = 0;
    ASSERT_TRUE(eventually([&] { return (editor = editorWindow(viewWindow)) != 0 && window->viewable(editor); }));

    const float before = treeValue(gainId);
    const Rect track = EditorLayout(defaultEditorSize).control(1).track; // Gain
    const int x = static_cast<int>(track.x + track.width * before);
    const int y = static_cast<int>(track.centreY());
    window->drag(editor, x, y, x - static_cast<int>(track.width / 3), y);
    ASSERT_TRUE(eventually([&] { return treeValue(gainId) < before - 0.2f; })) << "the tree has " << treeValue(gainId);
    host->idle();

    const float after = treeValue(gainId);
    EXPECT_FLOAT_EQ(after, static_cast<float>(host->unit()->editcontroller()->getNormalizedValue(gainId)));
    // The processor plays what the tree shows.
    EXPECT_NEAR(toPlain(gainIndex, after), settledGainDB(), 0.1);
    EXPECT_LT(settledGainDB(), -3.0);
}

TEST_F(EditorInHost, TakingTheEditorDownLeavesNoWindowEvenAfterFiftyRounds) {
    int files = 0;
    int threads = 0;
    // Counted after the first round: the platform's own X connection opens with the first view
    // window and stays for the life of the process.
    for (int round = 0; round <= 50; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            files = editortest::openFileCount();
            threads = editortest::threadCount();
        }
        const Window viewWindow = showEditor();
        ASSERT_NE(0u, viewWindow);
        ASSERT_TRUE(eventually([&] { return editorWindow(viewWindow) != 0; }));
        controller->teardown();
        EXPECT_EQ(std::vector<Window>{}, window->children(viewWindow)) << "the editor's window is gone";
        controller.reset(); // the view, and its window, go with the controller
        ASSERT_TRUE(eventually([&] { return window->children(window->window()).empty(); }));
    }
    EXPECT_EQ(files, editortest::openFileCount());
    EXPECT_TRUE(eventually([&] { return editortest::threadCount() == threads; }))
        << threads << " threads before, " << editortest::threadCount() << " after";
}

} // namespace
