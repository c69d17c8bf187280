// Bundles over real folders: information dictionaries (written as property lists, missing or
// malformed), built-in plug-ins, the main bundle, and loading a real shared library through the
// loader's bundle operations.
#include "platform/cfbundle.h"
#include "platform/nsarray.h"
#include "platform/nsbundle.h"
#include "platform/nspropertylistserialization.h"
#include "logcapture.h"
#include "tempfolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace platform;
using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

// Writes bundle folders to disk and opens them again through NSBundle or the CFBundle functions.
// makeBundle produces a folder with an Info.plist, and makeModuleBundle adds a real shared library
// under Contents/x86_64-linux, the folder where executableURL() looks. Tests that care about
// reporting put a LogCapture around the calls under test and count its messages, so where the
// capture begins decides what is counted. The main bundle is state of the whole process, and the
// test that changes it also resets it.
class BundleTest : public ::testing::Test {
protected:
    // Makes <relative>/Contents with an Info.plist holding info, in the given format.
    fs::path makeBundle(const std::string& relative, const Value& info,
                        NSPropertyListFormat format = NSPropertyListFormat::xml) {
        // With std::filesystem an absolute right-hand side replaces the left one, so a caller may
        // also pass a full path, as is done for a plug-in inside another bundle.
        const fs::path bundle = folder.path() / relative;
        fs::create_directories(bundle / "Contents");
        NSError error;
        // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and
        // cannot stand in a function that returns a path.
        EXPECT_EQ(NSPropertyListSerialization::writePropertyList(info, (bundle / "Contents/Info.plist").string(), format,
                                                                 &error),
                  true)
            << error.description();
        return bundle;
    }

    // A bundle whose executable is a copy of the test module.
    fs::path makeModuleBundle(const std::string& relative) {
        const fs::path bundle =
            makeBundle(relative, Value(NSDictionary::dictionaryWithEntries({{"CFBundleExecutable", "module.so"}})));
        fs::create_directories(bundle / "Contents/x86_64-linux");
        // copy_file throws if the target exists, so a test must give each module bundle a name of
        // its own.
        fs::copy_file(PLATFORM_TEST_MODULE_PATH, bundle / "Contents/x86_64-linux/module.so");
        return bundle;
    }

    static std::shared_ptr<NSURL> url(const fs::path& path) { return NSURL::fileURLWithPath(path.string()); }

    // googletest builds a new fixture object for each test, so each one has its own TempFolder
    // object.
    platformtest::TempFolder folder;
};

// Built from the inside out: the component sits in an array, in the attributes, in the extension
// entry. This gives the property list formats nested dictionaries and an array to carry, not just
// flat strings.
Value extensionInfo() {
    auto component = NSDictionary::dictionaryWithEntries({{"type", "aufx"}, {"subtype", "zirk"}, {"manufacturer", "Tqmo"}});
    auto attributes = NSDictionary::dictionaryWithEntries({{"AudioComponents", Value(NSArray::arrayWithObjects({Value(component)}))}});
    auto extension = NSDictionary::dictionaryWithEntries({{"NSExtensionAttributes", Value(attributes)}});
    return Value(NSDictionary::dictionaryWithEntries({{"CFBundleIdentifier", "com.example.mox3plugin"},
                                                      {"CFBundleName", "mox3plugin"},
                                                      {"SupportedNumChannels", "1122"},
                                                      {"NSExtension", Value(extension)}}));
}

} // namespace

