// The registry of checks: every check in the order it runs, found by name.
#pragma once

#include "check.h"

#include <string_view>
#include <vector>

namespace Orvanne::Mox::Validation {

// Every check, in running order. [any-thread]
const std::vector<Check>& allChecks();
// The check of that name, or null. [any-thread]
const Check* findCheck(std::string_view name);

} // namespace Orvanne::Mox::Validation
