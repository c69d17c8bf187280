/*
 * Owns Qt's application object and drives one program run from launch to teardown.
 * NSApplicationMain stores the arguments, makes the shared application, installs the storyboard's
 * delegate, menu and first window, then calls run and endQt. In between, run hands launch
 * arguments to the delegate and blocks in Qt's event loop until terminate ends it, whether that
 * comes from an action, a signal or the last window closing. The window list, key window, menu and
 * delegate are shared state that tearDown releases before Qt's application goes.
 */
#include "platform/nsapplication.h"

#include "runloopdriver.h"

#include "platform/mainthread.h"
#include "platform/nslog.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

// The arguments Qt's application keeps pointers to for its whole life.
struct ProcessArguments {
    // QApplication takes argc by reference and may change it, so it needs storage that outlives
    // the call. These defaults serve a program that calls shared() without NSApplicationMain.
    int argc = 1;
    char* argv[2] = {const_cast<char*>("WrapperHost"), nullptr};
    char** pointer = argv;
};
ProcessArguments& processArguments() {
    static ProcessArguments arguments;
    return arguments;
}

// See ~NSApplication.
QApplication* applicationLeftForTheEnd = nullptr;

// SIGINT and SIGTERM reach the event loop through a pipe: a handler may only write.
int signalPipe[2] = {-1, -1};
extern "C" void onTerminatingSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

NSStoryboard& storyboardStorage() {
    static NSStoryboard storyboard;
    return storyboard;
}

} // namespace

void NSApplicationDelegate::applicationDidFinishLaunching(const NSNotification&) {}
void NSApplicationDelegate::applicationWillTerminate(const NSNotification&) {}
bool NSApplicationDelegate::applicationShouldTerminateAfterLastWindowClosed(NSApplication&) { return false; }
bool NSApplicationDelegate::applicationOpenFile(NSApplication&, const std::string&) { return false; }

void NSStoryboard::setMainStoryboard(NSStoryboard storyboard) { storyboardStorage() = std::move(storyboard); }
const NSStoryboard& NSStoryboard::mainStoryboard() { return storyboardStorage(); }

// Members are destroyed in reverse order, so the notifier and the driver go before the application
// they depend on.
struct NSApplication::Qt {
    std::unique_ptr<QApplication> application; // null when someone else made Qt's application
    std::unique_ptr<RunLoopDriver> driver;
    std::unique_ptr<QSocketNotifier> signalNotifier;
};

NSApplication::NSApplication() : qt(std::make_unique<Qt>()) {
    if (!QApplication::instance()) {
        // Editors are X11 windows: X11 it is, unless the environment says otherwise.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
        auto& arguments = processArguments();
        qt->application = std::make_unique<QApplication>(arguments.argc, arguments.pointer);
    }
    // Whether the application ends with its last window is the delegate's to say.
    QApplication::setQuitOnLastWindowClosed(false);
    qt->driver = std::make_unique<RunLoopDriver>();
}

NSApplication::~NSApplication() {
    tearDown();
    qt->driver.reset();
    // Only at the process's end (a program that did not go through NSApplicationMain, a test): Qt's
    // own statics may be gone already, so Qt's application is left to the process's end, reachable.
    applicationLeftForTheEnd = qt->application.release();
}