TEST_F(BundleTest, ReadsTheInformationDictionaryAndFindsBuiltInPlugIns) {
    for (const auto format : {NSPropertyListFormat::xml, NSPropertyListFormat::binary}) {
        SCOPED_TRACE(format == NSPropertyListFormat::xml ? "xml" : "binary");
        // Declared inside the loop so that each format starts with an empty capture.
        platformtest::LogCapture log;
        const fs::path path = makeBundle(format == NSPropertyListFormat::xml ? "A.app" : "B.app", extensionInfo(), format);
        makeBundle((path / "Contents/PlugIns/plugin.mox3").string(), Value(NSDictionary::dictionaryWithEntries({{"CFBundleName", "plugin"}})));

        const auto bundle = NSBundle::bundleWithURL(url(path));
        ASSERT_NE(bundle, nullptr);
        EXPECT_EQ(bundle->bundlePath(), path.string());
        EXPECT_EQ(*bundle->bundleURL(), *url(path));
        // extensionInfo() builds new objects on every call, so this equality has to compare the
        // nested contents and not pointers.
        EXPECT_EQ(Value(bundle->infoDictionary()), extensionInfo());
        EXPECT_EQ(bundle->bundleIdentifier(), "com.example.mox3plugin");
        EXPECT_EQ(bundle->objectForInfoDictionaryKey("SupportedNumChannels"), Value("1122"));
        // A missing key gives a Value of type nil, which a caller can test for, and not an error.
        EXPECT_EQ(bundle->objectForInfoDictionaryKey("missing").type(), Value::Type::nil);
        const Value component = bundle->objectForInfoDictionaryKey("NSExtension")
                                    .dictionary()->objectForKey("NSExtensionAttributes")
                                    .dictionary()->objectForKey("AudioComponents")
                                    .array()->objectAtIndex(0);
        EXPECT_EQ(component.dictionary()->objectForKey("subtype"), Value("zirk"));

        const auto plugIns = bundle->builtInPlugInsURL();
        ASSERT_NE(plugIns, nullptr);
        EXPECT_EQ(plugIns->path(), (path / "Contents/PlugIns").string());
        const auto plugIn = NSBundle::bundleWithURL(plugIns->URLByAppendingPathComponent("plugin.mox3"));
        ASSERT_NE(plugIn, nullptr);
        EXPECT_EQ(plugIn->objectForInfoDictionaryKey("CFBundleName"), Value("plugin"));
        // The plug-in was made without a Contents/PlugIns folder, and the answer is null, not a
        // URL to a folder that does not exist.
        EXPECT_EQ(plugIn->builtInPlugInsURL(), nullptr);
        EXPECT_EQ(NSBundle::bundleWithURL(plugIns->URLByAppendingPathComponent("auv3.appex")), nullptr);
        // Nothing above may log, not even the request for auv3.appex, which is not there: a null
        // result is the whole answer.
        EXPECT_EQ(log.messages().size(), 0u);
    }
}

