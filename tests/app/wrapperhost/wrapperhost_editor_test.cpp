// WrapperHost over mock plug-ins whose editors misbehave. The wrapper fixture's module is this
// program's one plug-in module and hands out the mock a test chose; the product bundle is the main
// bundle for everything else. A view that refuses to attach leaves the generic view in the editor's
// place and one log line; an editor that asks for sizes from inside applySize ends with the window,
// the editor's controller and the editor on the size it was given last.
#include "wrapperhostfixture.h"

#include "viewrects.h"
#include "wrapperfixture.h"

#include "platform/augenericview.h"
#include "testsupport/mockplugin.h"
#include "testsupport/mockpresets.h"
#include "testsupport/mockview.h"
#include "testsupport/testdisplay.h"

#include <QMainWindow>
#include <QTest>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace wrapperhosttest;
using Orvanne::ViewRect;
using Orvanne::Mox::EditorState;
using testsupport::MockView;
using testsupport::PluginConfig;

namespace {

// Space the window keeps around the editor on each side (the standard spacing).
constexpr double spacing = 8;

// The application with the mock of config as its plug-in, the log read for the whole test.
struct WrapperHostWithMock : WrapperHostFixture {
    std::shared_ptr<testsupport::MockPlugin> plugin;
    std::vector<std::string> lines;
    LogHandler previousLog;

    void SetUp() override {
        // The editor's view has an X window to attach to, as on a desktop: a refusal is logged then.
        ASSERT_EQ(testsupport::TestDisplay::ensure(), "") << "no X display";
        previousLog = setLogHandler([this](const std::string& line) { lines.push_back(line); });
    }
    void launchWith(PluginConfig config) {
        plugin = testsupport::MockPlugin::create(std::move(config));
        wrappertest::hostPlugin(plugin);
        launch();
    }
    std::vector<std::string> linesWith(const std::string& text) const {
        std::vector<std::string> found;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
        return found;
    }
    void TearDown() override {
        WrapperHostFixture::TearDown();
        setLogHandler(previousLog);
        wrappertest::hostPlugin(nullptr);
        if (plugin) {
            EXPECT_EQ(plugin->liveObjects(), 0) << "everything released";
            EXPECT_TRUE(plugin->violations().empty()) << testing::PrintToString(plugin->violations());
        }
    }
};

// ---- A view that refuses to attach -------------------------------------------------------------

struct Refusal {
    const char* name;
    std::function<void(testsupport::ViewConfig&)> refuse;
    const char* logged; // in the one line about it
};
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class RefusingEditor : public WrapperHostWithMock, public testing::WithParamInterface<Refusal> {};

TEST_P(RefusingEditor, LeavesTheGenericViewInTheEditorsPlaceAndOneLogLine) {
    PluginConfig config = testsupport::stereoEffectConfig();
    GetParam().refuse(*config.controller.editor);
    launchWith(config);

    const auto unit = controller->audioEngine()->currentAudioUnit();
    ASSERT_NE(unit, nullptr);
    const auto editor = controller->auV3ViewController();
    EXPECT_EQ(editor->editorState(), EditorState::refused);
    EXPECT_EQ(editor->plugView(), nullptr) << "the refused view was let go";
    EXPECT_EQ(plugin->view(), nullptr);
    ASSERT_TRUE(window->isShowingGenericView());
    const auto* generic = dynamic_cast<AUGenericView*>(window->genericView());
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(generic->audioUnit(), unit);
    EXPECT_TRUE(generic->isVisibleTo(window->qtWindow()));
    EXPECT_FALSE(window->contentHost()->isVisibleTo(window->qtWindow())) << "in the editor's place";

    const auto aboutIt = linesWith("attachToParent");
    ASSERT_EQ(aboutIt.size(), 1u) << testing::PrintToString(lines);
    EXPECT_NE(aboutIt[0].find(GetParam().logged), std::string::npos) << aboutIt[0];
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RefusingEditor,
    testing::Values(Refusal{"resultFalse", [](testsupport::ViewConfig& view) { view.attachResult = Orvanne::resultFalse; },
                            "answered resultFalse"},
                    Refusal{"resultInternalError",
                            [](testsupport::ViewConfig& view) { view.attachResult = Orvanne::resultInternalError; },
                            "answered resultInternalError"},
                    Refusal{"aThrow", [](testsupport::ViewConfig& view) { view.attachThrows = true; },
                            "threw std::runtime_error"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// ---- Sizes asked for inside applySize ----------------------------------------------------------

struct Asking {
    const char* name;
    std::function<void(MockView&, const ViewRect&)> onApplySize;
    ViewRect last;  // the size the editor is given last after asking for 291 x 355 itself
    long logLines;  // about an editor asking without end
};
void PrintTo(const Asking& asking, std::ostream* out) { *out << asking.name; }

class EditorAskingInsideApplySize : public WrapperHostWithMock, public testing::WithParamInterface<Asking> {};

TEST_P(EditorAskingInsideApplySize, EndsWithWindowControllerAndEditorOnTheSizeItWasGivenLast) {
    PluginConfig config = testsupport::stereoEffectConfig();
    config.controller.editor->onApplySize = GetParam().onApplySize;
    launchWith(config);
    const auto editor = controller->auV3ViewController();
    ASSERT_EQ(editor->editorState(), EditorState::attached);
    MockView* view = plugin->view();
    ASSERT_NE(view, nullptr);

    // The person drags the editor's corner: the editor asks for 291 x 355 itself.
    ASSERT_EQ(view->requestResize({0, 0, 291, 355}), Orvanne::resultOk);
    QTest::qWait(50);
    const ViewRect last = GetParam().last;
    const NSSize size = NSMakeSize(last.right, last.bottom);
    EXPECT_EQ(view->appliedSizes().back(), last);
    EXPECT_EQ(view->currentSize(), last) << "the size the editor laid itself out at";
    EXPECT_EQ(editor->preferredContentSize(), size);
    EXPECT_EQ(editor->view()->frame(), NSMakeRect(spacing, spacing, size.width, size.height));
    EXPECT_EQ(window->contentSize(), NSMakeSize(size.width + 2 * spacing, size.height + 2 * spacing));
    EXPECT_EQ(static_cast<long>(linesWith("asked for another size").size()), GetParam().logLines)
        << "once for an editor that asks without end, at its first size and again at 291 x 355";
}

INSTANTIATE_TEST_SUITE_P(
    Editors, EditorAskingInsideApplySize,
    testing::Values(Asking{"keepingItsOwnSize",
                           [](MockView& view, const ViewRect& size) {
                               if (!(size == ViewRect{0, 0, 402, 302})) view.requestResize({0, 0, 402, 302});
                           },
                           {0, 0, 402, 302}, 0},
                    Asking{"askingForMoreEveryTime",
                           [](MockView& view, const ViewRect& size) {
                               view.requestResize({0, 0, size.right + 1, size.bottom});
                           },
                           {0, 0, 291 + Orvanne::Mox::AUv3WrapperViewController::maximumFollowUpResizes, 355}, 1}),
    [](const testing::TestParamInfo<Asking>& info) { return std::string(info.param.name); });

} // namespace
