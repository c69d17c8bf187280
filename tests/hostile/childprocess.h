// Runs the current test once more, alone, in a child process of this program.
//
// A plug-in module loads once per process, so every case of the battery needs a process of its
// own; and a host that crashes or hangs must fail its test, not end the test program. The test
// body therefore starts with
//
//     if (!hostiletest::inChild()) return hostiletest::expectPassesInChild();
//
// which, in the parent, runs this program with --gtest_filter naming the current test and an
// environment mark, waits for it (killing it after a timeout) and fails the test, showing the
// child's output, unless the child exited with 0 (its own test passed, nothing leaked). In the
// child the body goes on and does the real work.
#pragma once

#include <chrono>
#include <string>

namespace hostiletest {

// Whether this process is the child that runs one test.
bool inChild();

struct ChildOutcome {
    bool timedOut = false;
    bool exited = false; // exited normally (not by a signal)
    int exitCode = -1;
    int signal = 0;
    std::string output; // standard output and standard error, interleaved
};

// Runs the current test in a child process and answers how it ended. [main-thread]
ChildOutcome runCurrentTestInChild(std::chrono::seconds timeout);

// The test fails unless the child ran the current test to success within the timeout.
void expectPassesInChild(std::chrono::seconds timeout = std::chrono::seconds(120));

} // namespace hostiletest
