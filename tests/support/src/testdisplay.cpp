#include "testsupport/testdisplay.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {
namespace {

pid_t serverPid = 0;

void stopServer() {
    if (serverPid <= 0) return;
    ::kill(serverPid, SIGTERM);
    int status = 0;
    ::waitpid(serverPid, &status, 0);
    serverPid = 0;
}

// Starts Xvfb, which writes the display number it chose to the pipe once it accepts clients.
// Test programs start at the same moment under a parallel ctest, and two servers that pick a
// number together can leave one client on the other's display: one start at a time, machine-wide.
std::string startServer() {
    const int startLock = ::open("/tmp/.orvanne-test-xvfb.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (startLock >= 0) ::flock(startLock, LOCK_EX);
    struct Unlock {
        int fd;
        ~Unlock() {
            if (fd >= 0) ::close(fd); // releases the lock
        }
    } unlock{startLock};
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::string("no pipe for Xvfb: ") + std::strerror(errno);
    const pid_t pid = ::fork();
    if (pid < 0) return std::string("cannot start Xvfb: ") + std::strerror(errno);
    if (pid == 0) {
        ::close(pipeFds[0]);
        const std::string fd = std::to_string(pipeFds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                 "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    serverPid = pid;
    std::atexit(stopServer);

    std::string number;
    pollfd waiting{pipeFds[0], POLLIN, 0};
    for (;;) {
        if (::poll(&waiting, 1, 20000) <= 0) break;
        char c = 0;
        if (::read(pipeFds[0], &c, 1) != 1 || c == '\n') break;
        number.push_back(c);
    }
    ::close(pipeFds[0]);
    if (number.empty()) {
        stopServer();
        return "Xvfb did not start (is the xvfb package installed?)";
    }
    const std::string display = ":" + number;
    ::setenv("DISPLAY", display.c_str(), 1);
    return "";
}

} // namespace

std::string TestDisplay::ensure() {
    static const std::string outcome = [] {
        const char* display = std::getenv("DISPLAY");
        if (display && *display) return std::string();
        return startServer();
    }();
    return outcome;
}

} // namespace testsupport
