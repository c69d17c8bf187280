// mox3-validate: runs a battery of checks on the audio unit of the packaged plug-in (or of an
// installed extension's component) and prints one line per check and a summary; optionally a JSON
// report. Exit status: 0 every check passed (or was skipped), 1 a check failed or no audio unit
// could be made, 2 a bad command line (with the usage text).
#include "checkregistry.h"
#include "checkrunner.h"
#include "crashguard.h"
#include "profilestep.h"
#include "report.h"
#include "unitprofile.h"
#include "validateoptions.h"

#include "unitorigin/unitorigin.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>

namespace {

using namespace Orvanne::Mox;
using namespace Orvanne::Mox::Validation;

void listChecks(std::ostream& out) {
    std::size_t width = 0;
    for (const Check& check : allChecks()) width = std::max(width, check.name.size());
    for (const Check& check : allChecks())
        out << "  " << check.name << std::string(width - check.name.size() + 2, ' ') << check.summary << '\n';
}

bool writeReport(const std::string& path, const RunSummary& summary, const std::string& entries) {
    std::ofstream file(path, std::ios::trunc);
    file << reportJson(summary, entries);
    file.close();
    return static_cast<bool>(file);
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = parseValidateOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::cerr << "mox3-validate: " << error << "\n\n" << validateUsage();
        return 2;
    }
    if (options->help) {
        std::cout << validateUsage();
        return 0;
    }
    if (options->list) {
        std::cout << "Checks (" << allChecks().size() << "), in the order they run\n";
        listChecks(std::cout);
        return 0;
    }
    // The report's file is made before any check runs: a path that cannot be written is a bad
    // command line, not a failed check.
    if (!options->report.empty() && !std::ofstream(options->report, std::ios::trunc)) {
        std::cerr << "mox3-validate: --report " << options->report << ": cannot be written (" << std::strerror(errno)
                  << ")\n\n"
                  << validateUsage();
        return 2;
    }

    RunSummary summary;
    summary.seed = options->seed ? *options->seed : std::random_device()();
    summary.repeat = options->repeat;
    CrashGuard::install();

    UnitOrigin origin(options->bundle, options->component, options->inProcess);
    ProfileStep step(origin, *options);
    bool made = origin.open(error);
    if (made) {
        summary.target = origin.heading();
        made = step.make(summary, error);
    }
    if (!made) {
        summary.target = options->component.empty() ? options->bundle : "component";
        summary.error = error;
        summary.complete = false;
        std::cerr << "mox3-validate: " << error << '\n';
        if (!options->report.empty()) writeReport(options->report, summary, "");
        return 1;
    }
    const UnitProfile& profile = step.profile();
    summary.module = origin.moduleFile();
    summary.unit = profile.summary();
    std::cout << "mox3-validate: " << summary.target << '\n';
    if (!summary.module.empty()) std::cout << "  module " << summary.module << '\n';
    std::cout << "  " << summary.unit << "\n\n";
    std::cout.flush();
    step.destroy(summary);

    CheckRunner runner(origin, profile, *options, summary);
    runner.run(std::cout);
    std::cout << '\n' << summaryLine(runner.summary()) << '\n';
    if (!options->report.empty() && !writeReport(options->report, runner.summary(), runner.reportEntries())) {
        std::cerr << "mox3-validate: --report " << options->report << ": writing failed\n";
        return 1;
    }
    return runner.summary().failed > 0 ? 1 : 0;
}
