// mox3-host as a person runs it: exit status, the one message on stderr, and, over the packaged
// product bundle, the parameters and levels it prints.
#include "offlinehost/offlinehost.h"

#include "platform/nsbundle.h"
#include "platform/nsrunloop.h"
#include "testsupport/testbundle.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string quoted(const std::string& word) {
    std::string text = "'";
    for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// Runs program with arguments and collects its exit status and both outputs.
ProgramRun run(const std::string& program, const std::vector<std::string>& arguments) {
    static testsupport::TemporaryFolder outputs;
    std::string command = quoted(program);
    for (const auto& argument : arguments) command += " " + quoted(argument);
    const std::string out = outputs.path() + "/out.txt";
    const std::string err = outputs.path() + "/err.txt";
    command += " >" + quoted(out) + " 2>" + quoted(err) + " </dev/null";
    const int status = std::system(command.c_str());
    ProgramRun result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
}

std::size_t lineCount(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(Mox3Host, ABadCommandLineGivesTheUsageAndStatus2) {
    struct Case {
        std::vector<std::string> arguments;
        const char* firstLine;
    };
    const Case cases[] = {
        {{"--frobnicate"}, "mox3-host: unknown option '--frobnicate'"},
        {{"--seconds"}, "mox3-host: option --seconds needs a value"},
        {{"--rate", "fast"}, "mox3-host: option --rate needs a number, not 'fast'"},
        {{"--rate=1000"}, "mox3-host: --rate must be between 8000 and 384000, not 1000"},
        {{"--block", "0"}, "mox3-host: --block must be a whole number of frames from 1 to 8192, not 0"},
        {{"--block", "12.5"}, "mox3-host: --block must be a whole number of frames from 1 to 8192, not 12.5"},
        {{"--seconds", "-1"}, "mox3-host: --seconds must be above 0 and at most 600, not -1"},
        {{"--bundle="}, "mox3-host: option --bundle needs a path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstLine);
        const ProgramRun result = run(MOX3_HOST, c.arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.firstLine);
        EXPECT_NE(result.err.find("\nusage: mox3-host [--bundle <container.app>]"), std::string::npos);
        EXPECT_EQ(result.out, "");
    }
    const ProgramRun help = run(MOX3_HOST, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: mox3-host", 0), 0u);
}

TEST(Mox3Host, WithoutAPlugInItSaysWhereItLooked) {
    testsupport::TemporaryFolder folder;
    const std::string empty = folder.path() + "/empty";
    const std::string bundle = testsupport::makeBundle(folder.path() + "/Bare.app", {});
    std::filesystem::create_directories(empty);
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // The program lies outside any bundle: its own folder is the last place searched.
    const std::string last = " and " + std::filesystem::path(MOX3_HOST).parent_path().string() +
                             "/Contents/PlugIns/plugin.mox3 (not there)\n";
    const Case cases[] = {
        {{"--bundle", empty},
         "mox3-host: --bundle " + empty + ": not a bundle (it has no Contents folder); searched " + empty +
             "/Contents/PlugIns/plugin.mox3 (not there), " + empty +
             "/Contents/PlugIns/auv3.appex/Contents/PlugIns/plugin.mox3 (not there)" + last},
        {{"--bundle", bundle},
         "mox3-host: no plug-in loaded from the main bundle " + bundle + "; searched " + bundle +
             "/Contents/PlugIns/plugin.mox3 (not there), " + bundle +
             "/Contents/PlugIns/auv3.appex/Contents/PlugIns/plugin.mox3 (not there)" + last},
        {{"--bundle", folder.path() + "/missing"}, "mox3-host: --bundle " + folder.path() + "/missing: no such folder\n"},
        // The loading-test module loads, but hands this program no factory.
        {{"--bundle", TEST_BUNDLE_BOTH},
         "mox3-host: the plug-in module loaded, but its factory gave no audio processor with an edit controller (no "
         "class of category \"Audio Module Class\" could be created and started)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const ProgramRun result = run(MOX3_HOST, c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, c.message);
        EXPECT_EQ(result.out, "");
    }
    // The program outside any bundle: its own folder is searched.
    const ProgramRun bare = run(MOX3_HOST, {});
    EXPECT_EQ(bare.exitCode, 1);
    EXPECT_EQ(lineCount(bare.err), 1u);
    EXPECT_NE(bare.err.find("no plug-in loaded from the main bundle"), std::string::npos) << bare.err;
}

#ifdef MOX3_HOST_BUNDLE

// The parameter names of the packaged plug-in, as a host reads them.
std::vector<std::string> packagedParameterNames() {
    platform::NSBundle::setMainBundle(platform::NSBundle::bundleWithURL(platform::NSURL::fileURLWithPath(MOX3_HOST_BUNDLE)));
    std::string error;
    auto host = Orvanne::Mox::OfflineHost::create(error);
    EXPECT_NE(host, nullptr) << error;
    std::vector<std::string> names;
    if (host && host->unit()->parameterTree())
        for (const auto& parameter : host->unit()->parameterTree()->allParameters()) names.push_back(parameter->displayName());
    host.reset();
    platform::NSRunLoop::mainRunLoop().processPending();
    return names;
}

TEST(Mox3Host, ThePackagedPlugInIsShownAndRendered) {
    const std::vector<std::string> names = packagedParameterNames();
    ASSERT_FALSE(names.empty());
    const std::string inside = std::string(MOX3_HOST_BUNDLE) + "/Contents/x86_64-linux/mox3-host";
    // The copy inside the bundle finds its plug-in; the one in the build tree is pointed at it.
    for (const auto& [program, arguments] :
         {std::pair{inside, std::vector<std::string>{"--seconds", "0.5"}},
          std::pair{std::string(MOX3_HOST), std::vector<std::string>{"--bundle", MOX3_HOST_BUNDLE, "--seconds=0.5",
                                                                     "--rate", "44100", "--block", "100"}}}) {
        SCOPED_TRACE(program);
        const ProgramRun result = run(program, arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_NE(result.out.find("Parameters (" + std::to_string(names.size()) + ")"), std::string::npos) << result.out;
        for (const auto& name : names) EXPECT_NE(result.out.find("\"" + name + "\""), std::string::npos) << name;
        // Every output channel has a level, and it is not silence.
        const std::regex level(R"(\n  output +0 +channel (\d+) +(-?\d+\.\d\d) dBFS +(-?\d+\.\d\d) dBFS)");
        std::size_t channels = 0;
        for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), level); it != std::sregex_iterator(); ++it) {
            ++channels;
            EXPECT_LT(std::stod((*it)[3]), 0.5) << it->str();   // peak: no overload
            EXPECT_GT(std::stod((*it)[2]), -90.0) << it->str(); // RMS: sound
        }
        EXPECT_GE(channels, 1u) << result.out;
    }
}

#endif

} // namespace
