// mox3-host as a person runs it: exit status, the one message on stderr, and, over the packaged
// product bundle, the parameters and levels it prints.
#include "offlinehost/offlinehost.h"
#include "testaudio.h"
#include "unloadablebundles.h"

#include "platform/nsarray.h"
#include "platform/nsbundle.h"
#include "platform/nsdictionary.h"
#include "platform/nspropertylistserialization.h"
#include "platform/nsrunloop.h"
#include "testsupport/programrun.h"
#include "testsupport/testbundle.h"
#include "testsupport/testdisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

using testsupport::ProgramRun;

// Runs a program to its end and hands back its exit code, stdout and stderr. Environment entries
// are written NAME=value, as in "MOX3_AUDIO_OUTPUT=null"; most tests leave them out.
ProgramRun run(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment = {}) {
    return testsupport::runProgram(program, arguments, environment);
}

// Counts newline characters, not stretches of text: "a\nb" counts as 1 and "a\n" also as 1. A
// count of 1 therefore stands for one message that ends its line.
std::size_t lineCount(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// Each case pairs a command line with the exact first line of stderr. The usage text after it is
// checked only by its opening, so it can grow without touching the table.
TEST(Mox3Host, ABadCommandLineGivesTheUsageAndStatus2) {
    struct Case {
        std::vector<std::string> arguments;
        const char* firstLine;
    };
    // The table covers both spellings of a value, "--rate 44100" style and "--rate=1000" style,
    // then values out of range, then options that exclude or require each other. The ranges are
    // quoted in the messages, so changing a limit in the program means changing its row here.
    const Case cases[] = {
        {{"--frobnicate"}, "mox3-host: unknown option '--frobnicate'"},
        {{"--seconds"}, "mox3-host: option --seconds needs a value"},
        {{"--rate", "fast"}, "mox3-host: option --rate needs a number, not 'fast'"},
        {{"--rate=1000"}, "mox3-host: --rate must be between 8000 and 384000, not 1000"},
        {{"--block", "0"}, "mox3-host: --block must be a whole number of frames from 1 to 8192, not 0"},
        {{"--block", "12.5"}, "mox3-host: --block must be a whole number of frames from 1 to 8192, not 12.5"},
        {{"--seconds", "-1"}, "mox3-host: --seconds must be above 0 and at most 600, not -1"},
        {{"--bundle="}, "mox3-host: option --bundle needs a path"},
        {{"--component", "aufx", "Mx3e"}, "mox3-host: option --component needs three codes: <type> <subtype> <manufacturer>"},
        {{"--component", "aufx", "Mx3e", "Orv"}, "mox3-host: --component: 'Orv' is not a four-character code"},
        {{"--list=yes"}, "mox3-host: option --list takes no value"},
        {{"--list", "--component", "aufx", "Mx3e", "Orvn"}, "mox3-host: --list and --component exclude each other"},
        {{"--editor=yes"}, "mox3-host: option --editor takes no value"},
        {{"--list", "--editor"}, "mox3-host: --list and --editor exclude each other"},
        {{"--play="}, "mox3-host: option --play needs an audio file"},
        {{"--play", "a.wav", "--list"}, "mox3-host: --list and --play exclude each other"},
        {{"--play", "a.wav", "--editor"}, "mox3-host: --editor and --play exclude each other"},
        {{"--output", "null"}, "mox3-host: --output goes with --play"},
        {{"--play", "a.wav", "--output", "speakers"},
         "mox3-host: --output: \"speakers\" is none of default, null, device:<name>, record:<path>, file:<path>"},
        {{"--play", "a.wav", "--block", "8192"}, "mox3-host: --block with --play must be at most 4096 frames, not 8192"},
        {{"--in-process"}, "mox3-host: --in-process goes with --component"},
        {{"--in-process=yes", "--component", "aufx", "Mx3e", "Orvn"}, "mox3-host: option --in-process takes no value"},
        {{"--play", "a.wav", "--component", "aufx", "Mx3e", "Orvn", "--in-process"},
         "mox3-host: --in-process and --play exclude each other (playing loads out of process)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstLine);
        const ProgramRun result = run(MOX3_HOST, c.arguments);
        EXPECT_EQ(result.exitCode, 2);
        // Cuts stderr at its first newline. Should there be no newline, find gives npos and substr
        // keeps the whole text, so the comparison still shows what was printed.
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.firstLine);
        // The leading newline in the searched text requires the usage to start on a line of its
        // own, below the message.
        EXPECT_NE(result.err.find("\nusage: mox3-host [--bundle <container.app>]"), std::string::npos);
        EXPECT_EQ(result.out, "");
    }
    // Usage that was asked for is a result, not an error: it goes to stdout with status 0, where
    // the cases above expect it on stderr with status 2.
    const ProgramRun help = run(MOX3_HOST, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Searching backwards from position 0 can match only at position 0, so this is a "starts with"
    // test. The same idiom is used for prefixes throughout these tests.
    EXPECT_EQ(help.out.rfind("usage: mox3-host", 0), 0u);
}

// Compares the whole of stderr, final newline included, so an additional line or a changed search
// order fails. Status 1 marks a run that failed after its command line was accepted, as opposed to
// status 2 for a bad command line.
TEST(Mox3Host, WithoutAPlugInItSaysWhereItLooked) {
    testsupport::TemporaryFolder folder;
    const std::string empty = folder.path() + "/empty";
    const std::string bundle = testsupport::makeBundle(folder.path() + "/Bare.app", {});
    // This folder exists but has nothing in it, which sets it apart from "/missing" below, which
    // is never created. The two give different messages: "not a bundle" and "no such folder".
    std::filesystem::create_directories(empty);
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // With --bundle, only the places in that bundle are searched.
    const Case cases[] = {
        {{"--bundle", empty},
         "mox3-host: --bundle " + empty + ": not a bundle (it has no Contents folder); searched " + empty +
             "/Contents/PlugIns/plugin.mox3 (not there) and " + empty +
             "/Contents/PlugIns/auv3.appex/Contents/PlugIns/plugin.mox3 (not there)\n"},
        {{"--bundle", bundle},
         "mox3-host: no plug-in loaded from the main bundle " + bundle + "; searched " + bundle +
             "/Contents/PlugIns/plugin.mox3 (not there) and " + bundle +
             "/Contents/PlugIns/auv3.appex/Contents/PlugIns/plugin.mox3 (not there)\n"},
        {{"--bundle", folder.path() + "/missing"}, "mox3-host: --bundle " + folder.path() + "/missing: no such folder\n"},
        // The loading-test module loads, but hands this program no factory.
        {{"--bundle", TEST_BUNDLE_BOTH},
         "mox3-host: the plug-in module loaded, but its factory gave no audio processor with an edit controller (no "
         "class of category \"Audio Module Class\" could be created and started)\n"},
    };
    for (const Case& c : cases) {
        // The last argument is the bundle path in each of these cases, so it names the case that
        // failed.
        SCOPED_TRACE(c.arguments.back());
        const ProgramRun result = run(MOX3_HOST, c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, c.message);
        EXPECT_EQ(result.out, "");
    }
    // The program outside any bundle: its own folder is searched.
    const ProgramRun bare = run(MOX3_HOST, {});
    EXPECT_EQ(bare.exitCode, 1);
    // The folder of the build tree's program is not known here, so only the number of lines and
    // the fixed part of the message are checked, not the whole text.
    EXPECT_EQ(lineCount(bare.err), 1u);
    EXPECT_NE(bare.err.find("no plug-in loaded from the main bundle"), std::string::npos) << bare.err;
}

#ifdef MOX3_HOST_BUNDLE

// The parameter names of the packaged plug-in, as a host reads them.
std::vector<std::string> packagedParameterNames() {
    // The host is created below without being given a path, so the packaged bundle has to be made
    // the main bundle first. This changes the test process itself; the programs started by run are
    // processes of their own and get their bundle from their location or from --bundle.
    platform::NSBundle::setMainBundle(platform::NSBundle::bundleWithURL(platform::NSURL::fileURLWithPath(MOX3_HOST_BUNDLE)));
    std::string error;
    auto host = Orvanne::Mox::OfflineHost::create(error);
    // A fatal ASSERT cannot be used in a function that returns a value. A failure is recorded
    // here, the names stay empty, and the callers stop at their own ASSERT_FALSE(names.empty()).
    EXPECT_NE(host, nullptr) << error;
    std::vector<std::string> names;
    if (host && host->unit()->parameterTree())
        for (const auto& parameter : host->unit()->parameterTree()->allParameters()) names.push_back(parameter->displayName());
    // The host is released before the run loop is drained, so that work its release puts on the
    // main loop is done here and not left over for a later test.
    host.reset();
    platform::NSRunLoop::mainRunLoop().processPending();
    return names;
}

// What mox3-host printed about a unit of the packaged plug-in: every parameter, and output levels
// that are sound without overload.
void expectShownAndRendered(const ProgramRun& result, const std::vector<std::string>& names) {
    // The printed count must equal the number of names read in this process, and the loop below
    // looks for each name in quotes. Together they catch a parameter that is missing as well as
    // one too many.
    EXPECT_NE(result.out.find("Parameters (" + std::to_string(names.size()) + ")"), std::string::npos) << result.out;
    EXPECT_TRUE(std::regex_search(result.out, std::regex(R"(\n  MIDI protocol +MIDI 2\.0 )"))) << result.out;
    for (const auto& name : names) EXPECT_NE(result.out.find("\"" + name + "\""), std::string::npos) << name;
    // Group 1 is the channel, group 2 the RMS level and group 3 the peak. Both levels must be
    // numbers with two decimals, so a level printed as a word does not match and its channel is
    // not counted. The pattern starts with the newline before the row and leaves the one after it
    // unread, which is what lets directly following rows match too.
    const std::regex level(R"(\n  output +0 +channel (\d+) +(-?\d+\.\d\d) dBFS +(-?\d+\.\d\d) dBFS)");
    std::size_t channels = 0;
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), level); it != std::sregex_iterator(); ++it) {
        ++channels;
        // The limit of 0.5 dBFS is an amplitude of about 1.06, so a peak slightly past full scale
        // is still accepted. The lower limit of -90 dBFS is about 0.00003, which separates a
        // signal from near silence.
        EXPECT_LT(std::stod((*it)[3]), 0.5) << it->str();   // peak: no overload
        EXPECT_GT(std::stod((*it)[2]), -90.0) << it->str(); // RMS: sound
    }
    // Without this, a report with no level rows at all would pass, as the loop would have nothing
    // to check.
    EXPECT_GE(channels, 1u) << result.out;
}

