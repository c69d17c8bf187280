// Reading mox3-validate's standard output in tests: a line per check, "<STATUS> <name>" with an
// optional ": <reason>", the status one of PASS, FAIL and SKIP.
#pragma once

#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Status and name of every check line, in the order printed.
inline std::vector<std::pair<std::string, std::string>> validatorVerdicts(const std::string& out) {
    std::vector<std::pair<std::string, std::string>> verdicts;
    const std::regex line(R"((?:^|\n)(PASS|FAIL|SKIP) ([a-z-]+))");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        verdicts.emplace_back((*it)[1], (*it)[2]);
    return verdicts;
}

} // namespace testsupport
