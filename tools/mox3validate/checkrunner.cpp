/*
 * Runs the chosen checks one after another and turns each outcome, exceptions included, into a
 * record, a printed line and a report entry. Before a check starts, the text for a run that never
 * returns is made ready and handed to the crash guard, which is left again as soon as the check
 * has ended. The summary and the entries grow between checks, and the next check's last words are
 * built from them.
 */
#include "checkrunner.h"

#include "checkcontext.h"
#include "checkregistry.h"
#include "crashguard.h"

#include "platform/nsrunloop.h"

#include <algorithm>
#include <chrono>

namespace Orvanne::Mox::Validation {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

} // namespace

// Origin, profile and options are kept as references and must outlive the runner; the summary is
// its own copy.
CheckRunner::CheckRunner(const UnitOrigin& origin, const UnitProfile& profile, const ValidateOptions& options,
                         RunSummary summary)
    : origin(origin), profile(profile), options(options), runSummary(std::move(summary)) {}

void CheckRunner::run(std::ostream& out) {
    const auto started = Clock::now();
    for (int repetition = 1; repetition <= options.repeat; ++repetition) {
        // Each repetition has its own seed: a run seed of 7 repeated three times uses 7, 8 and 9.
        // The record carries that seed, so one repetition can be run again by itself.
        const std::uint64_t seed = runSummary.seed + static_cast<std::uint64_t>(repetition - 1);
        for (const Check& check : allChecks()) {
            // An empty list of names means that every check runs.
            if (!options.checks.empty() &&
                std::find(options.checks.begin(), options.checks.end(), check.name) == options.checks.end())
                continue;
            // Set before lastWords, which copies the summary and takes its seconds as the time
            // used before this check.
            runSummary.seconds = secondsSince(started);
            out.flush();
            CrashGuard::enter(lastWords(check, repetition, seed), options.timeLimit);
            const CheckRecord record = runOne(check, repetition, seed);
            CrashGuard::leave();
            out << checkLine(record, options.verbose) << '\n';
            out.flush();
            runSummary.count(record);
            // Added only after the guard is left, because the last words point at this string and
            // must not find it half changed.
            appendReportEntry(entries, record);
        }
    }
    runSummary.seconds = secondsSince(started);
}

CrashGuard::LastWords CheckRunner::lastWords(const Check& check, int repetition, std::uint64_t seed) const {
    CrashGuard::LastWords words;
    // One ending is made ready for each signal, since formatting and allocating are not safe
    // inside a signal handler.
    for (std::size_t i = 0; i < CrashGuard::signals.size(); ++i) {
        const CheckRecord ended{std::string(check.name), CheckStatus::fail,
                                CrashGuard::reason(CrashGuard::signals[i], "in this check",
                                                   "the check did not end within its time limit (a hang?)"),
                                0, repetition, seed};
        words.endings[i].lines = checkLine(ended, false) + "\n";
        words.endings[i].entry = timedReportEntry(ended, entries.empty());
    }
    RunSummary ended = runSummary;
    // Counted on a copy: the check that never returned is one more failure there, while the real
    // summary stays as it was.
    ++ended.failed;
    ended.complete = false;
    words.summary = timedSummaryLine(ended);
    words.summary.before.insert(0, "\n");
    words.summary.after += "\n";
    words.secondsBefore = runSummary.seconds;
    words.reportPath = options.report;
    words.reportHead = timedReportHead(ended);
    words.entriesSoFar = &entries;
    words.reportTail = reportTail(words.endings.front().entry.before); // the list ends with the ending's entry
    return words;
}

CheckRecord CheckRunner::runOne(const Check& check, int repetition, std::uint64_t seed) {
    CheckRecord record{std::string(check.name), CheckStatus::pass, "", 0, repetition, seed};
    const auto started = Clock::now();
    // CheckFailure and CheckSkipped are caught before std::exception, their base; the other way
    // round a skip would be reported as a failure. The context lives inside the try block, so it
    // is gone before the main thread's pending work runs.
    try {
        CheckContext context(origin, profile, seed, check.name);
        record.detail = check.run(context);
    } catch (const CheckFailure& failure) {
        record.status = CheckStatus::fail;
        record.detail = failure.what();
    } catch (const CheckSkipped& skipped) {
        record.status = CheckStatus::skip;
        record.detail = skipped.what();
    } catch (const std::exception& error) {
        record.status = CheckStatus::fail;
        record.detail = std::string("an exception ended the check: ") + error.what();
    } catch (...) {
        record.status = CheckStatus::fail;
        record.detail = "an exception of unknown type ended the check";
    }
    // What the check's units handed to the main thread runs before the next check starts.
    platform::NSRunLoop::mainRunLoop().processPending();
    // Taken after the pending work, so the check's time includes it.
    record.seconds = secondsSince(started);
    return record;
}

} // namespace Orvanne::Mox::Validation