// Runs two copies of the program over the same plug-in with different rates, block sizes and
// option spellings, and expects the same kind of report from both. The names come from loading the
// plug-in in this process, so the printed report is held against an independent reading.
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
        // The report has to begin with the bundle and the module path. This shows that the copy
        // given --bundle really took the module from there. The module's file name is left open,
        // as the expected text stops at its folder.
        EXPECT_EQ(result.out.rfind("mox3-host: " + std::string(MOX3_HOST_BUNDLE) + "\n  module " + MOX3_HOST_BUNDLE +
                                       "/Contents/PlugIns/plugin.mox3/Contents/x86_64-linux/",
                                   0),
                  0u)
            << result.out;
        expectShownAndRendered(result, names);
        // Its own unit, so the way of its bypass shows; user presets are offered.
        const std::regex bypass(R"(\n  shouldBypassEffect +off\n  bypass +(the plug-in's parameter \d+ "[^"]+"|)"
                                R"(the wrapper's own: the input delayed by the latency)\n)");
        // The two raw literals join into one pattern: the group opened in the first is closed in
        // the second. The bypass line may thus name a parameter of the plug-in or the wrapper's
        // own delay, and either passes.
        EXPECT_TRUE(std::regex_search(result.out, bypass)) << result.out;
        EXPECT_NE(result.out.find("\nUser presets ("), std::string::npos) << result.out;
    }
}

