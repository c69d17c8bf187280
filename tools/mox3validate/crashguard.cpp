/*
 * Ends the process with a written account when a fatal signal or a time limit strikes. enter()
 * stores texts composed beforehand, notes the time, arms the guard and starts the alarm; leave()
 * undoes the alarm and the arming. A signal in between makes the handler print the ending and
 * rewrite the report file if a path is set, then exit with status 1; outside that span it only
 * writes a line to stderr. install() has to come before enter(), or the alarm would kill the
 * process without any of this.
 */
#include "crashguard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace Orvanne::Mox::Validation {
namespace {

// Written by enter() while `armed` is false; read by the handler only while it is true.
CrashGuard::LastWords words;
timespec enteredAt{};
// Set after words and enteredAt are complete, so a handler that sees true, on whichever thread,
// also sees both in full.
std::atomic<bool> armed{false};
// The first signal handled wins; another thread crashing at the same time waits for its _exit.
std::atomic_flag handling = ATOMIC_FLAG_INIT;

// write() may take only part of the text, so the rest is sent again; an error or zero ends the
// attempt, as a handler has nobody to tell.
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

// Seconds since enter(). [signal handler]
double secondsSinceEnter() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative: from 10.9 s to 12.1 s is 2 - 0.8 = 1.2.
    const double seconds = static_cast<double>(now.tv_sec - enteredAt.tv_sec) +
                           static_cast<double>(now.tv_nsec - enteredAt.tv_nsec) * 1e-9;
    return seconds > 0 ? seconds : 0;
}

// seconds with `decimals` decimals, as printf's %.<decimals>f writes it, without printf.
// [signal handler]
void writeSeconds(int fd, double seconds, int decimals) {
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    // Rounding before the split lets a carry reach the whole part: 2.999 with 2 decimals becomes
    // 300, written "3.00". Digits are then filled in from the end of the buffer.
    const auto scaled = static_cast<std::uint64_t>(seconds * static_cast<double>(scale) + 0.5);
    char digits[48];
    std::size_t at = sizeof digits;
    std::uint64_t fraction = scaled % scale;
    for (int i = 0; i < decimals; ++i, fraction /= 10) digits[--at] = static_cast<char>('0' + fraction % 10);
    if (decimals > 0) digits[--at] = '.';
    std::uint64_t whole = scaled / scale;
    // Runs at least once, so that 0.25 keeps its leading zero.
    do {
        digits[--at] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    writeAll(fd, digits + at, sizeof digits - at);
}

void writeTimed(int fd, const TimedText& text, double seconds) {
    writeText(fd, text.before);
    writeSeconds(fd, seconds, text.decimals);
    writeText(fd, text.after);
}

// SIGALRM must not come here, as it would read as SIGABRT; both callers sort it out first.
const char* signalText(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV, an invalid memory access";
    case SIGBUS: return "SIGBUS, an invalid memory access";
    case SIGFPE: return "SIGFPE, an arithmetic fault";
    case SIGILL: return "SIGILL, an illegal instruction";
    default: return "SIGABRT";
    }
}

void onFatalSignal(int signal) {
    if (handling.test_and_set()) {
        for (;;) ::pause();
    }
    // A signal not in the list ends on the last index, never past it.
    std::size_t index = 0;
    while (index + 1 < CrashGuard::signals.size() && CrashGuard::signals[index] != signal) ++index;
    if (armed.load()) {
        const double duration = secondsSinceEnter();
        const CrashGuard::LastWords::Ending& ending = words.endings[index];
        writeText(STDOUT_FILENO, ending.lines);
        // The summary counts the whole run, the entry below only this check: 12.5 s before and 3 s
        // here give 15.5 and 3.
        writeTimed(STDOUT_FILENO, words.summary, words.secondsBefore + duration);
        if (!words.reportPath.empty()) {
            const int fd = ::open(words.reportPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                writeTimed(fd, words.reportHead, words.secondsBefore + duration);
                if (words.entriesSoFar) writeText(fd, *words.entriesSoFar);
                writeTimed(fd, ending.entry, duration);
                writeText(fd, words.reportTail);
                ::close(fd);
            }
        }
    } else {
        writeText(STDERR_FILENO, "mox3-validate: ");
        writeText(STDERR_FILENO, signal == SIGALRM ? "a time limit ended" : "the process crashed (");
        if (signal != SIGALRM) {
            writeText(STDERR_FILENO, signalText(signal));
            writeText(STDERR_FILENO, ")");
        }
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

// Builds strings, which may allocate, so it belongs in the preparation of the texts and not in the
// handler.
std::string CrashGuard::reason(int signal, const std::string& where, const std::string& hang) {
    if (signal == SIGALRM) return hang;
    const char* what = signal == SIGABRT ? "the process aborted " : "the process crashed ";
    return what + where + " (" + signalText(signal) + ")";
}

void CrashGuard::install() {
    // Static, because the system keeps using this memory after install() returns; it serves only
    // the thread that calls install().
    static char alternateStack[64 * 1024];
    stack_t stack;
    std::memset(&stack, 0, sizeof stack);
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Left out under the address and thread sanitizers, so crashes keep the handling those have;
    // the time limit works in either build.
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) handle(signal);
#endif
    handle(SIGALRM);
}

// Disarmed while words is replaced, so a crash midway does not print half-moved texts. A limit of
// 0 sets no alarm.
void CrashGuard::enter(LastWords last, unsigned timeLimitSeconds) {
    armed.store(false);
    words = std::move(last);
    ::clock_gettime(CLOCK_MONOTONIC, &enteredAt);
    armed.store(true);
    ::alarm(timeLimitSeconds);
}

void CrashGuard::leave() {
    ::alarm(0);
    // Only after the alarm is cancelled, so a limit that runs out just before still gets this
    // check's ending.
    armed.store(false);
}

} // namespace Orvanne::Mox::Validation
