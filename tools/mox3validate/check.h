// A check of mox3-validate: one property of an audio unit, tested on audio units of its own and
// reported as one line.
//
// A check is a function that runs to its end for a pass, and stops with CheckFailure (the
// reason) or CheckSkipped (why the check does not apply) otherwise; the runner turns both, and
// any other exception, into the check's line. So a check reads top-down, each requirement one
// require(...) call, and no failure of the audio unit can end the program.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace Orvanne::Mox::Validation {

class CheckContext;

enum class CheckStatus { pass, fail, skip };

// "PASS", "FAIL", "SKIP".
inline std::string_view statusWord(CheckStatus status) {
    switch (status) {
    case CheckStatus::pass: return "PASS";
    case CheckStatus::fail: return "FAIL";
    case CheckStatus::skip: return "SKIP";
    }
    return "FAIL";
}

// The audio unit broke the check's rule; what() is the reason for the line.
class CheckFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The check does not apply to this audio unit (MIDI for an effect, say); what() says why.
class CheckSkipped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Stops the check with reason unless condition holds. The reason is made whether or not it is
// needed: where making it costs (in a loop over samples) or needs the condition (an element that
// may not be there), test and throw CheckFailure instead.
inline void require(bool condition, const std::string& reason) {
    if (!condition) throw CheckFailure(reason);
}

struct Check {
    // Lower-case words joined by '-', as --check takes it.
    std::string_view name;
    // One line for --list.
    std::string_view summary;
    // Runs the check; what it returns is the detail of a pass (counts, measurements), which the
    // report keeps and --verbose prints. [main-thread]
    std::string (*run)(CheckContext& context);
};

} // namespace Orvanne::Mox::Validation
