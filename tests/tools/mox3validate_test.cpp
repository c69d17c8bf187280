// mox3-validate as a person runs it: the example plug-ins pass every check that applies to them,
// plug-ins that misbehave fail the check about their fault (and the validator says so in a line,
// also when the plug-in crashes or hangs), a bad command line exits with 2, and the report reads
// back as JSON.
#include "testsupport/programrun.h"
#include "testsupport/testbundle.h"
#include "testsupport/validatoroutput.h"
#include "unloadablebundles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::ProgramRun;

// Runs the mox3-validate program on test bundles and asserts on its exit status, standard output,
// standard error and JSON report. The tests go through runProgram, mostly by way of validate(),
// and cut the captured text apart with statuses() for the verdict words and lineOf() for the full
// line of one check. Reports take another path: readReport() has a CMake script print the file as
// plain lines. Expected totals come from checkNames(), which asks the program itself, so a check
// added to the validator needs no new number here. Exit status 0 stands for a run without
// failures, 1 for a failed check or nothing to validate, and 2 for a bad command line.
const std::string bundles = VALIDATE_BUNDLES;

// The environment entries have the form NAME=value; the tests use them to decide where the
// validator finds installed extensions.
ProgramRun validate(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) {
    return testsupport::runProgram(MOX3_VALIDATE, arguments, environment);
}

