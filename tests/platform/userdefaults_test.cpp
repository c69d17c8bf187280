// NSUserDefaults: settings that outlive the object (a new run reads them back), where the standard
// file lives, and what a damaged or unwritable file costs.
#include "logcapture.h"
#include "tempfolder.h"

#include "platform/nsuserdefaults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace platform;

namespace {

TEST(NSUserDefaults, ASettingIsReadBackByTheNextRunAndRemovalLastsToo) {
    platformtest::TempFolder folder;
    // Nothing here creates "sub", so the first setString has to make the missing folder before it
    // can return true.
    const std::string path = (folder.path() / "sub" / "defaults.plist").string();
    {
        NSUserDefaults defaults(path);
        EXPECT_EQ(defaults.stringForKey("LastDirectory"), std::nullopt);
        EXPECT_TRUE(defaults.setString("/music", "LastDirectory"));
        EXPECT_TRUE(defaults.setString("other", "Other"));
    }
    {
        // The first object is gone by now, so whatever this one knows must come from the file.
        NSUserDefaults nextRun(path);
        EXPECT_EQ(nextRun.stringForKey("LastDirectory"), "/music");
        EXPECT_TRUE(nextRun.removeObjectForKey("Other"));
    }
    // Each check builds another object, so the removal must have reached the file and must have
    // left the other key alone.
    EXPECT_EQ(NSUserDefaults(path).stringForKey("Other"), std::nullopt);
    EXPECT_EQ(NSUserDefaults(path).stringForKey("LastDirectory"), "/music");
}

TEST(NSUserDefaults, TheStandardFileIsInTheConfigurationFolderUnderTheProgramsName) {
    platformtest::TempFolder folder;
    const char* before = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the pointer getenv returned.
    const std::string saved = before ? before : "";
    ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(NSUserDefaults::standardPath(), (folder.path() / "platform_tests" / "defaults.plist").string());
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->setString("x", "Key"));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "platform_tests" / "defaults.plist"));
    NSUserDefaults::resetStandardUserDefaults();
    // The pointer is only tested for null here. A variable that was unset before is removed again,
    // not left set to an empty text.
    if (before) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
}

TEST(NSUserDefaults, ADamagedFileReadsAsNoSettingsAndAnUnwritableOneKeepsTheValueForTheRun) {
    platformtest::TempFolder folder;
    const auto damaged = folder.write("defaults.plist", "<?xml version=\"1.0\"?><plist><dict><key>LastDir");
    // Capturing starts before the object exists, so a message logged while it is constructed
    // counts towards the single one expected.
    platformtest::LogCapture log;
    NSUserDefaults defaults(damaged.string());
    EXPECT_EQ(defaults.stringForKey("LastDirectory"), std::nullopt);
    EXPECT_EQ(log.messages().size(), 1u);
    EXPECT_TRUE(defaults.setString("/music", "LastDirectory"));
    // This reads the file while defaults is still alive, so the value must already be on disk when
    // setString returns, with the broken text replaced by a readable list.
    EXPECT_EQ(NSUserDefaults(damaged.string()).stringForKey("LastDirectory"), "/music") << "written whole";

    // A file where a folder should be: the configuration folder cannot be made.
    const auto blocker = folder.write("blocker", "x");
    NSUserDefaults unwritable((blocker / "defaults.plist").string());
    // The result reports the failed write, yet the same object still answers the new value from
    // memory.
    EXPECT_FALSE(unwritable.setString("/music", "LastDirectory"));
    EXPECT_EQ(unwritable.stringForKey("LastDirectory"), "/music");
}

} // namespace
