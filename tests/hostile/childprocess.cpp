/*
 * Spawns this same executable for the running test and collects what the child prints through a
 * pipe. runCurrentTestInChild prepares arguments and environment, reads until the pipe closes or
 * time runs out, then reaps the child and decodes its wait status. expectPassesInChild turns that
 * outcome into a test failure, and the mark that inChild looks for keeps the child from spawning
 * again.
 */
#include "childprocess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace hostiletest {
namespace {

constexpr const char* childMark = "ORVANNE_HOSTILE_CHILD";

// The child's output so far, read until the pipe closes or the deadline passes; false on timeout.
bool readUntilClosed(int fd, std::string& output, std::chrono::steady_clock::time_point deadline) {
    char buffer[4096];
    for (;;) {
        // Worked out anew each round, so output that keeps coming cannot extend the deadline. A
        // rest of 0.6 ms truncates to 0 and counts as a timeout.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return false;
        if (ready < 0) return true;
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return true;
        output.append(buffer, static_cast<std::size_t>(count));
    }
}

} // namespace

bool inChild() { return std::getenv(childMark) != nullptr; }

ChildOutcome runCurrentTestInChild(std::chrono::seconds timeout) {
    ChildOutcome outcome;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // For a parameterized test this gives, for example,
    // Battery/HostileModule.GivesTheHostACleanErrorOrAWorkingUnit/throw_startup. Outside a running
    // test, test is null.
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();

    int pipeEnds[2];
    // Both pipe ends close on exec; the copies made by dup2 do not, so the child keeps only its
    // standard output and error.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        outcome.output = std::string("pipe: ") + std::strerror(errno);
        return outcome;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);

    std::vector<std::string> environment;
    // The child's results go to the pipe only: a report file is the parent's.
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "GTEST_OUTPUT=", 13) != 0) environment.emplace_back(*entry);
    environment.push_back(std::string(childMark) + "=1");
    std::vector<char*> envp;
    // Pointers are taken only once environment is complete: a growing vector would move its
    // strings and leave them dangling.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    // An exception that escapes the test ends the child as it would end a host.
    std::string noCatching = "--gtest_catch_exceptions=0";
    std::vector<char*> argv{program.data(), const_cast<char*>(filter.c_str()), noCatching.data(), nullptr};

    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The parent's write end must close before reading starts; while it is open the pipe never
    // reports its end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        outcome.output = std::string("posix_spawn: ") + std::strerror(spawned);
        return outcome;
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!readUntilClosed(pipeEnds[0], outcome.output, deadline)) {
        outcome.timedOut = true;
        ::kill(child, SIGKILL);
    }
    ::close(pipeEnds[0]);
    int status = 0;
    // Also reaps a child killed just above, so no zombie stays behind.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.exited = WIFEXITED(status);
    outcome.exitCode = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return outcome;
}

void expectPassesInChild(std::chrono::seconds timeout) {
    const ChildOutcome outcome = runCurrentTestInChild(timeout);
    // Tested first, because a child killed for its timeout also has exited false and would read as
    // a crash.
    if (outcome.timedOut) {
        ADD_FAILURE() << "the host hung: no end after " << timeout.count() << " s\n" << outcome.output;
    } else if (!outcome.exited) {
        ADD_FAILURE() << "the host crashed: signal " << outcome.signal << " (" << strsignal(outcome.signal) << ")\n"
                      << outcome.output;
    } else if (outcome.exitCode != 0) {
        ADD_FAILURE() << "the host's test failed (exit code " << outcome.exitCode << ")\n" << outcome.output;
    }
}

} // namespace hostiletest
