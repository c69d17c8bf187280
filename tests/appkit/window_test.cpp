// Windows under Qt's offscreen platform: the content view follows the native widget that holds its
// place (and is not embedded, as offscreen window ids are fake), the window follows a content size,
// the main menu's key equivalents and the buttons send their actions, and closing the last window
// ends the application when its delegate says so.
#include "platform/nsapplication.h"
#include "platform/nsbutton.h"
#include "platform/nslayoutconstraint.h"
#include "platform/nsmenu.h"
#include "platform/nswindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

using namespace platform;

namespace {

// One object fills three roles: content view controller, receiver of actions, and window delegate.
// Actions and the close notification go into the same log, so a test can check both what arrived
// and in which order.
class Controller : public NSViewController, public NSResponder, public NSWindowDelegate {
public:
    std::vector<std::string> log;
    // Returns true for every selector, so the sender sees the action as handled here. The target
    // of a menu item may be left empty and the action still lands in this log.
    bool tryToPerform(const SEL& action, const std::shared_ptr<NSObject>&) override {
        log.push_back(action);
        return true;
    }
    void windowWillClose(const NSNotification& notification) override { log.push_back(notification.name); }
};

// Writes the question and the termination notice into one log, so comparing the whole vector also
// fixes their order. The answer can be changed between two runs of the application.
class QuittingDelegate : public NSApplicationDelegate {
public:
    std::vector<std::string> log;
    bool answer = true;
    void applicationWillTerminate(const NSNotification& notification) override { log.push_back(notification.name); }
    bool applicationShouldTerminateAfterLastWindowClosed(NSApplication&) override {
        log.push_back("should terminate?");
        return answer;
    }
};

// gtest builds a new fixture for each test, and members are initialised in the order they are
// declared. The application therefore has to stay above the window, since Qt allows no widget
// before its application object.
struct WindowFixture : ::testing::Test {
    std::shared_ptr<NSApplication> application = NSApplication::shared();
    std::shared_ptr<Controller> controller = std::make_shared<Controller>();
    std::shared_ptr<NSWindow> window = NSWindow::initWithContentRect(NSMakeRect(10, 10, 300, 200));

