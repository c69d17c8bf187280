// WrapperHost's window under Qt's offscreen platform, for the tests of its programs: the main
// window made from the storyboard's parts, a "person" who answers the panels and alerts through
// their test seams, the null audio device and the settings in a temporary folder.
#pragma once

#include "app/appdelegate.h"
#include "app/mainstoryboard.h"
#include "app/viewcontroller.h"
#include "testaudio.h"

#include "platform/nsalert.h"
#include "platform/nsapplication.h"
#include "platform/nsbundle.h"
#include "platform/nslog.h"
#include "platform/nsopenpanel.h"
#include "platform/nssavepanel.h"
#include "platform/nsuserdefaults.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace platform;
using Orvanne::Mox::AppDelegate;
using Orvanne::Mox::ViewController;

namespace wrapperhosttest {

using namespace platform;
using Orvanne::Mox::AppDelegate;
using Orvanne::Mox::ViewController;

// What the panels and the alert were shown, and what the "person" answers.
struct Person {
    // The answer to every open panel until it is changed: an empty list answers Cancel, anything
    // else OK.
    std::vector<std::shared_ptr<NSURL>> choice;
    int panels = 0;
    std::string panelTitle;
    std::vector<std::string> panelTypes;
    // In the order the constructor fills them: resize indicator, files choosable, multiple
    // selection, folders choosable, folders creatable. Only the latest open panel's values are
    // kept, as with the title and the types.
    bool panelFlags[5] = {};
    std::vector<std::vector<std::string>> alerts;
    std::shared_ptr<NSURL> saveChoice;
    int savePanels = 0;
    // The folder each panel (open or save) opened in, in order; "" for the dialog's own choice.
    std::vector<std::string> panelFolders;

    // The three seams are static and their lambdas hold this, so a Person must stay at one address
    // while it lives, and two at once would take over each other's panels.
    Person() {
        NSOpenPanel::setTestResponder([this](const NSOpenPanel& panel, std::vector<std::shared_ptr<NSURL>>& chosen) {
            ++panels;
            panelFolders.push_back(panel.directoryURL() ? panel.directoryURL()->path() : "");
            panelTitle = panel.title();
            panelTypes = panel.allowedFileTypes();
            panelFlags[0] = panel.showsResizeIndicator();
            panelFlags[1] = panel.canChooseFiles();
            panelFlags[2] = panel.allowsMultipleSelection();
            panelFlags[3] = panel.canChooseDirectories();
            panelFlags[4] = panel.canCreateDirectories();
            chosen = choice;
            return choice.empty() ? NSModalResponseCancel : NSModalResponseOK;
        });
        NSSavePanel::setTestResponder([this](const NSSavePanel& panel, std::shared_ptr<NSURL>& chosen) {
            ++savePanels;
            panelFolders.push_back(panel.directoryURL() ? panel.directoryURL()->path() : "");
            chosen = saveChoice;
            return saveChoice ? NSModalResponseOK : NSModalResponseCancel;
        });
        // Each alert becomes one row: message, informative text, then its button titles. An alert
        // with one button gives three strings. The answer is the first button whatever the alert
        // asks.
        NSAlert::setTestObserver([this](const NSAlert& alert) {
            std::vector<std::string> seen{alert.messageText(), alert.informativeText()};
            for (const auto& title : alert.buttonTitles()) seen.push_back(title);
            alerts.push_back(seen);
            return NSAlertFirstButtonReturn;
        });
    }
    // Unset here because the lambdas point into this object; a panel or alert run later would
    // otherwise call into a destroyed Person.
    ~Person() {
        NSOpenPanel::setTestResponder(nullptr);
        NSSavePanel::setTestResponder(nullptr);
        NSAlert::setTestObserver(nullptr);
    }
};

// Laid out as Person records an alert, so a test can compare it directly with an entry of
// person.alerts.
inline const std::vector<std::string> loadErrorAlert{
    "Error loading file",
    "Something went wrong loading the audio file. Please make sure to select the correct format and try again.",
    "Ok"};

// No sound device here: the engines play on the null device.
inline const bool nullOutput = ::setenv("MOX3_AUDIO_OUTPUT", "null", 1) == 0;

// The window is not made in SetUp: a test calls launch itself and may pass another bundle or
// configuration. The person is a member, so its answers are in place before launch runs.
struct WrapperHostFixture : ::testing::Test {
    std::shared_ptr<NSApplication> application = NSApplication::shared();
    enginetest::TempFolder folder;
    Person person;
    std::shared_ptr<NSWindow> window;
    std::shared_ptr<ViewController> controller;

    // A failed ASSERT here returns from launch only, not from the calling test, which would go on
    // with a null window or controller unless it checks for the failure.
    void launch(const char* bundlePath = WRAPPERHOST_BUNDLE, ViewController::Configuration configuration = {}) {
        ASSERT_TRUE(nullOutput);
        // The settings of this run only, read anew from there.
        ASSERT_EQ(::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1), 0);
        NSUserDefaults::resetStandardUserDefaults();
        // Bundle, delegate and menu are set before the window is made, so code that runs while the
        // controller loads already finds them.
        NSBundle::setMainBundle(NSBundle::bundleWithURL(NSURL::fileURLWithPath(bundlePath)));
        application->setDelegate(std::make_shared<AppDelegate>());
        application->setMainMenu(Orvanne::Mox::makeMainMenu());
        window = Orvanne::Mox::makeMainWindow(std::move(configuration));
        window->makeKeyAndOrderFront(nullptr);
        controller = std::dynamic_pointer_cast<ViewController>(window->contentViewController());
        ASSERT_NE(controller, nullptr);
        // Key events and shortcuts need an active window; without this wait chooseInMenu could
        // send its keys too early.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->qtWindow()));
    }
    // Also runs after a launch that failed halfway, when either pointer may still be null; reset
    // accepts that. The fixture's own references go before the application is torn down, then the
    // process-wide bundle and settings are reset for the next test.
    void TearDown() override {
        controller.reset();
        window.reset();
        application->tearDown();
        NSBundle::setMainBundle(nullptr);
        NSUserDefaults::resetStandardUserDefaults();
    }
    std::string buttonTitle() const { return controller->playButton->title(); }
    // A real click at the button's centre, so it passes through Qt's event handling and does
    // nothing on a disabled button. Needs a launch that succeeded.
    void clickPlay() { QTest::mouseClick(controller->playButton->qtButton(), Qt::LeftButton); }
    // Goes by the shortcut Ctrl+Shift+O rather than by calling the action. The answer must be set
    // before the key, because the panel may ask for it while keyClick is still running.
    void chooseInMenu(std::vector<std::shared_ptr<NSURL>> files) {
        person.choice = std::move(files);
        QTest::keyClick(window->qtWindow(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    }
    // Calls with the same name share one path in the test's folder; a test that needs two files
    // passes different names.
    std::shared_ptr<NSURL> sine(const std::string& name = "sine.wav") {
        return NSURL::fileURLWithPath(enginetest::writeAudioFile(folder / name, 48000, 2, 4800).string());
    }
};

} // namespace wrapperhosttest