// Does nothing when already set up or when the pipe cannot be made. The pipe and its notifier
// exist before the handlers are installed, so a handler finds a valid descriptor to write to.
void NSApplication::terminateOnSignals() {
    if (qt->signalNotifier || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    qt->signalNotifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(qt->signalNotifier.get(), &QSocketNotifier::activated, qt->signalNotifier.get(), [this] {
        char bytes[16];
        // Empties the pipe so that several signals arriving together cause one terminate. The loop
        // ends because the pipe is non-blocking and read returns -1 once nothing is left.
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        terminate(nullptr);
    });
    struct sigaction action{};
    action.sa_handler = onTerminatingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void NSApplication::endQt() {
    tearDown();
    qt->signalNotifier.reset();
    qt->driver.reset();
    qt->application.reset();
}

std::shared_ptr<NSApplication> NSApplication::shared() {
    static const std::shared_ptr<NSApplication> application(new NSApplication);
    return application;
}

// Token 0 means no observer. The old menu's observer is removed first, or changes to a replaced
// menu would still rebuild the windows. The closing rebuild also runs for a null menu, so the menu
// bars drop the old items.
void NSApplication::setMainMenu(std::shared_ptr<NSMenu> mainMenu) {
    if (menu && menuToken) menu->removeObserver(menuToken);
    menuToken = 0;
    menu = std::move(mainMenu);
    const auto rebuild = [this] {
        for (const auto& window : windowList) window->rebuildMenuBar();
    };
    if (menu) {
        menuToken = menu->addObserver(NSMenu::changeKey, [rebuild](const std::string&, NSKeyValueChangeTiming timing) {
            // Before the change the tree still holds its old items, so only the notice after it is
            // of use.
            if (timing == NSKeyValueChangeTiming::didChange) rebuild();
        });
    }
    rebuild();
}

std::vector<std::shared_ptr<NSWindow>> NSApplication::windows() const { return windowList; }

// The key window is remembered weakly and is not forgotten when hidden: it answers null while
// hidden and counts again once shown.
std::shared_ptr<NSWindow> NSApplication::keyWindow() const {
    const auto window = key.lock();
    return window && window->isVisible() ? window : nullptr;
}

std::vector<std::string> NSApplication::arguments() const {
    std::vector<std::string> list;
    for (const QString& argument : QCoreApplication::arguments()) list.push_back(argument.toStdString());
    return list;
}

void NSApplication::finishLaunching() {
    if (launched) return;
    // Set before the delegate is called, so a nested call from one of its methods returns at once.
    launched = true;
    const auto self = shared_from_this();
    if (appDelegate) {
        const auto words = arguments();
        // Starts at 1 to skip the program's name. With the words "host", "-v" and "a.wav", only
        // "a.wav" is opened, and that happens before applicationDidFinishLaunching.
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (words[i].empty() || words[i].front() == '-') continue;
            appDelegate->applicationOpenFile(*this, words[i]);
        }
        appDelegate->applicationDidFinishLaunching({"NSApplicationDidFinishLaunchingNotification", self});
    }
}

int NSApplication::run() {
    const auto self = shared_from_this();
    finishLaunching();
    int status = 0;
    // A terminate during finishLaunching comes before the event loop exists, where
    // QCoreApplication::exit has no effect. The flag remembers it, so the loop is skipped and
    // status stays 0; the delegate still hears applicationWillTerminate.
    if (!terminateRequested) {
        running = true;
        status = QApplication::exec();
        running = false;
    }
    terminateRequested = false;
    if (appDelegate) appDelegate->applicationWillTerminate({"NSApplicationWillTerminateNotification", self});
    return status;
}

void NSApplication::terminate(const std::shared_ptr<NSObject>&) {
    if (running) QCoreApplication::exit(0);
    else terminateRequested = true;
}

void NSApplication::tearDown() {
    // Moved out first: a window's teardown may ask the application for its windows.
    auto windows = std::exchange(windowList, {});
    // Delegates are detached first so that they hear nothing from windows being torn down.
    for (const auto& window : windows) window->setDelegate(nullptr);
    windows.clear();
    key.reset();
    appDelegate.reset();
    // The window list is empty by now, so this removes the menu's observer without rebuilding a
    // menu bar.
    setMainMenu(nullptr);
}

bool NSApplication::sendAction(const SEL& action, const std::shared_ptr<NSResponder>& target,
                               const std::shared_ptr<NSObject>& sender) {
    if (action.empty()) return false;
    // An explicit target has the final say: when it refuses, the action does not go on to the
    // chain.
    if (target) return target->tryToPerform(action, sender);
    // The chain holds strong references, so an action that closes a window or replaces a delegate
    // cannot destroy a responder during the walk. Casts of objects that are not responders give
    // null and are skipped. The window and the application stand in the chain themselves, the
    // latter answering "terminate:".
    std::vector<std::shared_ptr<NSResponder>> chain;
    if (const auto window = keyWindow()) {
        chain.push_back(std::dynamic_pointer_cast<NSResponder>(window->contentViewController()));
        chain.push_back(window);
        chain.push_back(std::dynamic_pointer_cast<NSResponder>(window->delegate()));
    }
    chain.push_back(shared_from_this());
    chain.push_back(std::dynamic_pointer_cast<NSResponder>(appDelegate));
    for (const auto& responder : chain)
        if (responder && responder->tryToPerform(action, sender)) return true;
    return false;
}

bool NSApplication::tryToPerform(const SEL& action, const std::shared_ptr<NSObject>& sender) {
    if (action != "terminate:") return false;
    terminate(sender);
    return true;
}

// The list keeps the window alive; closing leaves it listed, and tearDown lets it go.
void NSApplication::windowMade(const std::shared_ptr<NSWindow>& window) { windowList.push_back(window); }

void NSApplication::windowBecameKey(const std::shared_ptr<NSWindow>& window) { key = window; }

// The closing window must already be hidden, or it would count as visible here and the delegate
// would not be asked.
void NSApplication::windowClosed(const std::shared_ptr<NSWindow>&) {
    for (const auto& window : windowList)
        if (window->isVisible()) return;
    if (appDelegate && appDelegate->applicationShouldTerminateAfterLastWindowClosed(*this)) terminate(nullptr);
}

int NSApplicationMain(int argc, char* argv[]) {
    if (!isMainThread()) {
        NSLog("NSApplicationMain: called off the main thread");
        return 1;
    }
    const char* display = std::getenv("DISPLAY");
    // Checked up front because Qt aborts the process when it cannot reach a display. An empty
    // DISPLAY counts as unset.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && (!display || !*display)) {
        NSLog("no X display to show windows on: set DISPLAY (or QT_QPA_PLATFORM=offscreen to run without one)");
        return 1;
    }
    // Must come before shared(), whose first call builds QApplication from these values.
    auto& arguments = processArguments();
    arguments.argc = argc;
    arguments.pointer = argv;
    const auto application = NSApplication::shared();

    const NSStoryboard& storyboard = NSStoryboard::mainStoryboard();
    if (storyboard.applicationDelegate) application->setDelegate(storyboard.applicationDelegate());
    if (storyboard.mainMenu) application->setMainMenu(storyboard.mainMenu());
    if (storyboard.instantiateInitialController) {
        if (const auto window = storyboard.instantiateInitialController()) window->makeKeyAndOrderFront(nullptr);
    }
    application->terminateOnSignals();
    const int status = application->run();
    application->endQt();
    return status;
}

} // namespace platform
