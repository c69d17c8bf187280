// CrashGuard: the last word of a run that a check does not come back from. A plug-in that crashes
// takes the whole process with it (it runs in-process, as in any host), and one that hangs would
// hold it forever; so while a check runs, a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) or the end of its time limit (SIGALRM) prints the check's FAIL line and the summary,
// writes the report with that failure, and ends the process with status 1.
//
// Everything the signal handler writes is made before the check starts; the handler itself only
// calls write, open, close and _exit. Under AddressSanitizer and ThreadSanitizer, whose own
// handlers report a crash better, only the time limit is guarded.
#pragma once

#include <string>

namespace Orvanne::Mox::Validation {

class CrashGuard {
public:
    // Installs the handlers. [main-thread, once]
    static void install();

    // What to print and write should a check never return.
    struct LastWords {
        std::string failLine; // "FAIL name: ", up to where the reason goes
        std::string failEnd;  // what follows the reason
        std::string summary;  // the summary line as it would then read
        std::string reportPath; // empty: no report
        // The report: reportHead, then the entries so far (entriesSoFar, which must not change
        // until leave), then reportEnd (the check's failed entry and the tail).
        std::string reportHead;
        const std::string* entriesSoFar = nullptr;
        std::string reportEnd;
    };

    // A check begins; its time limit starts. [main-thread, stdout flushed]
    static void enter(LastWords words, unsigned timeLimitSeconds);
    // The check returned: the guard and the time limit are off. [main-thread]
    static void leave();
};

} // namespace Orvanne::Mox::Validation
