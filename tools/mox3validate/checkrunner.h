// CheckRunner: runs the chosen checks the chosen number of times, in the registry's order, each
// with a fresh context of its seed, under the crash guard and timed, and turns each into a record
// and its line, printed as soon as the check ends.
#pragma once

#include "check.h"
#include "report.h"
#include "unitprofile.h"
#include "validateoptions.h"

#include "unitorigin/unitorigin.h"

#include <ostream>
#include <vector>

namespace Orvanne::Mox::Validation {

class CheckRunner {
public:
    // summary: what the run is about (target, unit, seed, repeat); kept up to date for the lines
    // and the report the crash guard leaves.
    CheckRunner(const UnitOrigin& origin, const UnitProfile& profile, const ValidateOptions& options,
                RunSummary summary);

    // Runs every chosen check; answers the records in running order. [main-thread]
    std::vector<CheckRecord> run(std::ostream& out);

    // The summary with the time taken so far.
    const RunSummary& summary() const { return runSummary; }

private:
    // One run of one check, never throwing.
    CheckRecord runOne(const Check& check, int repetition, std::uint64_t seed);

    const UnitOrigin& origin;
    const UnitProfile& profile;
    const ValidateOptions& options;
    RunSummary runSummary;
    std::vector<CheckRecord> records;
};

} // namespace Orvanne::Mox::Validation