// The copy in the product bundle carries a plug-in of its own: given another bundle whose plug-in
// does not load, it says which module did not load and why, and never falls back on its own.
TEST(Mox3Host, ABundleWhosePlugInDoesNotLoadIsAnErrorThatSaysWhy) {
    // The copy inside the product bundle is used on purpose: it is the one that has a working
    // plug-in at hand, so a wrong fallback would show up as output on stdout.
    const std::string inside = std::string(MOX3_HOST_BUNDLE) + "/Contents/x86_64-linux/mox3-host";
    testsupport::TemporaryFolder folder;
    for (const toolstest::UnloadableCase& c : toolstest::unloadableCases(folder.path())) {
        SCOPED_TRACE(c.what);
        // The case's description becomes its folder name with spaces turned into hyphens, so "no
        // entry" would give "no-entry.app". Each case gets a bundle of its own in this way as long
        // as the descriptions differ.
        const std::string bundle = folder.path() + "/" + std::regex_replace(c.what, std::regex(" "), "-") + ".app";
        // The returned path is the one the message must name as the file that failed, followed by
        // the case's reason.
        const std::string file = toolstest::containerWith(bundle, c.module);
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"--bundle", bundle, "--seconds", "0.1"},
              std::vector<std::string>{"--bundle", bundle, "--play", folder.path() + "/any.wav", "--output", "null"}}) {
            // Element 2 is "--seconds" in one command line and "--play" in the other, which tells
            // the two ways of running apart in a failure.
            SCOPED_TRACE(arguments[2]);
            // This test does not write any.wav. The --play run must still report the plug-in, so
            // loading has to be tried, and its failure reported, before the audio file is
            // complained about.
            const ProgramRun result = run(inside, arguments);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.out, "") << "nothing of the packaged plug-in is shown";
            EXPECT_EQ(result.err, "mox3-host: no plug-in loaded from the main bundle " + bundle + "; searched " +
                                      bundle + "/Contents/PlugIns/plugin.mox3 (" + file + ": " + c.reason + ") and " +
                                      bundle + "/Contents/PlugIns/auv3.appex/Contents/PlugIns/plugin.mox3 (not there)\n");
        }
    }
}

