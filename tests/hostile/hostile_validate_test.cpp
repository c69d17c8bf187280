// mox3-validate over the hostile modules: each run ends with its summary and status 1 (or 0 where
// the misbehaviour is one the wrapper makes harmless), never in a crash or a hang, and exactly the
// checks about the module's fault fail.
#include "testsupport/programrun.h"
#include "testsupport/testbundle.h"
#include "testsupport/validatoroutput.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> failedChecks(const std::string& out) {
    std::vector<std::string> failed;
    for (const auto& [status, name] : testsupport::validatorVerdicts(out))
        if (status == "FAIL") failed.push_back(name);
    return failed;
}

const std::vector<std::string> everyRenderingCheck = {
    "instantiate-destroy", "independent-instances", "latency-tail", "parameter-ranges", "sample-rates",
    "block-sizes", "maximum-frames", "silence", "denormals", "bypass", "threaded-automation",
    "state-restore", "junk-state", "factory-presets", "realtime-render"};

TEST(HostileValidate, EachModuleFailsTheChecksAboutItsFaultAndTheValidatorEndsItsRun) {
    struct Case {
        const char* module;
        std::vector<std::string> failed; // exactly these checks fail, in this order
    };
    const Case cases[] = {
        // Every render call is refused once the plug-in has thrown from processBlock.
        {"throw_process_block", everyRenderingCheck},
        // Without a processor state the restored unit plays otherwise, and junk cannot be told
        // from what the controller kept.
        {"throw_save_state", {"state-restore", "junk-state"}},
        // No delay lines up a bypass after half a day of latency.
        {"huge_latency", {"bypass"}},
        // A plug-in that cannot be activated is never started: its render resources are refused.
        {"throw_activate", everyRenderingCheck},
        // What the wrapper contains or makes harmless: nothing to fail.
        {"throw_load_state", {}},
        {"rewrites_process_data", {}},
        {"more_channels_than_buffers", {}},
        {"edits_from_threads", {}},
        {"restarts_from_thread", {}},
        {"restarts_from_render", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        const testsupport::ProgramRun run = testsupport::runProgram(
            MOX3_VALIDATE,
            {"--bundle", std::string(HOSTILE_BUNDLES) + "/" + c.module + ".app", "--seed", "11", "--time-limit", "120"});
        EXPECT_EQ(run.exitCode, c.failed.empty() ? 0 : 1) << run.out << run.err;
        EXPECT_EQ(failedChecks(run.out), c.failed) << run.out;
        EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(\nmox3-validate: \d+ passed, \d+ failed, \d+ skipped of 18 checks in [0-9.]+ s; seed 11\n$)")))
            << run.out;
    }
}

TEST(HostileValidate, AModuleWithoutAnAudioUnitIsReportedAsSuchAfterTheCountIsCapped) {
    const testsupport::ProgramRun run = testsupport::runProgram(
        MOX3_VALIDATE, {"--bundle", std::string(HOSTILE_BUNDLES) + "/classes_1e9.app", "--time-limit", "120"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("its factory reports 1000000000 classes; only the first 65536 are looked at"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("mox3-validate: the plug-in module loaded, but its factory gave no audio processor"),
              std::string::npos)
        << run.err;
}

// A plug-in that never comes back from a call is abandoned when the time limit ends, wherever the
// call is made: in a check, or while the unit that describes the plug-in is destroyed before any
// check runs. The run still ends with its FAIL line, the summary and a whole report, and the step
// that hung is reported with the time it really took.
TEST(HostileValidate, APlugInThatNeverReturnsIsAbandonedAtTheTimeLimitWithAWholeReport) {
    struct Case {
        const char* module;
        const char* step; // the step that hung
        const char* line; // its FAIL line begins so
    };
    const Case cases[] = {
        {"hang_shut_down", "unit-profile",
         "FAIL unit-profile: the audio unit that describes the plug-in was not destroyed within the time limit of 1 s "
         "(a hang?); no check ran"},
        {"hang_activate", "instantiate-destroy",
         "FAIL instantiate-destroy: the check did not end within its time limit (a hang?) (repeat with --check "
         "instantiate-destroy --seed 11)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        testsupport::TemporaryFolder folder;
        const std::string report = folder.path() + "/report.json";
        // A bound far above the time limit: the validator must not be the one that is stopped.
        const testsupport::ProgramRun run = testsupport::runProgram(
            "timeout", {"120", MOX3_VALIDATE, "--bundle", std::string(HOSTILE_BUNDLES) + "/" + c.module + ".app",
                        "--seed", "11", "--time-limit", "1", "--report", report});
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.out.find(std::string("\n") + c.line + "\n"), std::string::npos) << run.out;
        std::smatch summary;
        ASSERT_TRUE(std::regex_search(
            run.out, summary,
            std::regex(R"(\n\nmox3-validate: 0 passed, 1 failed, 0 skipped of 1 check in ([0-9.]+) s; seed 11\n$)")))
            << run.out;
        EXPECT_GE(std::stod(summary[1]), 1.0) << "the run took at least the time limit";

        const testsupport::ProgramRun read =
            testsupport::runProgram(CMAKE_PROGRAM, {"-DREPORT=" + report, "-DDURATIONS=ON", "-P", READ_REPORT_SCRIPT});
        ASSERT_EQ(read.exitCode, 0) << read.err << testsupport::readTextFile(report);
        std::vector<std::string> lines;
        std::istringstream text(read.err);
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        ASSERT_EQ(lines.size(), 5u) << read.err;
        EXPECT_EQ(lines[1], "counts 0 1 0");
        EXPECT_EQ(lines[2], "complete OFF");
        const std::string hung = std::string("fail ") + c.step + " ";
        ASSERT_EQ(lines[3].rfind(hung, 0), 0u) << lines[3];
        EXPECT_GE(std::stod(lines[3].substr(hung.size())), 1.0) << "the step's duration is at least the time limit";
        EXPECT_GE(std::stod(lines[4].substr(std::string("seconds ").size())), 1.0);
    }
}

} // namespace