    // Runs before the fixture's members are destroyed, so the window and controller still exist
    // here unless the test dropped them. A test that has already called tearDown() gets a second
    // call, which must do no harm.
    void TearDown() override { application->tearDown(); }
    void show() {
        window->setContentViewController(controller);
        window->setDelegate(controller);
        window->makeKeyAndOrderFront(nullptr);
        // Qt's shortcuts fire only in an active window, so tests that send keys depend on this
        // wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->qtWindow()));
    }
};

TEST_F(WindowFixture, TheContentViewFollowsTheWindowAndIsNotEmbeddedOffscreen) {
    show();
    const auto view = window->contentView();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(window->isContentViewEmbedded());
    EXPECT_EQ(window->contentSize(), NSMakeSize(300, 200));
    EXPECT_EQ(view->frame().size, NSMakeSize(300, 200));

    // A pinned subview follows along.
    const auto inner = NSView::create(NSZeroRect);
    view->addSubview(inner);
    // Without this, the constraints made from the view's initial zero frame would compete with the
    // pinning ones below.
    inner->setTranslatesAutoresizingMaskIntoConstraints(false);
    for (const char* format : {"H:|-[inner]-|", "V:|-[inner]-|"})
        view->addConstraints(NSLayoutConstraint::constraintsWithVisualFormat(format, 0, {}, {{"inner", inner}}));

    // The size is chosen for round results: with the 8-point standard margin on each side, 616 -
    // 16 = 600 and 416 - 16 = 400 are left for the inner view.
    window->setContentSize(NSMakeSize(616, 416));
    QTest::qWait(50);
    EXPECT_EQ(window->contentSize(), NSMakeSize(616, 416));
    EXPECT_EQ(view->frame().size, NSMakeSize(616, 416));
    EXPECT_EQ(inner->frame(), NSMakeRect(8, 8, 600, 400));

    // Now the change starts from the native side. It is relative to the window's current size, so
    // the test need not know how much the frame around the content takes up: 616 - 100 = 516 and
    // 416 - 50 = 366, less the margins 500 by 350.
    window->qtWindow()->resize(window->qtWindow()->size() - QSize(100, 50));
    QTest::qWait(50);
    EXPECT_EQ(view->frame().size, NSMakeSize(516, 366));
    EXPECT_EQ(inner->frame(), NSMakeRect(8, 8, 500, 350));
}

TEST_F(WindowFixture, KeyEquivalentsOfTheMainMenuAndButtonsSendTheirActions) {
    auto mainMenu = NSMenu::initWithTitle("Main");
    auto fileItem = NSMenuItem::initWithTitle("File", "", "");
    // The tag is how the item is found again below, once the menu is installed.
    fileItem->setTag(123);
    fileItem->setSubmenu(NSMenu::initWithTitle("File"));
    mainMenu->addItem(fileItem);
    application->setMainMenu(mainMenu);
    const auto button = NSButton::buttonWithTitle("Play", controller, "togglePlay:");
    window->addButton(button);
    show();

    // Added after the window shows: the menu bar is rebuilt.
    mainMenu->itemWithTag(123)->submenu()->insertItem(NSMenuItem::initWithTitle("Load file...", "handleMenuSelection:", "O"), 0);
    // The item's key equivalent is a capital "O", which implies Shift, so the plain combination
    // must send nothing.
    QTest::keyClick(window->qtWindow(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(controller->log.empty()) << "Ctrl+O is not Ctrl+Shift+O";
    QTest::keyClick(window->qtWindow(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    // Comparing the whole log also proves that one key press sends the action once, even after the
    // rebuild. The item names no target, so the controller has to be found through the window.
    EXPECT_EQ(controller->log, std::vector<std::string>{"handleMenuSelection:"});

    QTest::mouseClick(button->qtButton(), Qt::LeftButton);
    EXPECT_EQ(controller->log.back(), "togglePlay:");
    // Qt reads a single "&" in a button's text as the mark of a mnemonic and shows "&&" as one.
    // The doubling must stay in the widget, and title() must undo it.
    button->setTitle("Stop & go");
    EXPECT_EQ(button->title(), "Stop & go");
    EXPECT_EQ(button->qtButton()->text().toStdString(), "Stop && go") << "shown as it is, no mnemonic";
}

TEST_F(WindowFixture, ACheckedMenuItemShowsChecked) {
    auto mainMenu = NSMenu::initWithTitle("Main");
    auto presets = NSMenuItem::initWithTitle("Presets", "", "");
    presets->setSubmenu(NSMenu::initWithTitle("Presets"));
    mainMenu->addItem(presets);
    const auto first = NSMenuItem::initWithTitle("First", "selectPreset:", "");
    presets->submenu()->addItem(first);
    application->setMainMenu(mainMenu);
    show();
    // Looks the action up anew on each call, because a rebuild of the menu bar may delete the
    // QAction found before. findChildren() searches recursively, so actions inside submenus are
    // found too.
    const auto shown = [this]() -> QAction* {
        for (QAction* action : window->qtWindow()->menuBar()->findChildren<QAction*>())
            if (action->text() == QLatin1String("First")) return action;
        return nullptr;
    };
    ASSERT_NE(shown(), nullptr);
    EXPECT_FALSE(shown()->isChecked());
    first->setState(NSControlStateValueOn);
    EXPECT_TRUE(shown()->isChecked()) << "the menu bar is rebuilt";
    first->setState(NSControlStateValueOff);
    EXPECT_FALSE(shown()->isChecked());
}

// Records what was dragged and dropped, and answers as told.
class DropTarget : public NSDraggingDestination {
public:
    // Answers both the enter and the drop. The paths are recorded before answering, so a refused
    // drag leaves entries as well.
    bool takes = true;
    std::vector<std::string> entered, dropped;
    bool draggingEntered(const std::vector<std::shared_ptr<NSURL>>& urls) override {
        for (const auto& url : urls) entered.push_back(url->path());
        return takes;
    }
    bool performDragOperation(const std::vector<std::shared_ptr<NSURL>>& urls) override {
        for (const auto& url : urls) dropped.push_back(url->path());
        return takes;
    }
};

// Drags data over the window and drops it; whether each was accepted.
std::pair<bool, bool> dragAndDrop(NSWindow& window, const QList<QUrl>& urls) {
    // The events keep only a pointer to the data, so it has to outlive both of them.
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.qtWindow(), &enter);
    // Sent even if the enter was refused, so that the two answers are checked independently.
    // sendEvent() delivers synchronously, and the accepted flags are final when it returns.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.qtWindow(), &drop);
    return {enter.isAccepted(), drop.isAccepted()};
}

TEST_F(WindowFixture, DroppedLocalFilesGoToTheDraggingDestinationWhichDecides) {
    show();
    const QList<QUrl> urls{QUrl::fromLocalFile("/music/a.wav"), QUrl("https://example.org/b.wav")};
    EXPECT_EQ(dragAndDrop(*window, urls), std::make_pair(false, false)) << "no destination";

    const auto target = std::make_shared<DropTarget>();
    window->registerForDraggedFiles(target);
    EXPECT_EQ(dragAndDrop(*window, urls), std::make_pair(true, true));
    EXPECT_EQ(target->entered, std::vector<std::string>{"/music/a.wav"}) << "only files on this machine";
    EXPECT_EQ(target->dropped, std::vector<std::string>{"/music/a.wav"});

    target->takes = false;
    EXPECT_EQ(dragAndDrop(*window, urls), std::make_pair(false, false));
    // Earlier drops left their paths here; without clearing them the emptiness check below could
    // not pass.
    target->dropped.clear();
    EXPECT_EQ(dragAndDrop(*window, {QUrl("https://example.org/b.wav")}), std::make_pair(false, false));
    EXPECT_TRUE(target->dropped.empty()) << "nothing local: the destination is not asked";
}

TEST_F(WindowFixture, TheGenericViewTakesTheContentViewsPlaceAtItsPreferredSizeAndGivesItBack) {
    show();
    // The use count shows who holds the unit: 1 is this test alone, 2 is the test and the view.
    const auto unit = std::make_shared<AUAudioUnit>();
    window->showGenericViewForAudioUnit(unit);
    ASSERT_TRUE(window->isShowingGenericView());
    QWidget* generic = window->genericView();
    ASSERT_NE(generic, nullptr);
    EXPECT_TRUE(generic->isVisible());
    EXPECT_FALSE(window->contentHost()->isVisible());
    EXPECT_EQ(unit.use_count(), 2) << "the view holds the audio unit";

    // No event loop runs between this call and the count. An old view whose deletion was merely
    // postponed would still hold its reference and make it 3. The view is fetched again
    // afterwards, since the earlier pointer may no longer be valid.
    window->showGenericViewForAudioUnit(unit);
    EXPECT_NE(window->genericView(), nullptr);
    EXPECT_EQ(unit.use_count(), 2) << "a second call replaces the view";

    window->showGenericViewForAudioUnit(nullptr);
    EXPECT_FALSE(window->isShowingGenericView());
    EXPECT_EQ(window->genericView(), nullptr);
    EXPECT_TRUE(window->contentHost()->isVisible());
    EXPECT_EQ(unit.use_count(), 1) << "and lets it go";
}

TEST_F(WindowFixture, AButtonOutlivesTheWindowThatShowedIt) {
    const auto button = NSButton::buttonWithTitle("Play", controller, "togglePlay:");
    window->addButton(button);
    show();
    // The application is torn down and the fixture's reference dropped before the check, so that
    // the window and its widgets are gone while the test still holds the button.
    application->tearDown();
    window.reset();
    EXPECT_EQ(button->qtButton(), nullptr);
    // The title lives in the Qt widget. With that gone, setting it has no effect and reading it
    // gives an empty string.
    button->setTitle("Stop");
    EXPECT_EQ(button->title(), "");
    // The counterpart: a button that was never put in a window still has its widget, so its title
    // is kept.
    const auto unshown = NSButton::buttonWithTitle("Alone", nullptr, "");
    EXPECT_EQ(unshown->title(), "Alone");
}

TEST_F(WindowFixture, ClosingTheLastWindowEndsTheApplicationWhenTheDelegateSaysSo) {
    const auto delegate = std::make_shared<QuittingDelegate>();
    application->setDelegate(delegate);
    show();
    // The zero timer fires only once run() processes events, so the close happens inside the
    // running loop.
    QTimer::singleShot(0, [this] { window->performClose(nullptr); });
    EXPECT_EQ(application->run(), 0);
    EXPECT_EQ(controller->log, std::vector<std::string>{"NSWindowWillCloseNotification"});
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"should terminate?", "NSApplicationWillTerminateNotification"}));
    EXPECT_FALSE(window->isVisible());

    // A delegate that says no keeps the application running.
    delegate->log.clear();
    // The same window is shown again and is once more the last one to close, now with the opposite
    // answer.
    delegate->answer = false;
    window->makeKeyAndOrderFront(nullptr);
    bool stillRunning = false;
    QTimer::singleShot(0, [this] { window->close(); });
    // Leaves the close 100 ms to end the application. If it did, run() would return before this
    // fires and stillRunning would stay false. Otherwise terminate() is what ends the loop.
    QTimer::singleShot(100, [&] {
        stillRunning = application->isRunning();
        application->terminate(nullptr);
    });
    EXPECT_EQ(application->run(), 0);
    EXPECT_TRUE(stillRunning);
    // The log equals the first run's, but for another reason: the question comes from the close,
    // the notice from the explicit terminate().
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"should terminate?", "NSApplicationWillTerminateNotification"}));
}

} // namespace
