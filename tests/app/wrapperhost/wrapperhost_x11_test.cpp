// WrapperHost end to end on an X server (a private Xvfb when DISPLAY is unset), run from its product
// bundle with a generated file on its command line and the null audio device: the example effect's
// editor window lies inside the application's window, as the X server sees it, and closing the
// window (as a window manager does) ends the program with status 0; what it plays, recorded,
// has the file's level and follows the Gain dragged in the editor; the README's run command,
// without a display, makes a screenshot that shows the window and a recording of what played.
#include "testaudio.h"
#include "testsupport/testdisplay.h"

#include "examples/effect/editor/editorlayout.h"
#include "examples/effect/parameters.h"
#include "offlinehost/levels.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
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

// Starts WrapperHost with file on the null audio device, or on output when given (its standard
// error into a log of folder), and waits until its window shows.
void launch(Program& program, const enginetest::TempFolder& folder, const std::string& file,
            const std::string& output = "null") {
    ASSERT_EQ(testsupport::TestDisplay::ensure(), "") << "no X display";
    program.log = (folder / "log.txt").string();
    program.pid = ::fork();
    ASSERT_GE(program.pid, 0);
    if (program.pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("MOX3_AUDIO_OUTPUT", output.c_str(), 1);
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

// Asks the window manager's way for the window to close.
void closeWindow(Display* display, Window window) {
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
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

    closeWindow(display, application);
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(30)), 0) << readFile(program.log);

    const std::string output = readFile(program.log);
    EXPECT_NE(output.find("audio output: null device"), std::string::npos) << "the file played:\n" << output;
}

// The editor's window: the deepest viewable window inside application made by neither Qt nor the
// platform's views (a client of its own), once it shows.
Descendant findEditor(Display* display, Window application) {
    Descendant editor{};
    waitFor(
        [&] {
            std::vector<Descendant> inside;
            collect(display, application, 0, inside);
            const unsigned long qtClient = application & clientBits;
            std::set<unsigned long> others;
            for (const auto& window : inside)
                if (window.viewable && (window.window & clientBits) != qtClient) others.insert(window.window & clientBits);
            if (others.size() < 2) return false;
            editor = {};
            for (const auto& window : inside)
                if (window.viewable && (window.window & clientBits) != qtClient && window.depth > editor.depth &&
                    window.width > 50)
                    editor = window;
            return editor.window != 0;
        },
        std::chrono::seconds(20));
    return editor;
}

// A press, a move in steps and a release of the first button, through the XTest extension, in
// window's coordinates.
void drag(Display* display, Window window, int fromX, int fromY, int toX, int toY) {
    Window child = 0;
    int rootX = 0, rootY = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), fromX, fromY, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, -1, rootX, rootY, 0);
    XTestFakeButtonEvent(display, 1, True, 20);
    for (int step = 1; step <= 10; ++step)
        XTestFakeMotionEvent(display, -1, rootX + (toX - fromX) * step / 10, rootY + (toY - fromY) * step / 10, 20);
    XTestFakeButtonEvent(display, 1, False, 20);
    XFlush(display);
}

float sineOnBoth(std::uint32_t, std::int64_t frame, double rate) {
    return static_cast<float>(0.5 * std::sin(2 * 3.14159265358979 * 440 * static_cast<double>(frame) / rate));
}

double rmsDBFSOf(const std::vector<float>& samples, double rate, double from, double to) {
    const auto begin = static_cast<std::size_t>(from * rate);
    const auto end = std::min(samples.size(), static_cast<std::size_t>(to * rate));
    if (end <= begin) return -1000;
    return Orvanne::Mox::measureLevels(samples.data() + begin, end - begin).rmsDBFS();
}