// A file looped through the packaged effect, as the container application plays it: offline into
// a file, and in real time on the null device; files that cannot play are one message.
TEST(Mox3Host, PlaysAFileThroughThePlugInToTheChosenOutput) {
    const std::string inside = std::string(MOX3_HOST_BUNDLE) + "/Contents/x86_64-linux/mox3-host";
    testsupport::TemporaryFolder folder;
    // A quarter second of a mono 44.1 kHz sine of peak 0.5: the stereo effect plays it on both
    // channels, at the default program's unity gain, four times over in a second.
    const auto input = enginetest::writeAudioFile(folder.path() + "/tone.wav", 44100, 1, 11025);
    const std::string output = folder.path() + "/out.wav";
    // Writing to a file is offline, so one second of audio need not take a second to run. The
    // length is given because the input loops and has no end of its own.
    const ProgramRun offline = run(inside, {"--play", input.string(), "--output", "file:" + output, "--seconds", "1"});
    ASSERT_EQ(offline.exitCode, 0) << offline.err;
    EXPECT_NE(offline.out.find("\nPlaying\n  " + input.string() + " ("), std::string::npos) << offline.out;
    EXPECT_NE(offline.out.find("through \"Local AUv3\", looping"), std::string::npos) << offline.out;
    EXPECT_NE(offline.out.find("output: file \"" + output + "\" (offline"), std::string::npos) << offline.out;
    EXPECT_NE(offline.out.find("wrote " + output), std::string::npos) << offline.out;
    const enginetest::DecodedFile rendered = enginetest::readWhole(output);
    ASSERT_NE(nullptr, rendered.file) << rendered.error.description();
    ASSERT_EQ(2u, rendered.channels.size());
    // One second at 44100 Hz is 44100 frames. Together with the next check this shows that the
    // output takes the rate of the input file.
    EXPECT_EQ(44100u, rendered.channels[0].size());
    EXPECT_EQ(44100.0, rendered.file->processingFormat()->sampleRate());
    for (const auto& channel : rendered.channels) {
        // Each quarter second has the sine's peak: the loop ran through the whole second.
        for (std::size_t quarter = 0; quarter < 4; ++quarter) {
            // A quarter is 11025 frames, the length of the input. Quarter 3 starts at 33075 and
            // ends at 44100, exactly the end of the channel, so this relies on the length checked
            // above.
            const auto begin = channel.begin() + static_cast<std::ptrdiff_t>(quarter * 11025);
            // The comparison is by magnitude, so a trough of -0.5 counts as much as a crest of
            // 0.5. max_element returns the signed sample, hence the second abs around it.
            const float peak = std::abs(*std::max_element(begin, begin + 11025, [](float a, float b) {
                return std::abs(a) < std::abs(b);
            }));
            // Accepts 0.48 to 0.52. A silent pass of the loop or a changed gain falls outside
            // that, while small differences from processing do not.
            EXPECT_NEAR(0.5f, peak, 0.02f) << "quarter " << quarter;
        }
    }

    // No --output this time: the null device is chosen through the environment variable. The
    // length of 0.3 is expected back as "0.30 s", with two decimals.
    const ProgramRun realTime = run(inside, {"--play", input.string(), "--seconds", "0.3"}, {"MOX3_AUDIO_OUTPUT=null"});
    ASSERT_EQ(realTime.exitCode, 0) << realTime.err;
    EXPECT_NE(realTime.out.find("output: null device (real time)"), std::string::npos) << realTime.out;
    EXPECT_NE(realTime.out.find("until: 0.30 s have passed or Ctrl+C"), std::string::npos) << realTime.out;

    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the program below opens the file. The content has no audio header, although the name ends in
    // .wav.
    std::ofstream(folder.path() + "/notes.wav") << "not audio\n";
    for (const auto& [file, message] :
         {std::pair{folder.path() + "/missing.wav", std::string("missing.wav")},
          std::pair{folder.path() + "/notes.wav", std::string("notes.wav")}}) {
        SCOPED_TRACE(file);
        const ProgramRun result = run(inside, {"--play", file, "--output", "null"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err.rfind("mox3-host: --play: ", 0), 0u) << result.err;
        // Only the file's name is looked for, since the wording for a missing file and for an
        // unreadable one may differ. The prefix and the single line are what both must share.
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
        EXPECT_EQ(1u, lineCount(result.err)) << result.err;
    }
}

#ifdef MOX3_EXTENSION_BUNDLE

// A home folder and an extra install folder made by the test: mox3-host run with them never sees
// the real home folder.
class InstallFolders {
public:
    // Both folders are created up front so that extensions can be copied into them at once. The
    // member folder is already constructed when this body runs, although it is declared at the end
    // of the class.
    InstallFolders() {
        std::filesystem::create_directories(user());
        std::filesystem::create_directories(extra());
    }
    std::string user() const { return folder.path() + "/home/.auv3"; }
    std::string extra() const { return folder.path() + "/extra"; }
    // Pass this to each run that should see these folders. HOME is the parent of the ".auv3"
    // folder that user() returns, and AUV3_EXTENSION_PATH is the extra folder itself.
    std::vector<std::string> environment() const {
        return {"HOME=" + folder.path() + "/home", "AUV3_EXTENSION_PATH=" + extra()};
    }
    // A copy of the product extension in into, its Info.plist changed by change (when given).
    std::string installExtension(const std::string& into, const std::string& name,
                                 void (*change)(platform::NSMutableDictionary& info, platform::NSMutableDictionary& component) =
                                     nullptr) const {
        const std::string copy = into + "/" + name;
        // Copies the whole bundle with its subfolders. The filesystem call throws on an error, for
        // example when the same name is installed twice into one folder, which ends the test
        // there.
        std::filesystem::copy(MOX3_EXTENSION_BUNDLE, copy, std::filesystem::copy_options::recursive);
        if (change) {
            // The product's Info.plist, rebuilt with the changes.
            const std::string path = copy + "/Contents/Info.plist";
            // What is read cannot be edited in place, so each level that changes is copied into a
            // mutable dictionary and put back from the inside out: the component, then
            // NSExtension, then the top level.
            const auto read = platform::NSPropertyListSerialization::propertyListWithContentsOfFile(path).dictionary();
            const auto extension = read->objectForKey("NSExtension").dictionary();
            const auto attributes = extension->objectForKey("NSExtensionAttributes").dictionary();
            auto component = std::make_shared<platform::NSMutableDictionary>(
                attributes->objectForKey("AudioComponents").array()->firstObject().dictionary()->entries());
            auto info = std::make_shared<platform::NSMutableDictionary>(read->entries());
            auto newExtension = std::make_shared<platform::NSMutableDictionary>(extension->entries());
            // The callback sees the top level and the first component, but not NSExtension. To
            // change the principal class or the program it sets that key at the top level; the
            // code below moves it into NSExtension and removes it from the top.
            change(*info, *component);
            // The attributes are replaced as a whole by a list with this one component. Other
            // attributes and further components of the product do not carry over into a changed
            // copy.
            newExtension->setObject(platform::NSDictionary::dictionaryWithEntries(
                                        {{"AudioComponents", platform::NSArray::arrayWithObjects({component})}}),
                                    "NSExtensionAttributes");
            // The pointer is null when the callback did not set the key, and the product's own
            // class then stays as it was copied.
            if (const auto* principal = info->objectForKey("NSExtensionPrincipalClass").string())
                newExtension->setObject(*principal, "NSExtensionPrincipalClass");
            info->removeObjectForKey("NSExtensionPrincipalClass");
            // "ExtensionProgram" set to "" leaves the extension without a program.
            if (const auto* program = info->objectForKey("ExtensionProgram").string()) {
                // An empty string has to remove the key, not store an empty value: a component
                // whose extension has no program is the one that the listing shows as "in
                // process".
                if (program->empty()) newExtension->removeObjectForKey("ExtensionProgram");
                else newExtension->setObject(*program, "ExtensionProgram");
            }
            info->removeObjectForKey("ExtensionProgram");
            // Put back last, when both moved keys are settled, replacing the NSExtension that was
            // copied from the product.
            info->setObject(newExtension, "NSExtension");
            EXPECT_TRUE(platform::NSPropertyListSerialization::writePropertyList(info, path, platform::NSPropertyListFormat::xml));
        }
        return copy;
    }

private:
    // The root of the paths handed out by user(), extra(), environment() and installExtension, so
    // two InstallFolders objects do not share installed extensions.
    testsupport::TemporaryFolder folder;
};

// Whether text has a line of the listing's table whose cells are these, in order.
bool listsRow(const std::string& text, const std::vector<std::string>& cells) {
    // Builds a pattern in which cells are separated by one or more spaces, so column widths do not
    // matter. The cells "aufx" and "Mx3e" give newline, at least two spaces, aufx, at least one
    // space, Mx3e, newline. The closing newline means that the last cell must end the row.
    std::string pattern = "\n ";
    for (const auto& cell : cells) {
        pattern += " +";
        for (char c : cell) {
            // Cells are plain text, so characters special to a regex get a backslash. Otherwise
            // "(user)" would be read as a group and match "user" without its parentheses, and the
            // dots in a version would match any character.
            if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
            pattern += c;
        }
    }
    return std::regex_search(text, std::regex(pattern + "\n"));
}

// Installs a good extension, a renamed one and a broken one, and checks that the broken one costs
// a line on stderr but neither the exit status nor the other rows.
TEST(Mox3Host, ListsEveryRegisteredComponentWithWhereItCameFrom) {
    InstallFolders folders;
    const std::string inUser = folders.installExtension(folders.user(), "mox3plugin.appex");
    // Another component in the extra folder, without a program (in process only), and a broken
    // extension beside it.
    const std::string inExtra = folders.installExtension(
        folders.extra(), "Renamed.appex", [](platform::NSMutableDictionary& info, platform::NSMutableDictionary& component) {
            // A new subtype makes this a different component. With the product's own codes it
            // would count as the same one again, and the last part of this test shows that such a
            // second copy is not listed.
            component.setObject("Mx3x", "subtype");
            component.setObject("Orvanne: Renamed", "name");
            info.setObject("", "ExtensionProgram");
        });
    // A bundle made without any entries of its own has no NSExtension, which is the reason the
    // refusal must give.
    const std::string broken = testsupport::makeBundle(folders.extra() + "/Broken.appex", {});

    const ProgramRun listed = run(MOX3_HOST, {"--list"}, folders.environment());
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    // The broken extension: one line on stderr, and the others are listed all the same.
    EXPECT_EQ(lineCount(listed.err), 1u) << listed.err;
    EXPECT_NE(listed.err.find("audio-unit extension " + broken + " refused: NSExtension is missing"), std::string::npos)
        << listed.err;
    const std::string version = std::to_string(MOX3_EXTENSION_VERSION);
    // The version is one packed integer: the part above bit 15 is the major number, the next 8
    // bits the minor and the lowest 8 the patch. For example 0x010203 is 66051 and is expected as
    // "66051 (1.2.3)".
    const std::string versionText = version + " (" + std::to_string(MOX3_EXTENSION_VERSION >> 16) + "." +
                                    std::to_string((MOX3_EXTENSION_VERSION >> 8) & 0xFF) + "." +
                                    std::to_string(MOX3_EXTENSION_VERSION & 0xFF) + ")";
    EXPECT_TRUE(listsRow(listed.out, {MOX3_EXTENSION_TYPE, MOX3_EXTENSION_SUBTYPE, MOX3_EXTENSION_MANUFACTURER, versionText,
                                      "\"" MOX3_EXTENSION_NAME "\"", "out of process", inUser + " (user)"}))
        << listed.out;
    EXPECT_TRUE(listsRow(listed.out, {MOX3_EXTENSION_TYPE, "Mx3x", MOX3_EXTENSION_MANUFACTURER, versionText,
                                      "\"Orvanne: Renamed\"", "in process", inExtra + " (AUV3_EXTENSION_PATH)"}))
        << listed.out;
    // The extra folder has to follow the heading directly, so this also fixes that it is listed
    // ahead of the user folder.
    EXPECT_NE(listed.out.find("Folders searched\n  " + folders.extra()), std::string::npos) << listed.out;

    // The product bundle's own copy (built-in) comes first; the installed one is not listed again.
    const ProgramRun inBundle = run(MOX3_HOST, {"--bundle", MOX3_HOST_BUNDLE, "--list"}, folders.environment());
    EXPECT_EQ(inBundle.exitCode, 0) << inBundle.err;
    EXPECT_NE(inBundle.out.find(std::string(MOX3_HOST_BUNDLE) + "/Contents/PlugIns/mox3plugin.appex (built-in)\n"),
              std::string::npos)
        << inBundle.out;
    // Searches for the full path of the installed copy, not for its folder, so the user folder may
    // still appear among the folders searched.
    EXPECT_EQ(inBundle.out.find(inUser), std::string::npos) << inBundle.out;
}

// Runs the same component once in each way and puts both reports through the same checks. The
// first line must name the installed path and the way it was loaded, so a silent switch to the
// other way fails.
TEST(Mox3Host, InstantiatesAnInstalledExtensionsComponentAndRendersThroughIt) {
    const std::vector<std::string> names = packagedParameterNames();
    ASSERT_FALSE(names.empty());
    InstallFolders folders;
    const std::string installed = folders.installExtension(folders.user(), "mox3plugin.appex");
    // The program in the build tree: its main bundle has neither the plug-in nor channel
    // capabilities; the extension brings both.
    // Out of process unless asked otherwise: the same report and the same levels either way.
    for (const std::string way : {"out of process", "in process"}) {
        SCOPED_TRACE(way);
        std::vector<std::string> arguments{"--component", MOX3_EXTENSION_TYPE, MOX3_EXTENSION_SUBTYPE,
                                           MOX3_EXTENSION_MANUFACTURER, "--seconds", "0.5"};
        // Out of process is the default and has no option here; only the second pass adds one.
        if (way == "in process") arguments.push_back("--in-process");
        const ProgramRun result = run(MOX3_HOST, arguments, folders.environment());
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out.rfind("mox3-host: component " + std::string(MOX3_EXTENSION_TYPE) + " " + MOX3_EXTENSION_SUBTYPE +
                                       " " + MOX3_EXTENSION_MANUFACTURER + " \"" + MOX3_EXTENSION_NAME + "\" from " +
                                       installed + ", " + way + "\n",
                                   0),
                  0u)
            << result.out;
        expectShownAndRendered(result, names);
    }
}