TEST_F(BundleTest, MissingOrMalformedInformationGivesAnEmptyDictionaryAndOneLogLine) {
    // A null text means that no Info.plist is written at all, which differs from the last case,
    // where the file exists with nothing in it.
    const std::pair<const char*, const char*> cases[] = {
        {"missing", nullptr},
        {"garbage", "this is not a property list"},
        {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key>"},
        {"not a dictionary", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>"},
        {"empty file", ""},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // The case names double as folder names, so paths with spaces pass through the URL as
        // well.
        const fs::path path = folder.path() / name;
        fs::create_directories(path / "Contents");
        if (text) folder.write(std::string(name) + "/Contents/Info.plist", text);

        platformtest::LogCapture log;
        const auto bundle = NSBundle::bundleWithURL(url(path));
        // The Contents folder is enough to make a bundle; unreadable information only leaves its
        // dictionary empty.
        ASSERT_NE(bundle, nullptr);
        ASSERT_NE(bundle->infoDictionary(), nullptr);
        EXPECT_EQ(bundle->infoDictionary()->count(), 0u);
        EXPECT_EQ(bundle->bundleIdentifier(), "");
        EXPECT_EQ(bundle->executableURL(), nullptr);
        // Counted after the queries above, so reading the dictionary, identifier and executable
        // must not add lines of their own. ASSERT also guards the index 0 below.
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_THAT(log.messages()[0], HasSubstr(path.string()));
    }
}

TEST_F(BundleTest, NoBundleWhereThereIsNoBundleFolder) {
    folder.write("file.txt", "plain");
    // This folder exists but has no Contents inside, and that is what keeps it from being a
    // bundle.
    fs::create_directories(folder.path() / "plain folder");
    EXPECT_EQ(NSBundle::bundleWithURL(nullptr), nullptr);
    EXPECT_EQ(NSBundle::bundleWithURL(url(folder.path() / "missing")), nullptr);
    EXPECT_EQ(NSBundle::bundleWithURL(url(folder.path() / "file.txt")), nullptr);
    EXPECT_EQ(NSBundle::bundleWithURL(url(folder.path() / "plain folder")), nullptr);
    EXPECT_EQ(CFBundleCreate(kCFAllocatorDefault, url(folder.path() / "plain folder")), nullptr);
}

TEST_F(BundleTest, ExecutableIsAPlainNameInsideTheBundle) {
    // Null means that no URL is expected. "../../escape.so" and ".." would lead out of the
    // executable folder, and the empty name names no file.
    const std::pair<const char*, const char*> cases[] = {{"module.so", "module.so"}, {"../../escape.so", nullptr},
                                                         {"..", nullptr}, {"", nullptr}};
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        // Each round rewrites the Info.plist of the same E.bundle. The expected results change
        // with it, so a new bundle must read the file afresh and not reuse what an earlier one
        // found.
        const auto path = makeBundle("E.bundle", Value(NSDictionary::dictionaryWithEntries({{"CFBundleExecutable", name}})));
        const auto executable = NSBundle::bundleWithURL(url(path))->executableURL();
        if (!expected) {
            EXPECT_EQ(executable, nullptr);
        } else {
            ASSERT_NE(executable, nullptr);
            // No such file was ever created in this test: the URL is built from the name and does
            // not show that an executable exists.
            EXPECT_EQ(executable->path(), (path / "Contents/x86_64-linux" / expected).string());
        }
    }
}

TEST_F(BundleTest, MainBundleIsTheBundleAroundTheProgramAndTestsCanSetIt) {
    const fs::path app = makeBundle("Host.app", extensionInfo());
    // Only the bundle folder and its Info.plist exist, not the program Host. The bundle is found
    // from the path, two levels above the program's folder.
    const auto inside = NSBundle::bundleContainingProgram((app / "Contents/x86_64-linux/Host").string());
    EXPECT_EQ(inside->bundlePath(), app.string());
    EXPECT_EQ(inside->bundleIdentifier(), "com.example.mox3plugin");

    platformtest::LogCapture log;
    const auto loose = NSBundle::bundleContainingProgram((folder.path() / "bin/tool").string());
    // Without a surrounding bundle the program's own folder serves, with an empty dictionary.
    // bundleWithURL, by contrast, gives null for a plain folder.
    EXPECT_EQ(loose->bundlePath(), (folder.path() / "bin").string());
    EXPECT_EQ(loose->infoDictionary()->count(), 0u);
    EXPECT_EQ(log.messages().size(), 0u); // a program outside any bundle is nothing to report

    // This test program lies outside any bundle: its own folder is the main bundle.
    const auto program = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(NSBundle::mainBundle()->bundlePath(), program.parent_path().string());
    NSBundle::setMainBundle(inside);
    EXPECT_EQ(NSBundle::mainBundle(), inside);
    // Null drops the bundle set above and brings back the one worked out from the program. Without
    // this, later tests in the same process would still see Host.app.
    NSBundle::setMainBundle(nullptr);
    EXPECT_EQ(NSBundle::mainBundle()->bundlePath(), program.parent_path().string());
}

TEST_F(BundleTest, LoadsTheExecutableAndFindsExportedFunctions) {
    const CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, url(makeModuleBundle("Module.bundle")));
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, "platformTestModuleAnswer"), nullptr); // not loaded yet
    ASSERT_EQ(CFBundleLoadExecutable(bundle), true);
    EXPECT_EQ(CFBundleLoadExecutable(bundle), true); // loading twice is fine

    using AnswerProc = int (*)();
    // The lookup gives an untyped address, so AnswerProc has to match the module's function, which
    // takes nothing and returns int.
    const auto answer = reinterpret_cast<AnswerProc>(CFBundleGetFunctionPointerForName(bundle, "platformTestModuleAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // The test module exports no such function. A name that is not found gives null even though
    // the executable is loaded.
    EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, "bundleExit"), nullptr);
    EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, nullptr), nullptr);
    CFRelease(bundle);
    EXPECT_EQ(answer(), 42); // code stays loaded after the reference is gone

    EXPECT_EQ(CFBundleLoadExecutable(nullptr), false);
    EXPECT_EQ(CFBundleGetFunctionPointerForName(nullptr, "platformTestModuleAnswer"), nullptr);
    CFRelease(nullptr);
}

