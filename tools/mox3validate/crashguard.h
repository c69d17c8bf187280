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

    // A check begins: what to print if it never returns. failLine ends where the reason goes
    // ("FAIL name: "), failEnd follows the reason; summary is the summary line as it would then
    // read; reportPath (may be empty) gets reportText. The time limit starts.
    // [main-thread, stdout flushed]
    static void enter(std::string failLine, std::string failEnd, std::string summary, std::string reportPath,
                      std::string reportText, unsigned timeLimitSeconds);
    // The check returned: the guard and the time limit are off. [main-thread]
    static void leave();
};

} // namespace Orvanne::Mox::Validation