// The X window tree as xwininfo prints it, one window a line.
std::string windowTree() {
    // Stays empty when the pipe cannot be opened or xwininfo prints nothing. Its error output is
    // discarded, and the polling test simply sees a tree without the window and tries again.
    std::string tree;
    if (FILE* pipe = ::popen("xwininfo -root -tree 2>/dev/null", "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) tree.append(buffer, n);
        ::pclose(pipe);
    }
    return tree;
}

// The program blocks until its two seconds are over, so it runs on a second thread while this one
// polls the window tree. What it printed is examined after it has ended.
TEST(Mox3Host, ShowsTheEditorOfAnInstalledExtensionInAWindowWhileItPlaysInRealTime) {
    // The display has to be there before the thread starts, as both mox3-host and xwininfo connect
    // to it.
    ASSERT_EQ(testsupport::TestDisplay::ensure(), "");
    InstallFolders folders;
    folders.installExtension(folders.user(), "mox3plugin.appex");
    // Written by the thread and read here only after join, so it needs no lock. Do not look at it
    // inside the polling loop.
    ProgramRun result;
    std::thread program([&] {
        result = run(MOX3_HOST,
                     {"--component", MOX3_EXTENSION_TYPE, MOX3_EXTENSION_SUBTYPE, MOX3_EXTENSION_MANUFACTURER, "--editor",
                      "--seconds", "2"},
                     folders.environment());
    });
    // While it plays: a top-level window of mox3-host's holds the view, which holds the editor's
    // window, all of the editor's size.
    std::string tree;
    std::size_t editorSized = 0;
    // Limits the polling, so that a window that never appears becomes a failed expectation below
    // instead of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        tree = windowTree();
        const std::size_t title = tree.find("\"mox3-host: ");
        // Reset on each poll: the three windows must be present in a single snapshot, not added up
        // over several.
        editorSized = 0;
        if (title != std::string::npos)
            for (std::size_t at = tree.find("480x300", title); at != std::string::npos; at = tree.find("480x300", at + 1))
                ++editorSized;
        // Three windows of the editor's size are wanted: the top-level one, the view and the
        // editor's own. The count starts at the title because xwininfo prints children below their
        // parent.
        if (editorSized >= 3) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Has to come before any check that could leave the test early: destroying a thread that has
    // not been joined terminates the whole test program.
    program.join();
    EXPECT_GE(editorSized, 3u) << tree;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("  a 480 x 300 window; playing a 440 Hz sine at -12 dBFS through the unit in real time"),
              std::string::npos)
        << result.out;
    // The RMS of a sine lies 3.01 dB below its peak, so a peak of -12.00 goes with -15.01. Finding
    // both unchanged shows that the unit passed the sine at unity gain.
    EXPECT_NE(result.out.find("  played 2.000 s\n  output channel 0: RMS -15.01 dBFS, peak -12.00 dBFS\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(windowTree().find("\"mox3-host: "), std::string::npos) << "the window is gone with the program";
}