// Every check the program lists, in order.
std::vector<std::string> checkNames() {
    // A failed listing is reported here but does not stop the caller, which then goes on with
    // whatever names were parsed.
    const ProgramRun listed = validate({"--list"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    std::vector<std::string> names;
    // A row is a newline, two spaces, a name of lower-case letters and hyphens, and two more
    // spaces. A check named with a digit or a capital would not be picked up, and the totals
    // compared against this list would then be off.
    const std::regex row(R"(\n  ([a-z-]+)  )");
    for (auto it = std::sregex_iterator(listed.out.begin(), listed.out.end(), row); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

// The status word of each check's line ("PASS", "FAIL", "SKIP"), by check name.
std::map<std::string, std::string> statuses(const std::string& out) {
    std::map<std::string, std::string> found;
    // A name that had two lines would keep only the later status, so the size of the map counts
    // distinct checks rather than lines.
    for (const auto& [status, name] : testsupport::validatorVerdicts(out)) found[name] = status;
    return found;
}

// The line of one check, without its newline.
std::string lineOf(const std::string& out, const std::string& check) {
    // The check name goes into the pattern unescaped, which works because names hold just letters
    // and hyphens. The part from the colon on is optional, since a plain pass has no text after
    // its name.
    const std::regex line("(?:^|\\n)((?:PASS|FAIL|SKIP) " + check + "(?::[^\\n]*)?)");
    std::smatch match;
    // Without a match the result is empty, so callers that look for a prefix or a piece of the
    // line fail instead of throwing.
    return std::regex_search(out, match, line) ? match[1].str() : std::string();
}

// What a program takes from a report, read by CMake's JSON parser: seed, counts, "complete" and
// "<status> <name>" per check, one line each.
std::vector<std::string> readReport(const std::string& path) {
    // CMake needs -DREPORT before -P, or the script would run without the variable.
    const ProgramRun read = testsupport::runProgram(CMAKE_PROGRAM, {"-DREPORT=" + path, "-P", READ_REPORT_SCRIPT});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    std::vector<std::string> lines;
    // The script's lines arrive on standard error. Callers index them by position, so an
    // additional warning printed there would shift each index after it.
    std::istringstream text(read.err);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

// Expects a clean run in which the checks in skipped are skipped and the other names pass. The
// summary pattern has seed 7 written into it, so callers must run the validator with that seed.
void expectAllPassOrSkip(const ProgramRun& run, const std::vector<std::string>& names,
                         const std::vector<std::string>& skipped) {
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto found = statuses(run.out);
    // The equal size rules out verdicts for checks that are not in names, while the loop below
    // finds names that have no verdict.
    EXPECT_EQ(found.size(), names.size()) << run.out;
    for (const std::string& name : names) {
        const bool skips = std::find(skipped.begin(), skipped.end(), name) != skipped.end();
        // Looks the name up with count() first because at() throws on a missing key; the word
        // "missing" then shows up in the failure message.
        EXPECT_EQ(found.count(name) ? found.at(name) : "missing", skips ? "SKIP" : "PASS") << lineOf(run.out, name);
    }
    // The comma and space before "0 failed" matter: with them, "10 failed" cannot match.
    EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(\nmox3-validate: \d+ passed, 0 failed, \d+ skipped of \d+ checks in [0-9.]+ s; seed 7\n$)")))
        << run.out;
}

TEST(Mox3Validate, BothExamplePlugInsPassEveryCheckThatAppliesToThem) {
    const std::vector<std::string> names = checkNames();
    // Must be fatal. With an empty list the loops over names would test nothing, and names.size()
    // - 2 further down would wrap round to a huge number.
    ASSERT_GE(names.size(), 15u);
    testsupport::TemporaryFolder folder;
    const std::string report = folder.path() + "/effect.json";
    // Passes the seed as two arguments, while the instrument run below writes --seed=7, so both
    // spellings are exercised.
    const ProgramRun effect = validate({"--bundle", bundles + "/Effect.app", "--seed", "7", "--report", report});
    expectAllPassOrSkip(effect, names, {"midi-notes", "all-notes-off"});
    // The heading and the report name the module loaded.
    const std::string module = bundles + "/Effect.app/Contents/PlugIns/plugin.mox3/Contents/x86_64-linux/mox3_example_effect.so";
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". The text stops after the input bus, leaving the rest of the heading open.
    EXPECT_EQ(effect.out.rfind("mox3-validate: " + bundles + "/Effect.app\n  module " + module +
                                   "\n  an effect with 1 input bus (2 channels)",
                               0),
              0u)
        << effect.out;
    EXPECT_NE(testsupport::readTextFile(report).find("\n  \"module\": \"" + module + "\",\n"), std::string::npos);

    const ProgramRun instrument = validate({"--bundle", bundles + "/Instrument.app", "--seed=7"});
    // An instrument has no audio input, so it skips silence and bypass but must pass the two note
    // checks that the effect skipped.
    expectAllPassOrSkip(instrument, names, {"silence", "bypass"});
    EXPECT_NE(lineOf(instrument.out, "silence").find("SKIP silence: no audio input"), std::string::npos);

    // The report holds what the lines say.
    const std::vector<std::string> read = readReport(report);
    // Three leading lines are followed by one line for each check. With 15 checks that makes 18
    // lines, and the counts line reads "counts 13 0 2": passed, failed, skipped.
    ASSERT_EQ(read.size(), 3 + names.size());
    EXPECT_EQ(read[0], "seed 7");
    EXPECT_EQ(read[1], "counts " + std::to_string(names.size() - 2) + " 0 2");
    EXPECT_EQ(read[2], "complete ON");
    // Comparing by index also requires the report to keep the order of --list. The status words
    // are lower case here and upper case in the printed lines.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string status = names[i] == "midi-notes" || names[i] == "all-notes-off" ? "skip" : "pass";
        EXPECT_EQ(read[3 + i], status + " " + names[i]);
    }
}

TEST(Mox3Validate, TheMIDIEffectPassesEveryCheckThatAppliesToAMIDIProcessor) {
    const std::vector<std::string> names = checkNames();
    const ProgramRun midi = validate({"--bundle", bundles + "/MidiEffect.app", "--seed=7"});
    expectAllPassOrSkip(midi, names, {"silence", "denormals", "bypass", "factory-presets"});
    // The expected heading runs up to its newline, so it fixes the bus, parameter and preset
    // counts of the example; changing that plug-in means changing this text.
    EXPECT_EQ(midi.out.rfind("mox3-validate: " + bundles + "/MidiEffect.app\n  module " + bundles +
                                 "/MidiEffect.app/Contents/PlugIns/plugin.mox3/Contents/x86_64-linux/"
                                 "mox3_example_midieffect.so\n  a MIDI processor with 0 input buses and 0 output buses, "
                                 "1 MIDI output, 1 parameter and 0 factory presets\n",
                             0),
              0u)
        << midi.out;
    // Compares the whole line, so a pass that carried a remark after its name would fail here.
    EXPECT_EQ(lineOf(midi.out, "midi-notes"), "PASS midi-notes");
    EXPECT_EQ(lineOf(midi.out, "silence"),
              "SKIP silence: no audio (a MIDI processor: midi-notes checks that its notes end in its MIDI output)");
}

TEST(Mox3Validate, APlugInThatMisbehavesFailsTheCheckAboutItAndTheRunGoesOn) {
    // The variant completes the bundle name, for example "nan" gives Broken-nan.app, and check is
    // the one expected to report the fault.
    struct Case {
        const char* variant;
        const char* check;
        const char* reason;
    };
    // Reasons are compared as prefixes. That is why the stuck-note rows can end at "key " and
    // leave open which key is named. The same bundle is used in two rows because its fault must
    // show in two checks.
    const Case cases[] = {
        {"nan", "silence", "FAIL silence: output channel 0 is NaN at frame 0"},
        {"allocating", "realtime-render", "FAIL realtime-render: 300 allocations and 0 locks in 300 render calls"},
        {"stucknotes", "midi-notes", "FAIL midi-notes: a note on and off as render events left a note on of MIDI channel 1, key "},
        {"stucknotes", "all-notes-off",
         "FAIL all-notes-off: 4 held notes on 2 channels and All Notes Off left a note on of MIDI channel 1, key "},
    };
    const std::size_t checks = checkNames().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        const ProgramRun run = validate({"--bundle", bundles + "/Broken-" + c.variant + ".app", "--seed", "3"});
        // A failed check gives 1, distinct from the 2 of a bad command line.
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_EQ(lineOf(run.out, c.check).rfind(c.reason, 0), 0u) << run.out;
        // The hint must repeat the seed that was given, as the rerun after this loop relies on the
        // same pair of options.
        EXPECT_NE(lineOf(run.out, c.check).find("(repeat with --check " + std::string(c.check) + " --seed 3)"),
                  std::string::npos);
        // Every check ran and has its line, and the summary ends the run.
        EXPECT_EQ(statuses(run.out).size(), checks) << run.out;
        // Asks for at least one failure without fixing the number, because one fault may make
        // further checks fail.
        EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(\nmox3-validate: \d+ passed, [1-9]\d* failed, .*; seed 3\n$)")))
            << run.out;
    }
    // The failing check alone, with its seed, fails the same way.
    const ProgramRun again = validate({"--bundle", bundles + "/Broken-nan.app", "--check", "silence", "--seed", "3"});
    EXPECT_EQ(again.exitCode, 1);
    // Equality with a map of one entry also proves that --check kept the other checks from
    // running.
    EXPECT_EQ(statuses(again.out), (std::map<std::string, std::string>{{"silence", "FAIL"}})) << again.out;
}

TEST(Mox3Validate, APlugInThatHangsFailsItsCheckWhenTheTimeLimitEndsAndLeavesAReport) {
    testsupport::TemporaryFolder folder;
    const std::string report = folder.path() + "/hang.json";
    // Names latency-tail first, yet the expected verdict is for instantiate-destroy alone: the
    // order on the command line does not decide which check runs first. The limit of one second
    // keeps the wait for the hang short.
    const ProgramRun run = validate({"--bundle", bundles + "/Broken-hanging.app", "--time-limit", "1", "--seed", "4",
                                     "--report", report, "--check", "latency-tail", "--check", "instantiate-destroy"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(lineOf(run.out, "instantiate-destroy"),
              "FAIL instantiate-destroy: the check did not end within its time limit (a hang?) (repeat with --check "
              "instantiate-destroy --seed 4)")
        << run.out;
    // "of 1 check" counts the checks that got a verdict, not the two that were asked for, since
    // the hang ends the run.
    EXPECT_NE(run.out.find("\nmox3-validate: 0 passed, 1 failed, 0 skipped of 1 check in "), std::string::npos) << run.out;
    const std::vector<std::string> read = readReport(report);
    // The report has to be on disk although the run was cut short. "complete OFF" lets a reader
    // tell it from a finished run, and latency-tail, which never ran, has no line.
    EXPECT_EQ(read, (std::vector<std::string>{"seed 4", "counts 0 1 0", "complete OFF", "fail instantiate-destroy"}));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// (Under the sanitizers their own handlers report a crash; the validator leaves it to them.)
TEST(Mox3Validate, APlugInThatCrashesFailsItsCheckWithALine) {
    const ProgramRun run = validate({"--bundle", bundles + "/Broken-crashing.app", "--seed", "5"});
    // Status 1 means that the validator turned the crash into an ordinary failed run instead of
    // dying from the signal.
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(lineOf(run.out, "instantiate-destroy"),
              "FAIL instantiate-destroy: the process crashed in this check (SIGSEGV, an invalid memory access) (repeat "
              "with --check instantiate-destroy --seed 5)")
        << run.out;
    // No --check was given, so the full set was due; the total of 1 shows that nothing ran after
    // the crash.
    EXPECT_NE(run.out.find("\nmox3-validate: 0 passed, 1 failed, 0 skipped of 1 check in "), std::string::npos) << run.out;
}
#endif

TEST(Mox3Validate, ABadCommandLineGivesTheUsageAndStatus2) {
    testsupport::TemporaryFolder folder;
    // Owns its strings, because the last row is built from the temporary folder's path and
    // pointers into those temporaries would dangle.
    struct Case {
        std::vector<std::string> arguments;
        std::string firstLine;
    };
    // The numeric rows sit just outside the limits: 0 is below a minimum of 1, and
    // 18446744073709551616 is 2 to the power of 64, one more than the largest seed.
    const Case cases[] = {
        {{"--frobnicate"}, "mox3-validate: unknown option '--frobnicate'"},
        {{"--check", "everything"}, "mox3-validate: --check: there is no check 'everything'; mox3-validate --list names them"},
        {{"--check"}, "mox3-validate: option --check needs a value"},
        {{"--repeat", "0"}, "mox3-validate: --repeat must be a whole number from 1 to 10000, not '0'"},
        {{"--repeat=2.5"}, "mox3-validate: --repeat must be a whole number from 1 to 10000, not '2.5'"},
        {{"--seed", "-3"}, "mox3-validate: --seed must be a whole number from 0 to 18446744073709551615, not '-3'"},
        {{"--seed", "18446744073709551616"},
         "mox3-validate: --seed must be a whole number from 0 to 18446744073709551615, not '18446744073709551616'"},
        {{"--time-limit", "0"}, "mox3-validate: --time-limit must be a whole number of seconds from 1 to 86400, not '0'"},
        {{"--component", "aufx", "Mx3e"}, "mox3-validate: option --component needs three codes: <type> <subtype> <manufacturer>"},
        {{"--component", "aufx", "Mx3e", "Orvanne"}, "mox3-validate: --component: 'Orvanne' is not a four-character code"},
        {{"--bundle="}, "mox3-validate: option --bundle needs a path"},
        {{"--list", "--check", "silence"}, "mox3-validate: --list takes no other option"},
        {{"--in-process"}, "mox3-validate: --in-process goes with --component"},
        {{"--verbose=yes"}, "mox3-validate: option --verbose takes no value"},
        {{"--report", folder.path() + "/no/such/folder/r.json"},
         "mox3-validate: --report " + folder.path() + "/no/such/folder/r.json: cannot be written (No such file or directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstLine);
        const ProgramRun run = validate(c.arguments);
        // The unwritable report path is among these cases, so it is refused as a command line
        // error before a check runs, not after the work is done.
        EXPECT_EQ(run.exitCode, 2);
        // Takes the text before the first newline; without a newline, find returns npos and substr
        // keeps the whole text.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.firstLine);
        EXPECT_NE(run.err.find("\nusage: mox3-validate [--bundle <container.app>"), std::string::npos);
        // Errors leave standard output empty, whereas the usage asked for with --help goes there
        // and exits with 0.
        EXPECT_EQ(run.out, "");
    }
    const ProgramRun help = validate({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: mox3-validate", 0), 0u);
}

TEST(Mox3Validate, WithoutAnAudioUnitItSaysWhyAndExitsWith1) {
    testsupport::TemporaryFolder folder;
    const std::string report = folder.path() + "/r.json";
    // The command line is well formed here and only the bundle is absent, which is why the status
    // is 1 and no usage text follows.
    const ProgramRun missing = validate({"--bundle", folder.path() + "/missing.app", "--report", report});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "mox3-validate: --bundle " + folder.path() + "/missing.app: no such folder\n");
    EXPECT_EQ(missing.out, "");
    const std::vector<std::string> read = readReport(report);
    // With no check run, the report still has its three leading lines and nothing after them.
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[1], "counts 0 0 0");
    EXPECT_EQ(read[2], "complete OFF");
    // HOME points at the temporary folder, where no extension is installed, so extensions in the
    // home of whoever runs the test play no part.
    const ProgramRun unregistered = validate({"--component", "aufx", "None", "Orvn"}, {"HOME=" + folder.path()});
    EXPECT_EQ(unregistered.exitCode, 1);
    EXPECT_NE(unregistered.err.find("--component aufx None Orvn: no such component is registered"), std::string::npos)
        << unregistered.err;
}

#ifdef MOX3_HOST_BUNDLE
TEST(Mox3Validate, TheCopyInTheProductBundleValidatesThePackagedPlugIn) {
    const std::string inside = std::string(MOX3_HOST_BUNDLE) + "/Contents/x86_64-linux/mox3-validate";
    const ProgramRun run = testsupport::runProgram(inside, {"--check", "parameter-ranges", "--check", "realtime-render"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // No --bundle was given: the heading shows that the validator took the bundle it lies in.
    EXPECT_EQ(run.out.rfind("mox3-validate: " + std::string(MOX3_HOST_BUNDLE) + "\n", 0), 0u) << run.out;
    EXPECT_EQ(statuses(run.out),
              (std::map<std::string, std::string>{{"parameter-ranges", "PASS"}, {"realtime-render", "PASS"}}))
        << run.out;
}

// The copy in the product bundle carries a plug-in of its own: given another bundle whose plug-in
// does not load, it says which module did not load and why, and never validates its own.
TEST(Mox3Validate, ABundleWhosePlugInDoesNotLoadIsAnErrorThatSaysWhy) {
    const std::string inside = std::string(MOX3_HOST_BUNDLE) + "/Contents/x86_64-linux/mox3-validate";
    testsupport::TemporaryFolder folder;
    const std::string report = folder.path() + "/report.json";
    for (const toolstest::UnloadableCase& c : toolstest::unloadableCases(folder.path())) {
        SCOPED_TRACE(c.what);
        // Makes a folder name of the case's text by turning spaces into hyphens, so each
        // differently named case gets its own bundle within the shared temporary folder.
        const std::string bundle = folder.path() + "/" + std::regex_replace(c.what, std::regex(" "), "-") + ".app";
        const std::string file = toolstest::containerWith(bundle, c.module);
        const ProgramRun run = testsupport::runProgram(inside, {"--bundle", bundle, "--report", report});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "") << "no check ran on the packaged plug-in";
        // Compares the complete message: both places searched must be listed in this order, each
        // with its own reason.
        EXPECT_EQ(run.err, "mox3-validate: no plug-in loaded from the main bundle " + bundle + "; searched " + bundle +
                               "/Contents/PlugIns/plugin.mox3 (" + file + ": " + c.reason + ") and " + bundle +
                               "/Contents/PlugIns/auv3.appex/Contents/PlugIns/plugin.mox3 (not there)\n");
        const std::vector<std::string> read = readReport(report);
        ASSERT_EQ(read.size(), 3u);
        EXPECT_EQ(read[1], "counts 0 0 0");
        EXPECT_EQ(read[2], "complete OFF");
    }
}
#endif

#ifdef MOX3_EXTENSION_BUNDLE
// An installed extension's component, instantiated through the component registry as any host
// does: the checks run on it all the same (bypass is not visible through it).
TEST(Mox3Validate, ValidatesAnInstalledExtensionsComponent) {
    testsupport::TemporaryFolder home;
    // The parent folder has to exist first, because a recursive copy creates the target folder but
    // not the folders above it.
    std::filesystem::create_directories(home.path() + "/.auv3");
    // Without the recursive option the subfolders of the bundle would be left behind.
    std::filesystem::copy(MOX3_EXTENSION_BUNDLE, home.path() + "/.auv3/mox3plugin.appex",
                          std::filesystem::copy_options::recursive);
    const ProgramRun run = validate({"--component", MOX3_EXTENSION_TYPE, MOX3_EXTENSION_SUBTYPE,
                                     MOX3_EXTENSION_MANUFACTURER, "--seed", "7", "--check", "instantiate-destroy",
                                     "--check", "state-restore", "--check", "realtime-render", "--check", "bypass"},
                                    {"HOME=" + home.path(), "AUV3_EXTENSION_PATH="});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out.rfind("mox3-validate: component " + std::string(MOX3_EXTENSION_TYPE) + " " +
                                MOX3_EXTENSION_SUBTYPE + " " + MOX3_EXTENSION_MANUFACTURER + " \"",
                            0),
              0u)
        << run.out;
    // The skipped bypass check does not spoil the exit status, which was 0 above.
    EXPECT_EQ(statuses(run.out), (std::map<std::string, std::string>{{"instantiate-destroy", "PASS"},
                                                                      {"state-restore", "PASS"},
                                                                      {"realtime-render", "PASS"},
                                                                      {"bypass", "SKIP"}}))
        << run.out;
}
#endif

#ifdef HOSTILE_EXTENSIONS
TEST(Mox3Validate, AnExtensionThatCrashesOrHangsFailsTheCheckItDidItInAndTheNextCheckGetsANewOne) {
    struct Case {
        const char* subtype;
        const char* failure; // in the failing check's line
    };
    // The text is the status that the host side gets back when the extension's process dies or
    // stops answering.
    const Case cases[] = {
        {"Hcpb", "answered kAudioUnitErr_InstanceInvalidated (-66749)"}, // a null write in processBlock
        {"Hhpb", "answered kAudioUnitErr_RenderTimeout (-66745)"},       // a processBlock that never returns
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtype);
        // HOSTILE_EXTENSIONS is joined to the variable name by the compiler, so it must be defined
        // as a string literal.
        const ProgramRun run = validate({"--component", "aufx", c.subtype, "Hstl", "--seed", "7", "--check", "latency-tail",
                                         "--check", "parameter-text"},
                                        {"AUV3_EXTENSION_PATH=" HOSTILE_EXTENSIONS});
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        // latency-tail renders and fails; parameter-text, which runs after it, gets a new process.
        EXPECT_EQ(statuses(run.out), (std::map<std::string, std::string>{{"latency-tail", "FAIL"}, {"parameter-text", "PASS"}}))
            << run.out;
        EXPECT_NE(run.out.find(c.failure), std::string::npos) << run.out;
        // The total is 2, unlike the crash and hang of a bundle's plug-in above, where the run
        // stopped at its first check.
        EXPECT_NE(run.out.find("mox3-validate: 1 passed, 1 failed, 0 skipped of 2 checks"), std::string::npos) << run.out;
    }
}
#endif

} // namespace
