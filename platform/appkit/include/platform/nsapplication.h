// NSApplication: the application object, its delegate, its main menu and windows, and the
// application main routine. A Qt application stands behind it, and Qt's event loop drives the
// platform's main run loop (nsrunloop.h): its wake-up descriptor through a socket notifier and its
// next timer date through a single-shot timer, so that main-queue work and timers (the audio
// unit's parameter timer) run inside the application.
//
//     int main(int argc, char* argv[]) {
//         NSStoryboard::setMainStoryboard(mainStoryboard());
//         return NSApplicationMain(argc, argv);
//     }
//
// NSApplicationMain makes the application, loads the main storyboard (the delegate, the main
// menu, the first window, shown in front), then runs: the delegate is told application:openFile:
// for each file named on the command line, then applicationDidFinishLaunching; Qt's event loop
// runs until terminate (Quit, the last window closed, SIGINT or SIGTERM); the delegate is told
// applicationWillTerminate; the routine returns the exit status (0). The windows, the delegate and
// Qt's application are gone by then: the application is over.
//
// The platform's application is Qt's: without QT_QPA_PLATFORM it is forced to "xcb" (editors
// are X11 windows), which needs DISPLAY. Everything here is [main-thread].
#pragma once

#include "platform/nsmenu.h"
#include "platform/nsobject.h"
#include "platform/nsresponder.h"
#include "platform/nswindow.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class NSApplication;

class NSApplicationDelegate {
public:
    virtual ~NSApplicationDelegate() = default;
    // The application has launched (its windows are loaded); the base does nothing.
    virtual void applicationDidFinishLaunching(const NSNotification& notification);
    // The application is about to end; the base does nothing.
    virtual void applicationWillTerminate(const NSNotification& notification);
    // Whether closing the last window ends the application; the base answers false.
    virtual bool applicationShouldTerminateAfterLastWindowClosed(NSApplication& sender);
    // A file named on the command line, to open; answers whether it was opened. The base opens
    // nothing.
    virtual bool applicationOpenFile(NSApplication& sender, const std::string& filename);
};

// What the main storyboard makes at launch; the application's code sets it.
struct NSStoryboard {
    std::function<std::shared_ptr<NSApplicationDelegate>()> applicationDelegate;
    std::function<std::shared_ptr<NSMenu>()> mainMenu;
    // The initial controller: the first window, with its content view controller.
    std::function<std::shared_ptr<NSWindow>()> instantiateInitialController;

    static void setMainStoryboard(NSStoryboard storyboard);
    static const NSStoryboard& mainStoryboard();
};

// Makes the application with the process arguments, loads the main storyboard and runs (above).
// Returns the exit status: 0, or 1 with a log line when there is no display to show windows on.
int NSApplicationMain(int argc, char* argv[]);

class NSApplication : public NSObject, public NSResponder, public std::enable_shared_from_this<NSApplication> {
public:
    // The application, made on the first call (with the Qt application, unless one exists, and
    // the run loop's driver). Arguments come from NSApplicationMain, else "WrapperHost" alone.
    static std::shared_ptr<NSApplication> shared();
    ~NSApplication() override;

    // Held strongly: the storyboard's objects live as long as the application.
    const std::shared_ptr<NSApplicationDelegate>& delegate() const { return appDelegate; }
    void setDelegate(std::shared_ptr<NSApplicationDelegate> delegate) { appDelegate = std::move(delegate); }

    // Shown in every window's menu bar, rebuilt there on every change of its tree.
    const std::shared_ptr<NSMenu>& mainMenu() const { return menu; }
    void setMainMenu(std::shared_ptr<NSMenu> mainMenu);

    // The windows made, in order of making; the application holds them until tearDown (a closed
    // window is hidden, not destroyed). The key window is the one last made key that still shows.
    std::vector<std::shared_ptr<NSWindow>> windows() const;
    std::shared_ptr<NSWindow> keyWindow() const;

    // The command line, program name first, without the options Qt took.
    std::vector<std::string> arguments() const;

    // Tells the delegate application:openFile: for each argument after the program name that is
    // no option, then applicationDidFinishLaunching; once.
    void finishLaunching();
    // finishLaunching, then Qt's event loop until terminate, then applicationWillTerminate; the
    // exit status.
    int run();
    bool isRunning() const { return running; }
    // Ends run (its loop stops once the current event is handled); before run, makes run return at
    // once.
    void terminate(const std::shared_ptr<NSObject>& sender);

    // Drops the windows (closing those still shown without asking the delegates), the delegate
    // and the main menu, so that what they own goes while the Qt application still exists.
    // NSApplicationMain does so after run.
    void tearDown();

    // Sends action to target, or, with none, along the responder chain: the key window's content
    // view controller, the key window, its delegate, the application, the application's delegate;
    // false when nobody performed it.
    bool sendAction(const SEL& action, const std::shared_ptr<NSResponder>& target,
                    const std::shared_ptr<NSObject>& sender);

    // Performs "terminate:".
    bool tryToPerform(const SEL& action, const std::shared_ptr<NSObject>& sender) override;

private:
    friend class NSWindow;
    struct Qt;
    NSApplication();
    void windowMade(const std::shared_ptr<NSWindow>& window);
    void windowBecameKey(const std::shared_ptr<NSWindow>& window);
    void windowClosed(const std::shared_ptr<NSWindow>& window);
    // tearDown, then Qt's application goes: NSApplicationMain's end.
    void endQt();
    // SIGINT and SIGTERM terminate, as Quit does: NSApplicationMain's.
    void terminateOnSignals();
    friend int NSApplicationMain(int argc, char* argv[]);

    std::unique_ptr<Qt> qt;
    std::shared_ptr<NSApplicationDelegate> appDelegate;
    std::shared_ptr<NSMenu> menu;
    NSObject::KeyValueObserverToken menuToken = 0;
    std::vector<std::shared_ptr<NSWindow>> windowList;
    std::weak_ptr<NSWindow> key;
    bool launched = false;
    bool running = false;
    bool terminateRequested = false;
};

} // namespace platform