#ifdef INSTRUMENT_BUNDLE
// The bundle loads, so this is not the search failure tested earlier: the lack of an editor is
// reported by itself, in one exact line and with status 1.
TEST(Mox3Host, APlugInWithoutAnEditorIsOneMessage) {
    ASSERT_EQ(testsupport::TestDisplay::ensure(), "");
    const ProgramRun result = run(MOX3_HOST, {"--bundle", INSTRUMENT_BUNDLE, "--editor", "--seconds", "0.1"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "mox3-host: --editor: the plug-in shows no editor\n");
}
#endif

#ifdef MIDIEFFECT_BUNDLE
TEST(Mox3Host, AMIDIEffectShowsItsMIDIOutputAndWhatItSentDuringTheTestRender) {
    // One second at 48 kHz: the test phrase's notes C4 E4 G4 C5 (one every 0.25 s, 0.2 s long)
    // come out untransposed, each ended.
    const ProgramRun result = run(MOX3_HOST, {"--bundle", MIDIEFFECT_BUNDLE, "--seconds", "1", "--block", "256"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("\nMIDI outputs (1)\n  cable  name\n  0      \"Transposed Notes\"\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("of MIDI notes: 4 notes"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\nLevels\n  (no audio buses)\n"), std::string::npos) << result.out;
    // The last of the four notes starts at 0.75 s and ends at 0.95 s, inside the one second
    // rendered. That is why four note offs can be expected along with the four note ons.
    EXPECT_NE(result.out.find("\nMIDI output\n  8 messages: note off 4, note on 4\n"), std::string::npos)
        << result.out;
    // At 48 kHz the first note ends at 0.2 x 48000 = 9600 samples and the second starts at 0.25 x
    // 48000 = 12000. In the bytes, 90 is a note on and 80 a note off on the first channel, 3C is
    // note 60, 40 is note 64, and the velocity 64 is hexadecimal for 100.
    const std::regex firstMessages(R"(\n +sample time +seconds +cable +bytes *\n +0 +0\.000 +0 +90 3C 64 *\n +9600 +0\.200 +0 +80 3C 00 *\n +12000 +0\.250 +0 +90 40 64)");
    EXPECT_TRUE(std::regex_search(result.out, firstMessages)) << result.out;

    // An effect has no MIDI output, and its report says so.
    const ProgramRun effect = run(MOX3_HOST, {"--bundle", MOX3_HOST_BUNDLE, "--seconds", "0.1"});
    EXPECT_NE(effect.out.find("\nMIDI outputs (0)\n  (none)\n"), std::string::npos) << effect.out;
    // The newline right after "output" keeps this from matching the "MIDI outputs (0)" heading,
    // which is expected to be there.
    EXPECT_EQ(effect.out.find("\nMIDI output\n"), std::string::npos) << effect.out;
}
#endif

TEST(Mox3Host, TheInstallTargetPutsTheExtensionWhereHostsFindIt) {
    InstallFolders folders;
    // What the target install_extension runs, with the test's home folder; twice, as a second
    // install replaces the first.
    for (int round = 0; round < 2; ++round) {
        // The -D definition stands before -P because CMake sets up variables for a script only
        // from definitions that precede it.
        const ProgramRun installed = run(CMAKE_PROGRAM, {"-DBUNDLE=" MOX3_EXTENSION_BUNDLE, "-P", INSTALL_EXTENSION_SCRIPT},
                                         folders.environment());
        EXPECT_EQ(installed.exitCode, 0) << installed.out << installed.err;
    }
    // The install is judged by what mox3-host finds, not by looking at files: the extension must
    // turn up under the test's own home folder with the origin "(user)".
    const ProgramRun listed = run(MOX3_HOST, {"--list"}, folders.environment());
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find(folders.user() + "/mox3plugin.appex (user)\n"), std::string::npos) << listed.out;
    // With an empty HOME the script must stop with an error that says so, as it would have no
    // folder to install into.
    const ProgramRun withoutHome = run(CMAKE_PROGRAM, {"-DBUNDLE=" MOX3_EXTENSION_BUNDLE, "-P", INSTALL_EXTENSION_SCRIPT},
                                       {"HOME="});
    EXPECT_NE(withoutHome.exitCode, 0);
    EXPECT_NE(withoutHome.err.find("HOME is not set"), std::string::npos) << withoutHome.err;
}

// Covers two failures: a component that is not registered at all, and one that is registered but
// whose class cannot be found when it is created.
TEST(Mox3Host, AComponentThatCannotBeMadeIsOneMessage) {
    InstallFolders folders;
    folders.installExtension(folders.user(), "NoClass.appex", [](platform::NSMutableDictionary& info,
                                                                 platform::NSMutableDictionary& component) {
        // The subtype of its own lets the command line pick this copy. The class name set next is
        // moved into NSExtension by installExtension, and the extension is still registered with
        // it.
        component.setObject("Brkn", "subtype");
        info.setObject("NoSuchController", "NSExtensionPrincipalClass");
    });
    struct Case {
        const char* subtype;
        const char* message;
    };
    const Case cases[] = {
        {"None", "no such component is registered (invalidComponentID); mox3-host --list shows what is registered"},
        {"Brkn", "its class table has no class \"NoSuchController\" (NSExtension.NSExtensionPrincipalClass)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtype);
        const ProgramRun result =
            run(MOX3_HOST, {"--component", MOX3_EXTENSION_TYPE, c.subtype, MOX3_EXTENSION_MANUFACTURER}, folders.environment());
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        // Takes the last line, as others may come before it. Starting at size - 2 steps over the
        // final newline: in "a\nb\n" the search finds position 1 and the line starts at 2. With a
        // single line nothing is found, and npos + 1 wraps to 0, which keeps the whole text.
        const std::string last = result.err.substr(result.err.rfind('\n', result.err.size() - 2) + 1);
        EXPECT_EQ(last.rfind("mox3-host: --component " + std::string(MOX3_EXTENSION_TYPE) + " " + c.subtype, 0), 0u)
            << result.err;
        EXPECT_NE(last.find(c.message), std::string::npos) << result.err;
    }
}

#endif

#endif

} // namespace
