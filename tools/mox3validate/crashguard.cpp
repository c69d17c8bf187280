#include "crashguard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace Orvanne::Mox::Validation {
namespace {

// Written by enter() while `armed` is false; read by the handler only while it is true.
CrashGuard::LastWords words;
std::atomic<bool> armed{false};
// The first signal handled wins; another thread crashing at the same time waits for its _exit.
std::atomic_flag handling = ATOMIC_FLAG_INIT;

void writeAll(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0) return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void writeText(int fd, const char* text) { writeAll(fd, text, std::strlen(text)); }
void writeText(int fd, const std::string& text) { writeAll(fd, text.data(), text.size()); }

const char* reasonFor(int signal) {
    switch (signal) {
    case SIGSEGV: return "the process crashed in this check (SIGSEGV, an invalid memory access)";
    case SIGBUS: return "the process crashed in this check (SIGBUS, an invalid memory access)";
    case SIGFPE: return "the process crashed in this check (SIGFPE, an arithmetic fault)";
    case SIGILL: return "the process crashed in this check (SIGILL, an illegal instruction)";
    case SIGABRT: return "the process aborted in this check (SIGABRT)";
    case SIGALRM: return "the check did not end within its time limit (a hang?)";
    default: return "the process ended in this check";
    }
}

void onFatalSignal(int signal) {
    if (handling.test_and_set()) {
        for (;;) ::pause();
    }
    if (armed.load()) {
        writeText(STDOUT_FILENO, words.failLine);
        writeText(STDOUT_FILENO, reasonFor(signal));
        writeText(STDOUT_FILENO, words.failEnd);
        writeText(STDOUT_FILENO, "\n");
        writeText(STDOUT_FILENO, words.summary);
        writeText(STDOUT_FILENO, "\n");
        if (!words.reportPath.empty()) {
            const int fd = ::open(words.reportPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                writeText(fd, words.reportHead);
                if (words.entriesSoFar) writeText(fd, *words.entriesSoFar);
                writeText(fd, words.reportEnd);
                ::close(fd);
            }
        }
    } else {
        writeText(STDERR_FILENO, "mox3-validate: ");
        writeText(STDERR_FILENO, reasonFor(signal));
        writeText(STDERR_FILENO, " outside any check\n");
    }
    ::_exit(1);
}

void handle(int signal) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // A crash may come from a stack overflow: the handler runs on a stack of its own.
    action.sa_flags = SA_ONSTACK;
    ::sigaction(signal, &action, nullptr);
}

} // namespace

void CrashGuard::install() {
    static char alternateStack[64 * 1024];
    stack_t stack;
    std::memset(&stack, 0, sizeof stack);
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) handle(signal);
#endif
    handle(SIGALRM);
}

void CrashGuard::enter(LastWords last, unsigned timeLimitSeconds) {
    armed.store(false);
    words = std::move(last);
    armed.store(true);
    ::alarm(timeLimitSeconds);
}

void CrashGuard::leave() {
    ::alarm(0);
    armed.store(false);
}

} // namespace Orvanne::Mox::Validation
