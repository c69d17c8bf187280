/*
 * Makes the audio unit that describes the plug-in, copies out its profile and later destroys it.
 * Both halves sit between CrashGuard::enter and leave, and lastWords prepares beforehand what the
 * guard prints and writes if the plug-in does not return. The host made by make stays alive until
 * destroy.
 */
#include "profilestep.h"

#include "platform/nsrunloop.h"

namespace Orvanne::Mox::Validation {

ProfileStep::ProfileStep(const UnitOrigin& origin, const ValidateOptions& options) : origin(origin), options(options) {}

bool ProfileStep::make(const RunSummary& summary, std::string& error) {
    // The heading is not printed until make has returned, so the guard's text carries it here;
    // destroy passes an empty string instead.
    CrashGuard::enter(lastWords(summary, "mox3-validate: " + summary.target + "\n\n", "made"), options.timeLimit);
    host = origin.makeHost(error);
    if (host) unitProfile = profileOf(*host->audioUnit());
    CrashGuard::leave();
    return host != nullptr;
}

void ProfileStep::destroy(const RunSummary& summary) {
    CrashGuard::enter(lastWords(summary, "", "destroyed"), options.timeLimit);
    host.reset();
    // Work the unit queued for the main thread runs only now, still guarded, because it may enter
    // the plug-in's code.
    platform::NSRunLoop::mainRunLoop().processPending();
    CrashGuard::leave();
}

CrashGuard::LastWords ProfileStep::lastWords(const RunSummary& summary, const std::string& before,
                                             const std::string& stage) const {
    const std::string unit = "the audio unit that describes the plug-in";
    CrashGuard::LastWords words;
    for (std::size_t i = 0; i < CrashGuard::signals.size(); ++i) {
        const std::string reason = CrashGuard::reason(CrashGuard::signals[i], "while " + unit + " was " + stage,
                                                      unit + " was not " + stage + " within the time limit of " +
                                                          std::to_string(options.timeLimit) + " s (a hang?)");
        words.endings[i].lines = before + "FAIL " + profileStepName + ": " + reason + "; no check ran\n";
        // The duration 0 is not used: timedReportEntry leaves a gap that the guard fills.
        words.endings[i].entry =
            timedReportEntry(CheckRecord{profileStepName, CheckStatus::fail, reason, 0, 1, summary.seed}, true);
    }
    // The copy keeps the caller's totals unchanged; with no check run yet it reads "0 passed, 1
    // failed, 0 skipped of 1 check".
    RunSummary ended = summary;
    ended.failed = 1;
    ended.complete = false;
    words.summary = timedSummaryLine(ended);
    words.summary.before.insert(0, "\n");
    words.summary.after += "\n";
    words.reportPath = options.report;
    words.reportHead = timedReportHead(ended);
    words.reportTail = reportTail(words.endings.front().entry.before); // the list holds the step's entry
    return words;
}

} // namespace Orvanne::Mox::Validation
