// CrashGuard: the last word of a run that a guarded step (a check, or the audio unit made to
// describe the plug-in) does not come back from. A plug-in that crashes takes the whole process
// with it (it runs in-process, as in any host), and one that hangs would hold it forever; so while
// a step runs, a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) or the end of its time
// limit (SIGALRM) prints the step's FAIL line and the summary, writes the report with that failure,
// and ends the process with status 1, whatever the plug-in's threads are doing.
//
// Everything the signal handler writes is made before the step starts, except the times, which it
// measures then: the step's duration and the run's seconds are the real ones. The handler itself
// only calls clock_gettime, write, open, close and _exit. Under AddressSanitizer and
// ThreadSanitizer, whose own handlers report a crash better, only the time limit is guarded.
#pragma once

#include "report.h"

#include <array>
#include <csignal>
#include <string>

namespace Orvanne::Mox::Validation {

class CrashGuard {
public:
    // Installs the handlers. [main-thread, once]
    static void install();

    // The signals guarded, in the order of LastWords::endings.
    static constexpr std::array<int, 6> signals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM};

    // Why the process ends on signal: "the process crashed <where> (SIGSEGV, an invalid memory
    // access)"; for the time limit, hang. [any-thread]
    static std::string reason(int signal, const std::string& where, const std::string& hang);

    // What to print and write should a step never return.
    struct LastWords {
        struct Ending {
            // Printed first, newline included: the step's FAIL line (and whatever must precede it).
            std::string lines;
            // The step's report entry, around its duration (timedReportEntry).
            TimedText entry;
        };
        // One per signal, in the order of `signals`.
        std::array<Ending, signals.size()> endings;
        // The summary line as it would then read (blank line and newline included), around the
        // run's seconds.
        TimedText summary;
        // The run's seconds when the step began; its duration is added.
        double secondsBefore = 0;
        std::string reportPath; // empty: no report
        // The report: reportHead (around the run's seconds), the entries so far (entriesSoFar,
        // which must not change until leave), the ending's entry, reportTail.
        TimedText reportHead;
        const std::string* entriesSoFar = nullptr;
        std::string reportTail;
    };

    // A step begins; its time limit starts. [main-thread, stdout flushed]
    static void enter(LastWords words, unsigned timeLimitSeconds);
    // The step returned: the guard and the time limit are off. [main-thread]
    static void leave();
};

} // namespace Orvanne::Mox::Validation
