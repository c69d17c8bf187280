// Runs a program of the build as a person runs it, and collects what it did: exit status and both
// outputs. For the tests of the command-line programs.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ProgramRun {
    // The exit status; -1 when the program did not exit (a signal ended it).
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs program with arguments, stdin from /dev/null, and the environment variables given
// (NAME=value) added to this process's; waits for it to end.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment = {});

// The whole text of a file; empty when it cannot be read.
std::string readTextFile(const std::string& path);

} // namespace testsupport
