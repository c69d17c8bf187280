// Menus: the tree and its change notifications, key equivalents as Linux shortcuts, and actions
// travelling the responder chain.
#include "platform/nsapplication.h"
#include "platform/nsmenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform;

namespace {

// Command takes the place of Ctrl, so Control has to become another modifier, Meta, to stay
// distinct from it.
TEST(KeyEquivalents, CommandIsCtrlAndACapitalLetterAddsShift) {
    struct Row {
        const char* key;
        NSEventModifierFlags modifiers;
        const char* expected;
    };
    // "O" with Command alone already gives Ctrl+Shift+O, and adding the Shift flag gives the same
    // text, not a second Shift. A comma has no case, so it adds none. An empty key gives an empty
    // text even with a modifier set.
    const Row rows[] = {
        {"O", NSEventModifierFlagCommand, "Ctrl+Shift+O"},
        {"o", NSEventModifierFlagCommand, "Ctrl+O"},
        {"w", NSEventModifierFlagCommand | NSEventModifierFlagOption, "Ctrl+Alt+W"},
        {"q", NSEventModifierFlagControl, "Meta+Q"},
        {"O", NSEventModifierFlagCommand | NSEventModifierFlagShift, "Ctrl+Shift+O"},
        {",", NSEventModifierFlagCommand, "Ctrl+,"},
        {"", NSEventModifierFlagCommand, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(shortcutText(row.key, row.modifiers), row.expected);
    }
}

// The observer sits on the top menu only, while the edits below happen in the File submenu; each
// count therefore shows that a change climbed from the submenu to its supermenu.
TEST(NSMenu, InsertsFindsByTagAndTellsTheTopMenuOfChangesDeepInside) {
    auto top = NSMenu::initWithTitle("Main");
    auto fileItem = NSMenuItem::initWithTitle("File", "", "");
    fileItem->setTag(123);
    auto file = NSMenu::initWithTitle("File");
    file->addItem(NSMenuItem::initWithTitle("Close", "performClose:", "w"));
    fileItem->setSubmenu(file);
    top->addItem(NSMenuItem::initWithTitle("App", "", ""));
    top->addItem(fileItem);

    int changes = 0;
    // Only didChange is counted, so one edit adds one whatever other timings are reported. The
    // tree is built before this, which is why the count starts from 0.
    const auto token = top->addObserver(NSMenu::changeKey, [&](const std::string&, NSKeyValueChangeTiming timing) {
        if (timing == NSKeyValueChangeTiming::didChange) ++changes;
    });
    EXPECT_EQ(top->itemWithTag(123), fileItem);
    EXPECT_EQ(top->itemWithTag(7), nullptr);
    EXPECT_EQ(file->supermenu(), top);

    const auto load = NSMenuItem::initWithTitle("Load file...", "handleMenuSelection:", "O");
    // Reaches the submenu through the tagged item. Index 0 puts the new item before Close, giving
    // two items and the first notification.
    top->itemWithTag(123)->submenu()->insertItem(load, 0);
    EXPECT_EQ(file->itemAtIndex(0), load);
    EXPECT_EQ(file->indexOfItem(load), 0);
    EXPECT_EQ(file->numberOfItems(), 2);
    EXPECT_EQ(load->menu(), file);
    EXPECT_EQ(changes, 1);
    // Editing an item already in the tree notifies too, not only adding or removing one: the count
    // goes from 1 to 2.
    load->setKeyEquivalent("L");
    EXPECT_EQ(changes, 2);

    // Refused: an item already in a menu, an index beyond the end, null.
    file->insertItem(load, 0);
    file->insertItem(NSMenuItem::initWithTitle("Far", "", ""), 5);
    file->insertItem(nullptr, 0);
    // The refused inserts leave no trace: still two items, and no notification, so the count stays
    // at 2.
    EXPECT_EQ(file->numberOfItems(), 2);
    EXPECT_EQ(changes, 2);

    // Removal also clears the item's link back to its menu, so it could be inserted again; a
    // lookup then gives -1.
    file->removeItem(load);
    EXPECT_EQ(load->menu(), nullptr);
    EXPECT_EQ(file->indexOfItem(load), -1);
    EXPECT_EQ(changes, 3);
    // The observer refers to the local count, so it is removed while that still exists.
    top->removeObserver(token);
}

// A responder that performs one action and records who asked.
class Recorder : public NSResponder {
public:
    // The log is held by reference and shared by all recorders of a test, so it must outlive them;
    // its order is the order in which they acted.
    explicit Recorder(std::string performs, std::string name, std::vector<std::string>& log)
        : performs(std::move(performs)), name(std::move(name)), log(log) {}
    // False means "not mine" and lets the search go on to the next responder; true ends it. Only a
    // performed action is logged, so a responder that was asked and declined does not show.
    bool tryToPerform(const SEL& action, const std::shared_ptr<NSObject>&) override {
        if (action != performs) return false;
        log.push_back(name + " " + action);
        return true;
    }

private:
    std::string performs, name;
    std::vector<std::string>& log;
};

// The inherited constructor takes the action, the label and the log for Recorder; the controller
// base is default-constructed. The two delegates below are built the same way.
class RecordingController : public NSViewController, public Recorder {
public:
    using Recorder::Recorder;
};

class RecordingWindowDelegate : public NSWindowDelegate, public Recorder {
public:
    using Recorder::Recorder;
};

class RecordingAppDelegate : public NSApplicationDelegate, public Recorder {
public:
    using Recorder::Recorder;
};

// Each link of the chain performs a different action, so the label in the log tells how far an
// action travelled before it was taken.
TEST(NSApplication, ActionsWithoutATargetTravelTheResponderChain) {
    std::vector<std::string> log;
    const auto application = NSApplication::shared();
    const auto window = NSWindow::initWithContentRect(NSMakeRect(0, 0, 200, 100));
    const auto controller = std::make_shared<RecordingController>("fromController:", "controller", log);
    const auto windowDelegate = std::make_shared<RecordingWindowDelegate>("fromWindowDelegate:", "window delegate", log);
    const auto appDelegate = std::make_shared<RecordingAppDelegate>("fromAppDelegate:", "app delegate", log);
    window->setContentViewController(controller);
    window->setDelegate(windowDelegate);
    application->setDelegate(appDelegate);
    window->makeKeyAndOrderFront(nullptr);
    // The sends without a target start from the key window; if it were not key, the checks below
    // would fail for the wrong reason.
    ASSERT_EQ(application->keyWindow(), window);

    // Performs the same action as the controller but under another label, so the log shows which
    // of the two was asked when a target is given.
    const auto target = std::make_shared<Recorder>("fromController:", "target", log);
    EXPECT_TRUE(application->sendAction("fromController:", nullptr, nullptr));
    EXPECT_TRUE(application->sendAction("fromWindowDelegate:", nullptr, nullptr));
    EXPECT_TRUE(application->sendAction("fromAppDelegate:", nullptr, nullptr));
    EXPECT_TRUE(application->sendAction("fromController:", target, nullptr));
    EXPECT_FALSE(application->sendAction("nobody:", nullptr, nullptr));
    EXPECT_FALSE(application->sendAction("fromAppDelegate:", target, nullptr)) << "a target is asked alone";
    // Six sends but four entries: the two that returned false reached nobody who performs them.
    EXPECT_EQ(log, (std::vector<std::string>{"controller fromController:", "window delegate fromWindowDelegate:",
                                             "app delegate fromAppDelegate:", "target fromController:"}));

    // The window itself performs performClose:, the application terminate:.
    EXPECT_TRUE(application->sendAction("performClose:", nullptr, nullptr));
    EXPECT_FALSE(window->isVisible());
    // The controller is still alive in this test and would perform the action, yet it is no longer
    // reached once its window has closed.
    EXPECT_FALSE(application->sendAction("fromController:", nullptr, nullptr)) << "no key window: its chain is gone";
    EXPECT_TRUE(application->sendAction("terminate:", nullptr, nullptr));
    EXPECT_EQ(application->run(), 0) << "terminated before it ran: run returns at once";
    // The application is shared by the whole process, so the delegate and the termination must not
    // carry over to a later test.
    application->tearDown();
}

} // namespace
