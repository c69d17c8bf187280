// The command line of mox3-validate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Orvanne::Mox::Validation {

struct ValidateOptions {
    // The container bundle whose plug-in to validate; empty: the bundle around the program.
    std::string bundle;
    // Type, subtype and manufacturer of a registered component to validate instead; empty when
    // not asked for.
    std::vector<std::string> component;
    // With component: make its audio units in this process instead of processes of their own.
    bool inProcess = false;
    // The checks to run, by name; empty: all of them. They run in the registry's order.
    std::vector<std::string> checks;
    // Times the checks run, each time with the next seed.
    int repeat = 1;
    // The first run's seed; none: one of the clock's.
    std::optional<std::uint64_t> seed;
    // Where to write the JSON report; empty: none.
    std::string report;
    // Seconds a check may take before it counts as hung.
    unsigned timeLimit = 120;
    bool verbose = false;
    bool list = false;
    bool help = false;
};

// What the command line asks for, or nothing with the reason in error. Accepts "--name value" and
// "--name=value" ("--component" takes its three codes as the next three words); -h and --help ask
// for the usage text. Check names are checked against the registry.
std::optional<ValidateOptions> parseValidateOptions(const std::vector<std::string>& arguments, std::string& error);

// The usage text, ending in a newline.
std::string validateUsage();

} // namespace Orvanne::Mox::Validation
