// CheckRunner: runs the chosen checks the chosen number of times, in the registry's order, each
// with a fresh context of its seed, under the crash guard and timed, and turns each into a record
// and its line, printed as soon as the check ends.
#pragma once

#include "check.h"
#include "crashguard.h"
#include "report.h"
#include "unitprofile.h"
#include "validateoptions.h"

#include "unitorigin/unitorigin.h"

#include <ostream>
#include <string>

namespace Orvanne::Mox::Validation {

class CheckRunner {
public:
    // summary: what the run is about (target, unit, seed, repeat); kept up to date for the lines
    // and the report the crash guard leaves.
    CheckRunner(const UnitOrigin& origin, const UnitProfile& profile, const ValidateOptions& options,
                RunSummary summary);

    // Runs every chosen check, printing each line as it ends. [main-thread]
    void run(std::ostream& out);

    // The summary: counts and the time taken so far.
    const RunSummary& summary() const { return runSummary; }
    // The report's list of checks so far (appendReportEntry).
    const std::string& reportEntries() const { return entries; }

private:
    // One run of one check, never throwing.
    CheckRecord runOne(const Check& check, int repetition, std::uint64_t seed);
    // What the crash guard prints and writes should that run never return.
    CrashGuard::LastWords lastWords(const Check& check, int repetition, std::uint64_t seed) const;

    const UnitOrigin& origin;
    const UnitProfile& profile;
    const ValidateOptions& options;
    RunSummary runSummary;
    std::string entries;
};

} // namespace Orvanne::Mox::Validation
