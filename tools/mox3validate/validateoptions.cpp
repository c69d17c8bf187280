/*
 * Turns the argument words into a ValidateOptions, or into nothing and a message, and holds the
 * usage text. One pass over the words sorts each into a flag, the three-word component, or an
 * option with a value; values are checked as they are read, and the first bad one ends the parse.
 * Rules that tie options together wait until all words are read, so the order in which they were
 * typed doesn't matter.
 */
#include "validateoptions.h"

#include "checkregistry.h"

#include "unitorigin/unitorigin.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace Orvanne::Mox::Validation {
namespace {

// Both limits are also written out as digits in the usage text and in the error messages below, so
// a change here has to be made there too.
constexpr int maxRepeat = 10000;
constexpr unsigned maxTimeLimit = 86400;

// A whole number of digits only, within what std::uint64_t holds.
bool parseWhole(const std::string& text, std::uint64_t& value) {
    // strtoull by itself would skip leading spaces and accept a sign, turning "-1" into
    // 18446744073709551615; letting only digits through rules that out.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // strtoull reports overflow through errno but never resets it, so an error left by an earlier
    // call would fail a good number. 18446744073709551616, one past the largest value, sets ERANGE
    // and gives false.
    errno = 0;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0;
}

} // namespace

std::string validateUsage() {
    return "usage: mox3-validate [--bundle <container.app> |\n"
           "                      --component <type> <subtype> <manufacturer> [--in-process]]\n"
           "                     [--check <name>]... [--repeat <n>] [--seed <s>] [--report <file.json>]\n"
           "                     [--time-limit <s>] [--verbose]\n"
           "       mox3-validate --list\n"
           "\n"
           "Runs a battery of checks on the audio unit of the plug-in packaged in the container bundle (or,\n"
           "with --component, of an installed audio-unit extension's component), each on audio units of its\n"
           "own, and prints one line per check (PASS, FAIL with the reason, SKIP where it does not apply) and\n"
           "a summary. Exit status: 0 all passed, 1 a check failed (or the audio unit could not be made), 2 a\n"
           "bad command line.\n"
           "\n"
           "  --bundle <path>      container bundle whose plug-in to validate (default: the bundle around\n"
           "                       this program)\n"
           "  --component <type> <subtype> <manufacturer>\n"
           "                       the registered component to validate, four characters each; its\n"
           "                       audio units run in processes of their own, and one that crashes or\n"
           "                       hangs fails its check only\n"
           "  --in-process         with --component: loads the extension into this process instead\n"
           "  --check <name>       run this check only (may be given more than once); --list names them\n"
           "  --repeat <n>         run the checks n times, each time with the next seed (1 to 10000;\n"
           "                       default 1)\n"
           "  --seed <s>           the seed of the random choices (a whole number; default: from the\n"
           "                       clock); the summary always prints it, so a run can be repeated\n"
           "  --report <file>      also write the results as JSON to this file\n"
           "  --time-limit <s>     seconds a check may take before it counts as hung (1 to 86400;\n"
           "                       default 120)\n"
           "  -v, --verbose        print what each check measured, and how long it took\n"
           "  --list               list the checks and what each one does\n"
           "  -h, --help           this text\n";
}

// error is written here only on the way to returning nothing. A repeated --bundle, --report,
// --repeat, --seed or --time-limit replaces the earlier value, while --check adds up.
std::optional<ValidateOptions> parseValidateOptions(const std::vector<std::string>& arguments, std::string& error) {
    ValidateOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        OptionWord option = splitOptionWord(arguments[i]);
        // name and value are references into option, so a value that takeOptionValue stores there
        // later is seen through value.
        const std::string& name = option.name;
        std::optional<std::string>& value = option.value;
        if (name == "-h" || name == "--help" || name == "-v" || name == "--verbose" || name == "--list" ||
            name == "--in-process") {
            // Refuses the "--verbose=1" form. Flags, --help included, only set a field and parsing
            // goes on, so a bad word after them is still an error.
            if (value) {
                error = "option " + name + " takes no value";
                return std::nullopt;
            }
            (name == "--list"                        ? options.list
             : name == "--in-process"                ? options.inProcess
             : name == "-v" || name == "--verbose"   ? options.verbose
                                                     : options.help) = true;
            continue;
        }
        if (name == "--component") {
            if (!readComponentCodes(arguments, i, value.has_value(), options.component, error)) return std::nullopt;
            // Steps over the three codes; the loop's own increment passes the option word. With
            // --component at index 0, i becomes 3 here and the next word read is index 4.
            i += 3;
            continue;
        }
        // Unknown names are turned away before a value is sought, so they aren't reported as
        // lacking one. It also means that the last branch below can only be --time-limit; a new
        // option with a value needs its name here and a branch of its own.
        if (name != "--bundle" && name != "--check" && name != "--repeat" && name != "--seed" && name != "--report" &&
            name != "--time-limit") {
            error = "unknown option '" + arguments[i] + "'";
            return std::nullopt;
        }
        if (!takeOptionValue(arguments, i, option, error)) return std::nullopt;
        if (name == "--bundle" || name == "--report") {
            // An empty path is refused because an empty bundle or report in the options already
            // means that none was given.
            if (value->empty()) {
                error = "option " + name + (name == "--bundle" ? " needs a path" : " needs a file");
                return std::nullopt;
            }
            (name == "--bundle" ? options.bundle : options.report) = *value;
            continue;
        }
        if (name == "--check") {
            if (!findCheck(*value)) {
                error = "--check: there is no check '" + *value + "'; mox3-validate --list names them";
                return std::nullopt;
            }
            // A check named twice is kept once; running checks several times is what --repeat is
            // for.
            if (std::find(options.checks.begin(), options.checks.end(), *value) == options.checks.end())
                options.checks.push_back(*value);
            continue;
        }
        // The remaining options are all numeric, so the value is parsed once and each branch
        // applies its own range.
        std::uint64_t number = 0;
        const bool whole = parseWhole(*value, number);
        if (name == "--seed") {
            if (!whole) {
                error = "--seed must be a whole number from 0 to 18446744073709551615, not '" + *value + "'";
                return std::nullopt;
            }
            // The whole 64-bit range is allowed, 0 included: the optional, not a special number,
            // tells whether a seed was given.
            options.seed = number;
        } else if (name == "--repeat") {
            // whole is tested first, since number means nothing when parsing failed. The bounds
            // also keep the cast to int below from losing anything.
            if (!whole || number < 1 || number > maxRepeat) {
                error = "--repeat must be a whole number from 1 to 10000, not '" + *value + "'";
                return std::nullopt;
            }
            options.repeat = static_cast<int>(number);
        } else {
            if (!whole || number < 1 || number > maxTimeLimit) {
                error = "--time-limit must be a whole number of seconds from 1 to 86400, not '" + *value + "'";
                return std::nullopt;
            }
            options.timeLimit = static_cast<unsigned>(number);
        }
    }
    // Checked after the loop so that --in-process may stand before --component.
    if (options.inProcess && options.component.empty()) {
        error = "--in-process goes with --component";
        return std::nullopt;
    }
    if (options.list && (!options.component.empty() || !options.bundle.empty() || !options.checks.empty())) {
        error = "--list takes no other option";
        return std::nullopt;
    }
    return options;
}

} // namespace Orvanne::Mox::Validation