TEST_F(BundleTest, AnExecutableThatCannotLoadIsRefusedWithALogLine) {
    const fs::path unnamed = makeBundle("Unnamed.bundle", Value(NSDictionary::dictionaryWithEntries({{"CFBundleName", "x"}})));
    const fs::path absent = makeBundle("Absent.bundle", Value(NSDictionary::dictionaryWithEntries({{"CFBundleExecutable", "gone.so"}})));
    const fs::path text = makeModuleBundle("Text.bundle");
    // Overwrites the copied library with text, so the file exists under the right name and fails
    // only when the loader opens it.
    folder.write("Text.bundle/Contents/x86_64-linux/module.so", "not a shared library");

    // Each bundle is paired with what its message must mention: the missing key, or the full path
    // of the file that did not load. The std::string is spelled out because all pairs in the
    // braced list need the same type.
    for (const auto& [path, expected] : {std::pair{unnamed, std::string("CFBundleExecutable")},
                                         std::pair{absent, (absent / "Contents/x86_64-linux/gone.so").string()},
                                         std::pair{text, (text / "Contents/x86_64-linux/module.so").string()}}) {
        SCOPED_TRACE(path.string());
        platformtest::LogCapture log;
        const CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, url(path));
        ASSERT_NE(bundle, nullptr);
        EXPECT_EQ(CFBundleLoadExecutable(bundle), false);
        // A lookup after the failed load gives null and must stay silent, since the count below
        // still expects the one line from loading.
        EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, "platformTestModuleAnswer"), nullptr);
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_THAT(log.messages()[0], HasSubstr(expected));
        // The same reason for a caller that tells it elsewhere, and no log line.
        NSError error;
        EXPECT_EQ(CFBundleLoadExecutableAndReturnError(bundle, &error), false);
        EXPECT_THAT(error.localizedDescription(), HasSubstr(expected));
        EXPECT_EQ(log.messages().size(), 1u);
        CFRelease(bundle);
    }
    // The executable a bundle names, whether or not it loads.
    const CFBundleRef absentBundle = CFBundleCreate(kCFAllocatorDefault, url(absent));
    ASSERT_NE(CFBundleCopyExecutableURL(absentBundle), nullptr);
    EXPECT_EQ(CFBundleCopyExecutableURL(absentBundle)->path(), (absent / "Contents/x86_64-linux/gone.so").string());
    CFRelease(absentBundle);
    const CFBundleRef unnamedBundle = CFBundleCreate(kCFAllocatorDefault, url(unnamed));
    // Without a CFBundleExecutable entry there is no name to build a URL from, so the result is
    // null, unlike the absent file above, which still has a URL.
    EXPECT_EQ(CFBundleCopyExecutableURL(unnamedBundle), nullptr);
    CFRelease(unnamedBundle);
}

TEST_F(BundleTest, CodeFindsTheBundleItWasLoadedFrom) {
    const fs::path module = makeModuleBundle("Loaded.bundle");
    const CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, url(module));
    ASSERT_EQ(CFBundleLoadExecutable(bundle), true);
    const void* answer = CFBundleGetFunctionPointerForName(bundle, "platformTestModuleAnswer");
    ASSERT_NE(answer, nullptr);
    const auto loaded = NSBundle::bundleForAddress(answer);
    ASSERT_NE(loaded, nullptr);
    // The bundle is found from a code address, not from the URL used above. The expected path has
    // its symbolic links resolved, which matters if the temporary folder is reached through one.
    EXPECT_EQ(loaded->bundlePath(), fs::canonical(module).string());
    CFRelease(bundle);

    // The test program's own code lies in its folder, which is no bundle.
    static const int inProgram = 0;
    const auto program = NSBundle::bundleForAddress(&inProgram);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->bundlePath(), fs::read_symlink("/proc/self/exe").parent_path().string());

    int onTheStack = 0;
    // The stack belongs to no loaded program or library, so there is no file from which a bundle
    // could be found.
    EXPECT_EQ(NSBundle::bundleForAddress(&onTheStack), nullptr);
    EXPECT_EQ(NSBundle::bundleForAddress(nullptr), nullptr);
}
