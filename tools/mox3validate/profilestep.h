// ProfileStep: the audio unit that describes the plug-in (its UnitProfile), made, read and
// destroyed before the checks run. Each of these reaches the plug-in's code (the module loads when
// the first unit is made), so each runs under the crash guard as a check does: should the plug-in
// crash or not come back, the guard prints a FAIL line for "unit-profile" and the summary, writes
// the report and ends the run.
//
//     ProfileStep step(origin, options);
//     if (!step.make(summary, error)) ...;   // no audio unit: error says why
//     ... print the heading with step.profile() ...
//     step.destroy(summary);
#pragma once

#include "crashguard.h"
#include "report.h"
#include "unitprofile.h"
#include "validateoptions.h"

#include "offlinehost/offlinehost.h"
#include "unitorigin/unitorigin.h"

#include <memory>
#include <string>

namespace Orvanne::Mox::Validation {

// The step's name in its FAIL line and in the report.
inline constexpr const char* profileStepName = "unit-profile";

class ProfileStep {
public:
    ProfileStep(const UnitOrigin& origin, const ValidateOptions& options);

    // Makes the unit and reads its profile; false with the message when no audio unit could be
    // made. summary: what the run is about so far (target, seed, repeat). [main-thread, stdout
    // flushed]
    bool make(const RunSummary& summary, std::string& error);
    // The profile read by make.
    const UnitProfile& profile() const { return unitProfile; }
    // Destroys the unit and runs what it handed to the main thread. summary: as printed in the
    // heading (module and unit included). [main-thread, stdout flushed]
    void destroy(const RunSummary& summary);

private:
    // What the guard leaves should the plug-in not come back while the unit is <stage> ("made",
    // "destroyed"): first `before`, then the FAIL line, the summary and the report.
    CrashGuard::LastWords lastWords(const RunSummary& summary, const std::string& before, const std::string& stage) const;

    const UnitOrigin& origin;
    const ValidateOptions& options;
    std::unique_ptr<OfflineHost> host;
    UnitProfile unitProfile;
};

} // namespace Orvanne::Mox::Validation
