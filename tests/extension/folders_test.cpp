// The standard list of install folders, made from given values: nothing here reads the real home
// folder or environment.
#include "platform/auextensionfolders.h"

#include "testsupport/testbundle.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace platform;

namespace {

using Kind = AUExtensionFolderKind;

// Compares the whole list from AUExtensionSearchFolders, order and kinds included, with the one
// expected for each mix of main bundle, colon-separated path and home folder.
TEST(ExtensionFolders, BuiltInThenTheVariablesFoldersThenUserThenSystemEachOnce) {
    testsupport::TemporaryFolder folder;
    const std::string host = testsupport::makeBundle(folder.path() + "/Host.app", {});
    const std::string bare = testsupport::makeBundle(folder.path() + "/Bare.app", {"", {}, false});
    const auto bundleAt = [](const std::string& path) { return NSBundle::bundleWithURL(NSURL::fileURLWithPath(path)); };
    // A relative entry is expected to resolve against the working directory, so the expected path
    // is built from it at run time.
    const std::string cwd = std::filesystem::current_path().string();

    struct Case {
        const char* what;
        std::shared_ptr<NSBundle> mainBundle;
        const char* extensionPath;
        const char* home;
        std::vector<AUExtensionFolder> expected;
    };
    const std::vector<AUExtensionFolder> system = {{"/usr/local/lib/auv3", Kind::system}, {"/usr/lib/auv3", Kind::system}};
    // Appends the system folders, which close the list in the cases where no earlier entry names
    // one of them.
    const auto with = [&system](std::vector<AUExtensionFolder> first) {
        first.insert(first.end(), system.begin(), system.end());
        return first;
    };
    // In the last case the path splits into "", /opt/a, "", rel, /opt/a, /usr/lib/auv3 and "".
    // Empty entries and the second /opt/a drop out. /usr/lib/auv3 keeps its first place as extra,
    // leaving only /usr/local/lib/auv3 as system, so that list is written out without the helper.
    const Case cases[] = {
        {"everything", bundleAt(host), "/opt/a:/opt/b/", "/home/u",
         with({{host + "/Contents/PlugIns", Kind::builtIn}, {"/opt/a", Kind::extra}, {"/opt/b", Kind::extra},
               {"/home/u/.auv3", Kind::user}})},
        {"no built-in folder, no variable, no home", bundleAt(bare), nullptr, nullptr, system},
        {"no main bundle, empty home", nullptr, "", "", system},
        {"empty entries skipped, repeats once, relative from here", nullptr, ":/opt/a::rel:/opt/a:/usr/lib/auv3:",
         "/home/u",
         {{"/opt/a", Kind::extra}, {cwd + "/rel", Kind::extra}, {"/usr/lib/auv3", Kind::extra},
          {"/home/u/.auv3", Kind::user}, {"/usr/local/lib/auv3", Kind::system}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AUExtensionSearchFolders(c.mainBundle, c.extensionPath, c.home), c.expected);
    }
}

} // namespace
