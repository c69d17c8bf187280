// The editor view controller on a real X server: the handle the editor attaches to is the view's
// window, which a host then places in its own window.
#include "viewcontrollerfixture.h"
#include "xprobe.h"

#include "testsupport/mockpresets.h"
#include "testsupport/mockview.h"
#include "testsupport/testdisplay.h"

#include <cstdint>
#include <memory>

namespace viewtest {
namespace {

// These tests ask the X server itself, through a second connection, whether the view's window is
// where the controller says it is.
class EditorWindow : public ViewControllerTest {
protected:
    // The display has to exist before the probe connects to it. A failed assertion here keeps the
    // test body from running with a null probe or a closed one.
    void SetUp() override {
        ASSERT_EQ(testsupport::TestDisplay::ensure(), "") << "no X display";
        probe = std::make_unique<XProbe>();
        ASSERT_TRUE(probe->isOpen()) << "the test cannot reach the display";
    }

    std::unique_ptr<XProbe> probe;
};

TEST_F(EditorWindow, TheEditorAttachesToTheViewsWindowWhichTheHostThenPlaces) {
    show(testsupport::stereoEffectConfig());
    testsupport::MockView* editor = plugin->view();
    ASSERT_NE(editor, nullptr);
    const Window window = controller->view()->nativeWindow();
    ASSERT_NE(window, 0u);
    ASSERT_EQ(editor->attachCalls().size(), 1u);
    EXPECT_EQ(editor->attachCalls()[0].parent, reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)));
    EXPECT_EQ(editor->attachCalls()[0].type, "NSView");
    // Until a host takes it in, the window is a child of the root and stays unmapped.
    EXPECT_TRUE(probe->becomes(window, {probe->root(), 0, 0, 600, 400, IsUnmapped}));

    const Window host = probe->createWindow(probe->root(), 0, 0, 1024, 768);
    ASSERT_TRUE(controller->view()->embedInNativeWindow(host));
    // IsViewable needs every ancestor to be mapped too, which createWindow sees to for the host.
    EXPECT_TRUE(probe->becomes(window, {host, 0, 0, 600, 400, IsViewable}));
    EXPECT_EQ(editor->requestResize({0, 0, 300, 200}), Orvanne::resultOk);
    EXPECT_TRUE(probe->becomes(window, {host, 0, 0, 300, 200, IsViewable}));

    // Destroying the controller removes its own window and leaves the host's alone.
    controller.reset();
    EXPECT_TRUE(probe->vanishes(window));
    EXPECT_TRUE(probe->exists(host));
}

} // namespace
} // namespace viewtest
