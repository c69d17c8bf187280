// Bundles assembled by cmake/Bundles.cmake, read back as the platform reads them.
#include "platform/nsbundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

std::shared_ptr<platform::NSBundle> bundleAt(const std::string& path) {
    return platform::NSBundle::bundleWithURL(platform::NSURL::fileURLWithPath(path));
}

// A missing key and a value that isn't a string both read as "(none)", which keeps them apart from
// a string that is present but empty.
std::string infoString(const platform::NSBundle& bundle, const char* key) {
    const platform::Value& value = bundle.objectForInfoDictionaryKey(key);
    return value.string() ? *value.string() : "(none)";
}

// The file name of a plug-in bundle's executable when that file exists; "" otherwise.
std::string pluginExecutable(const std::shared_ptr<platform::NSBundle>& plugin) {
    // The null checks come first, so a bundle that couldn't be opened may be passed straight in.
    if (!plugin || !plugin->executableURL()) return "";
    const std::filesystem::path path(plugin->executableURL()->path());
    return std::filesystem::is_regular_file(path) ? path.filename().string() : "";
}

// An empty result can mean no built-in plug-ins folder, no plugin.mox3 inside it, or an executable
// that isn't there. The cases below use "" for a container without a plug-in of its own.
std::string builtInPlugin(const platform::NSBundle& bundle) {
    const auto plugIns = bundle.builtInPlugInsURL();
    return plugIns ? pluginExecutable(bundleAt(plugIns->path() + "/plugin.mox3")) : "";
}

struct ContainerCase {
    const char* bundle;
    const char* executable;      // CFBundleExecutable, "(none)" when not given
    const char* channels;        // SupportedNumChannels
    const char* inMain;          // the plug-in's executable in Contents/PlugIns/plugin.mox3
    const char* inAppex;         // ... and in Contents/PlugIns/auv3.appex/Contents/PlugIns/plugin.mox3
};

TEST(Bundles, ContainersHoldTheirExecutableChannelsAndPlugIns) {
    const ContainerCase cases[] = {
        {TEST_BUNDLE_BOTH, "mox3-iids", "22", "testmodule_good.so", "testmodule_good.so"},
        {TEST_BUNDLE_APPEX_ONLY, "(none)", "02", "", "testmodule_good.so"},
    };
    for (const ContainerCase& c : cases) {
        SCOPED_TRACE(c.bundle);
        const auto container = bundleAt(c.bundle);
        // ASSERT leaves the whole test, not just this round, so a container that fails to open
        // also ends the checks on those after it.
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(infoString(*container, "CFBundleExecutable"), c.executable);
        EXPECT_EQ(infoString(*container, "SupportedNumChannels"), c.channels);
        EXPECT_EQ(infoString(*container, "CFBundlePackageType"), "APPL");
        EXPECT_FALSE(container->bundleIdentifier().empty());
        // The conversion to std::string makes this compare text; two const char pointers would be
        // compared by address.
        if (std::string(c.executable) != "(none)") {
            ASSERT_NE(container->executableURL(), nullptr);
            EXPECT_TRUE(std::filesystem::is_regular_file(container->executableURL()->path()));
        } else {
            EXPECT_EQ(container->executableURL(), nullptr);
        }
        EXPECT_EQ(builtInPlugin(*container), c.inMain);

        // The extension is opened as a bundle in its own right, so builtInPlugin looks inside the
        // extension and not in the container around it. For the second container this is the only
        // place where the plug-in is found.
        const auto appex = bundleAt(std::string(c.bundle) + "/Contents/PlugIns/auv3.appex");
        ASSERT_NE(appex, nullptr);
        EXPECT_FALSE(appex->bundleIdentifier().empty());
        EXPECT_EQ(builtInPlugin(*appex), c.inAppex);
    }
}

TEST(Bundles, APlugInBundleNamesItsModuleAsExecutable) {
    const auto plugin = bundleAt(std::string(TEST_BUNDLE_BOTH) + "/Contents/PlugIns/plugin.mox3");
    ASSERT_NE(plugin, nullptr);
    // The executable is the module file itself, and the package type is BNDL where the containers
    // have APPL.
    EXPECT_EQ(infoString(*plugin, "CFBundleExecutable"), "testmodule_good.so");
    EXPECT_EQ(infoString(*plugin, "CFBundlePackageType"), "BNDL");
    EXPECT_EQ(plugin->bundleIdentifier(), "com.orvanne.tools-test.plugin");
}

} // namespace
