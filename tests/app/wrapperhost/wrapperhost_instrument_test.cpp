// WrapperHost with the example instrument as its plug-in (it has no editor): the window shows the
// generic view of its parameters in the editor's place, at the view's preferred size, and lets it
// go when it closes.
#include "wrapperhostfixture.h"

#include "platform/augenericview.h"

#include <QMainWindow>
#include <QTimer>

using namespace wrapperhosttest;

namespace {

TEST_F(WrapperHostFixture, APlugInWithoutAnEditorGetsTheGenericViewAtItsPreferredSize) {
    launch();
    const auto unit = controller->audioEngine()->currentAudioUnit();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(controller->auV3ViewController()->plugView(), nullptr) << "the instrument has no editor";
    ASSERT_TRUE(window->isShowingGenericView());
    const auto* generic = dynamic_cast<AUGenericView*>(window->genericView());
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(generic->audioUnit(), unit);
    EXPECT_TRUE(generic->isVisibleTo(window->qtWindow()));
    EXPECT_FALSE(window->contentHost()->isVisibleTo(window->qtWindow())) << "in the editor's place";
    EXPECT_EQ(generic->size(), generic->preferredSize());

    QTimer::singleShot(0, [this] { window->close(); });
    EXPECT_EQ(application->run(), 0);
    EXPECT_FALSE(window->isShowingGenericView()) << "closing lets the audio unit go";
}

} // namespace
