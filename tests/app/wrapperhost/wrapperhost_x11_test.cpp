// WrapperHost end to end on an X server (a private Xvfb when DISPLAY is unset), run from its product
// bundle with a generated file on its command line and the null audio device: the example effect's
// editor window lies inside the application's window, as the X server sees it, and closing the
// window (as a window manager does) ends the program with status 0.
#include "testaudio.h"
#include "testsupport/testdisplay.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The X server hands each client a range of ids: the bits above the resource mask name the client
// (the mask is 0x1fffff on the X.Org servers).
constexpr unsigned long clientBits = ~0x1ffffful;

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

struct Descendant {
    Window window;
    int depth;
    bool viewable;
    int width, height;
};

void collect(Display* display, Window window, int depth, std::vector<Descendant>& out) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
        out.push_back({children[i], depth + 1, attributes.map_state == IsViewable, attributes.width, attributes.height});
        collect(display, children[i], depth + 1, out);
    }
    if (children) XFree(children);
}

Window findTopLevel(Display* display, const std::string& name) {
    std::vector<Descendant> all;
    collect(display, DefaultRootWindow(display), 0, all);
    for (const auto& candidate : all) {
        char* title = nullptr;
        if (XFetchName(display, candidate.window, &title) && title) {
            const bool match = name == title;
            XFree(title);
            if (match && candidate.viewable) return candidate.window;
        }
    }
    return 0;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Program {
    pid_t pid = -1;
    std::string log;
    Display* display = nullptr;
    Window window = 0; // the application's window
    ~Program() {
        if (display) XCloseDisplay(display);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // The exit status, or -1 when it has not ended within limit.
    int waitForExit(std::chrono::seconds limit) {
        int status = 0;
        const bool ended = waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit);
        if (!ended) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

// Starts WrapperHost with file on the null audio device (its standard error into a log of folder)
// and waits until its window shows.
void launch(Program& program, const enginetest::TempFolder& folder, const std::string& file) {
    ASSERT_EQ(testsupport::TestDisplay::ensure(), "") << "no X display";
    program.log = (folder / "log.txt").string();
    program.pid = ::fork();
    ASSERT_GE(program.pid, 0);
    if (program.pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("MOX3_AUDIO_OUTPUT", "null", 1);
        if (!std::freopen(program.log.c_str(), "w", stderr)) ::_exit(126);
        ::execl(WRAPPERHOST_EXECUTABLE, WRAPPERHOST_EXECUTABLE, file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    program.display = XOpenDisplay(nullptr);
    ASSERT_NE(program.display, nullptr);
    ASSERT_TRUE(waitFor([&] { return (program.window = findTopLevel(program.display, "WrapperHost")) != 0; },
                        std::chrono::seconds(30)))
        << "no window titled WrapperHost; its log:\n" << readFile(program.log);
}

TEST(WrapperHostOnX11, TheEditorIsInsideTheApplicationWindowAndClosingItExitsWithZero) {
    enginetest::TempFolder folder;
    const auto file = enginetest::writeAudioFile(folder / "sine.wav", 48000, 2, 48000);
    Program program;
    launch(program, folder, file.string());
    if (HasFatalFailure()) return;
    Display* display = program.display;
    const Window application = program.window;

    // Inside it: Qt's windows, the platform views' windows (another connection) and, deepest, the
    // editor's (a third client), viewable and of the editor's size.
    std::vector<Descendant> inside;
    std::set<unsigned long> clients;
    const bool editorShows = waitFor(
        [&] {
            inside.clear();
            clients.clear();
            collect(display, application, 0, inside);
            for (const auto& window : inside)
                if (window.viewable) clients.insert(window.window & clientBits);
            return clients.size() >= 3;
        },
        std::chrono::seconds(20));
    EXPECT_TRUE(editorShows) << "windows of " << clients.size() << " clients inside the application window";
    const unsigned long qtClient = application & clientBits;
    int editorWindows = 0;
    for (const auto& window : inside) {
        const unsigned long client = window.window & clientBits;
        if (client == qtClient || !window.viewable || window.depth < 3) continue;
        editorWindows += window.width > 50 && window.height > 50;
    }
    EXPECT_GE(editorWindows, 2) << "the views' windows and the editor's, nested in the window's native child";

    // As a window manager closes a window.
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = application;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, application, False, NoEventMask, &event);
    XFlush(display);
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(30)), 0) << readFile(program.log);

    const std::string output = readFile(program.log);
    EXPECT_NE(output.find("audio output: null device"), std::string::npos) << "the file played:\n" << output;
}

TEST(WrapperHostOnX11, SigtermEndsItAsQuitDoesWithZero) {
    enginetest::TempFolder folder;
    const auto file = enginetest::writeAudioFile(folder / "sine.wav", 48000, 2, 48000);
    Program program;
    launch(program, folder, file.string());
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([&] { return readFile(program.log).find("audio output:") != std::string::npos; },
                        std::chrono::seconds(20)));
    ::kill(program.pid, SIGTERM);
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(30)), 0) << readFile(program.log);
}

} // namespace
