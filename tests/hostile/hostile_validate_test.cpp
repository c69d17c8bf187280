// mox3-validate over the hostile modules: each run ends with its summary and status 1 (or 0 where
// the misbehaviour is one the wrapper makes harmless), never in a crash, and exactly the checks
// about the module's fault fail.
#include "testsupport/programrun.h"
#include "testsupport/validatoroutput.h"

#include <gtest/gtest.h>

#include <regex>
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

} // namespace
