// What a validation run found: one record per check run, the lines printed for people, and the
// report written for programs (--report):
//
//   {
//     "program": "mox3-validate",
//     "target": "<what was validated: the bundle's path, or the component>",
//     "module": "<the plug-in module's executable file, when this program loaded it>",
//     "unit": "<the unit's profile: an effect with ...>",
//     "seed": 1234, "repeat": 1,
//     "passed": 16, "failed": 1, "skipped": 2, "seconds": 2.31,
//     "complete": true,
//     "error": "<only when no audio unit could be made: why>",
//     "checks": [
//       {"name": "silence", "status": "fail", "detail": "...", "duration": 0.012,
//        "repetition": 1, "seed": 1234},
//       ...
//     ]
//   }
//
// "status" is "pass", "fail" or "skip"; "duration" is in seconds; "repetition" counts from 1 and
// "seed" is the one that repeats the check with --check and --seed. "complete" is false in a
// report left by a run that ended early; its last entry is then the check that did not return, or
// "unit-profile" when the plug-in did not come back while the unit that describes it was made or
// destroyed.
#pragma once

#include "check.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Orvanne::Mox::Validation {

struct CheckRecord {
    std::string name;
    CheckStatus status = CheckStatus::pass;
    std::string detail;
    double seconds = 0;
    int repetition = 1;
    std::uint64_t seed = 0;
};

struct RunSummary {
    std::string target;
    std::string module; // empty when unknown or loaded elsewhere (an extension's)
    std::string unit;
    std::uint64_t seed = 0;
    int repeat = 1;
    double seconds = 0;
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t skipped = 0;
    bool complete = true;
    // Why no check could run (the audio unit could not be made); empty when they ran.
    std::string error;

    // Counts record in.
    void count(const CheckRecord& record);
};

// Text with a number of seconds left out, for the crash guard, which measures the time only when
// it writes the text: before, the seconds with `decimals` decimals, after.
struct TimedText {
    std::string before;
    std::string after;
    int decimals = 6;

    // The text with seconds filled in.
    std::string with(double seconds) const;
};

// The check's line: "PASS name", "FAIL name: reason (repeat with --check name --seed 5)", "SKIP
// name: why"; with verbose, a pass's detail and every duration too. No newline.
std::string checkLine(const CheckRecord& record, bool verbose);

// "mox3-validate: 16 passed, 1 failed, 2 skipped of 19 checks in 2.31 s; seed 1234". No newline.
std::string summaryLine(const RunSummary& summary);
// The same around its seconds.
TimedText timedSummaryLine(const RunSummary& summary);

// The report in parts, so that a long run's report grows by appending, and the crash guard can
// write one from parts made beforehand: the head (up to the list of checks), the list's entries,
// the tail.
std::string reportHead(const RunSummary& summary);
// The same around the run's seconds.
TimedText timedReportHead(const RunSummary& summary);
// Appends record's entry to entries, the text of the list so far.
void appendReportEntry(std::string& entries, const CheckRecord& record);
// What appendReportEntry would append to a list that is empty or not (first), around the
// record's duration.
TimedText timedReportEntry(const CheckRecord& record, bool first);
// What closes the report after entries.
std::string reportTail(const std::string& entries);
// The whole report.
std::string reportJson(const RunSummary& summary, const std::string& entries);

// text as a JSON string, quotes included: control characters escaped, bytes that are not UTF-8
// replaced by U+FFFD. [any-thread]
std::string jsonString(const std::string& text);

} // namespace Orvanne::Mox::Validation