TEST(WrapperHostOnX11, TheRecordingHasTheFilesLevelAndFollowsTheGainDraggedInTheEditor) {
    enginetest::TempFolder folder;
    // A 440 Hz sine of peak 0.5 on both channels: -9 dBFS RMS through the effect at its 0 dB.
    const auto file = enginetest::writeAudioFile(folder / "sine.wav", 48000, 2, 48000, &sineOnBoth);
    const auto recording = folder / "recording.wav";
    Program program;
    launch(program, folder, file.string(), "record:" + recording.string());
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([&] { return readFile(program.log).find("audio output:") != std::string::npos; },
                        std::chrono::seconds(20)));
    const Descendant editor = findEditor(program.display, program.window);
    ASSERT_NE(0u, editor.window) << "no editor window inside the application window";
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));

    // Gain from its 0 dB a third of the way down its track: about -24 dB.
    using namespace Orvanne::Examples::Effect;
    const EditorLayout layout(EditorSize{editor.width, editor.height});
    const Rect track = layout.control(1).track; // Gain
    const int x = static_cast<int>(track.x + track.width * gainNormalized(0));
    const int y = static_cast<int>(track.centreY());
    drag(program.display, editor.window, x, y, x - static_cast<int>(track.width / 3), y);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    closeWindow(program.display, program.window);
    ASSERT_EQ(program.waitForExit(std::chrono::seconds(30)), 0) << readFile(program.log);

    const enginetest::DecodedFile taken = enginetest::readWhole(recording);
    ASSERT_NE(nullptr, taken.file) << taken.error.description();
    ASSERT_EQ(2u, taken.channels.size());
    const double rate = taken.file->processingFormat()->sampleRate();
    const double seconds = static_cast<double>(taken.channels[0].size()) / rate;
    ASSERT_GT(seconds, 2.5) << "the recording is as long as the session";
    for (const auto& channel : taken.channels) {
        EXPECT_NEAR(-9.03, rmsDBFSOf(channel, rate, 0.2, 1.0), 0.5) << "the file at the effect's 0 dB";
        EXPECT_LT(rmsDBFSOf(channel, rate, seconds - 0.8, seconds - 0.1), -20.0) << "after the Gain went down";
    }
}

// The README's run command on a machine without a display: a few seconds under a virtual X
// server, a screenshot that shows the window, a recording of what played and its levels.
TEST(WrapperHostOnX11, TheRunCommandWithoutADisplayReportsAScreenshotAndARecording) {
    enginetest::TempFolder folder;
    const auto file = enginetest::writeAudioFile(folder / "sine.wav", 48000, 2, 48000, &sineOnBoth);
    const std::string output = (folder / "out.txt").string();
    const std::string command = "env -u DISPLAY ORVANNE_BUILD_DIR='" + std::string(ORVANNE_BUILD_DIR) +
                                "' WRAPPERHOST_HEADLESS_SECONDS=2 '" + std::string(RUN_WRAPPERHOST) + "' debug '" +
                                file.string() + "' >'" + output + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string printed = readFile(output);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
    const std::string run = std::string(ORVANNE_BUILD_DIR) + "/run";
    EXPECT_NE(printed.find("run: screenshot of the window: " + run + "/screenshot.png"), std::string::npos) << printed;
    EXPECT_NE(printed.find("run: recording of the output: " + run + "/recording.wav"), std::string::npos) << printed;
    // The levels of the recording: the file's sine (-9 dBFS RMS) through the effect at 0 dB.
    std::smatch level;
    ASSERT_TRUE(std::regex_search(printed, level, std::regex("channel 1: RMS (-[0-9.]+) dBFS, peak -6.0 dBFS")))
        << printed;
    EXPECT_NEAR(-9.03, std::stod(level[1].str()), 0.3) << printed;

    // Not blank: the window's pixels vary (ImageMagick tells their standard deviation, 0 to 1).
    const std::string deviationFile = (folder / "deviation.txt").string();
    const std::string measure = "convert '" + run + "/screenshot.png' -format '%[fx:standard_deviation]' info: >'" +
                                deviationFile + "'";
    ASSERT_EQ(0, std::system(measure.c_str()));
    EXPECT_GT(std::stod(readFile(deviationFile)), 0.05) << "a screenshot of one colour";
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
