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

CheckRunner::CheckRunner(const UnitOrigin& origin, const UnitProfile& profile, const ValidateOptions& options,
                         RunSummary summary)
    : origin(origin), profile(profile), options(options), runSummary(std::move(summary)) {}

std::vector<CheckRecord> CheckRunner::run(std::ostream& out) {
    const auto started = Clock::now();
    for (int repetition = 1; repetition <= options.repeat; ++repetition) {
        const std::uint64_t seed = runSummary.seed + static_cast<std::uint64_t>(repetition - 1);
        for (const Check& check : allChecks()) {
            if (!options.checks.empty() &&
                std::find(options.checks.begin(), options.checks.end(), check.name) == options.checks.end())
                continue;
            runSummary.seconds = secondsSince(started);
            // What the guard leaves should this check not come back.
            CheckRecord crashed{std::string(check.name), CheckStatus::fail, "", 0, repetition, seed};
            const std::string failLine = checkLine(crashed, false);
            crashed.detail = "the process ended in this check: a crash, or the time limit of " +
                             std::to_string(options.timeLimit) + " s";
            std::vector<CheckRecord> ifCrashed = records;
            ifCrashed.push_back(crashed);
            RunSummary crashSummary = runSummary;
            crashSummary.complete = false;
            out.flush();
            // "FAIL name: " then the reason, then " (repeat with ...)".
            const std::size_t reasonAt = failLine.find(": ") + 2;
            CrashGuard::enter(failLine.substr(0, reasonAt), failLine.substr(failLine.find(" (repeat with")),
                              summaryLine(crashSummary, ifCrashed), options.report,
                              reportJson(crashSummary, ifCrashed), options.timeLimit);
            CheckRecord record = runOne(check, repetition, seed);
            CrashGuard::leave();
            out << checkLine(record, options.verbose) << '\n';
            out.flush();
            records.push_back(std::move(record));
        }
    }
    runSummary.seconds = secondsSince(started);
    return records;
}

CheckRecord CheckRunner::runOne(const Check& check, int repetition, std::uint64_t seed) {
    CheckRecord record{std::string(check.name), CheckStatus::pass, "", 0, repetition, seed};
    const auto started = Clock::now();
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
    record.seconds = secondsSince(started);
    return record;
}

} // namespace Orvanne::Mox::Validation
