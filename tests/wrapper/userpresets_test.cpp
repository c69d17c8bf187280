// User presets: files in the user's data folder (a temporary one here), their numbers, names that
// never steer the path, loading one as the current preset, and damaged or foreign files refused
// without a change to the unit.
#include "wrapperfixture.h"

#include "platform/nspropertylistserialization.h"
#include "testsupport/mockcomponent.h"
#include "testsupport/mockcontroller.h"
#include "testsupport/mockpresets.h"
#include "testsupport/bytes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

using namespace Orvanne;
using namespace Orvanne::Mox;
using testsupport::bytesOf;

namespace wrappertest {
namespace {

namespace fs = std::filesystem;

// The default of -1 marks a user preset, as these have negative numbers; a test that needs a
// factory-like preset passes a positive one.
std::shared_ptr<platform::AUAudioUnitPreset> userPreset(const std::string& name, int64 number = -1) {
    auto preset = platform::AUAudioUnitPreset::preset();
    preset->setNumber(number);
    preset->setName(name);
    return preset;
}

// Flattens the unit's list into pairs that compare and print easily. The unit's order is kept, so
// the tests check that too.
std::vector<std::pair<int64, std::string>> listed(AUv3Wrapper& unit) {
    std::vector<std::pair<int64, std::string>> presets;
    const auto all = unit.userPresets();
    for (const auto& preset : *all) presets.emplace_back(preset->number(), preset->name().value_or("(nil)"));
    return presets;
}


// Points XDG_DATA_HOME at a temporary folder before a test makes its unit and puts the old value
// back afterwards, so presets never land in the real data folder. The variable belongs to the
// whole process, so these tests cannot share one with others running at the same time.
class UserPresets : public WrapperTest {
protected:
    void SetUp() override {
        // savedDataHome stays empty when the variable was not set, which lets TearDown tell
        // "unset" from "set to an empty text".
        if (const char* data = std::getenv("XDG_DATA_HOME")) savedDataHome = data;
        ::setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
    }
    void TearDown() override {
        if (savedDataHome) ::setenv("XDG_DATA_HOME", savedDataHome->c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
        // The base class still has to take the mock out of the module and run what is left on the
        // main queue.
        WrapperTest::TearDown();
    }
    // The unregistered test unit's folder: its manufacturer and subtype codes.
    fs::path presetFolder() const { return fs::path(dataHome.path()) / "Orvn" / "mox3" / "Presets"; }
    // Walks the whole data folder but names files relative to the preset folder. A file that
    // escaped to the top would appear as "../../../x" and fail the comparison instead of going
    // unseen.
    std::set<std::string> filesInFolder() const {
        std::set<std::string> names;
        std::error_code ignored;
        // With an error code instead of exceptions, a data folder that cannot be opened gives the
        // end iterator and so an empty set.
        for (fs::recursive_directory_iterator entry(dataHome.path(), ignored), end; entry != end; entry.increment(ignored))
            if (entry->is_regular_file()) names.insert(fs::relative(entry->path(), presetFolder()).string());
        return names;
    }

private:
    testsupport::TemporaryFolder dataHome; // the user's data folder, for this test only
    std::optional<std::string> savedDataHome;
};

TEST_F(UserPresets, SavedPresetsAreNumberedFilesThatKeepTheirNumbers) {
    auto unit = makeWrapper(testsupport::stereoEffectConfig());
    EXPECT_TRUE(unit->supportsUserPresets());
    EXPECT_EQ(listed(*unit), (std::vector<std::pair<int64, std::string>>{}));

    const auto warm = userPreset("Warm", -40); // the number is the store's to give
    platform::NSError error;
    ASSERT_TRUE(unit->saveUserPreset(warm, &error)) << error.description();
    // Saving writes the number it gave into the caller's object: the -40 is replaced by -1, the
    // first number in an empty store.
    EXPECT_EQ(warm->number(), -1);
    ASSERT_TRUE(unit->saveUserPreset(userPreset("Bright"), &error)) << error.description();
    EXPECT_EQ(filesInFolder(), (std::set<std::string>{"Warm.aupreset", "Bright.aupreset"}));

    // The file: the full state, the name and the number.
    const platform::Value file =
        platform::NSPropertyListSerialization::propertyListWithContentsOfFile((presetFolder() / "Warm.aupreset").string());
    ASSERT_NE(file.dictionary(), nullptr);
    EXPECT_EQ(file.dictionary()->objectForKey("Preset Name"), platform::Value("Warm"));
    EXPECT_EQ(file.dictionary()->objectForKey("Preset Number"), platform::Value(-1));
    EXPECT_EQ(file.dictionary()->objectForKey("manufacturer"), platform::Value(testDescription().componentManufacturer));
    ASSERT_NE(file.dictionary()->objectForKey("Processor State").data(), nullptr);

    // The same name again replaces the preset and keeps its number; a new one goes below the
    // lowest number in use, also after a deletion.
    ASSERT_TRUE(unit->saveUserPreset(userPreset("Warm"), &error));
    // Warm was saved last but is still listed first: the order follows the numbers, from -1
    // downwards.
    EXPECT_EQ(listed(*unit), (std::vector<std::pair<int64, std::string>>{{-1, "Warm"}, {-2, "Bright"}}));
    ASSERT_TRUE(unit->deleteUserPreset(userPreset("Warm"), &error));
    ASSERT_TRUE(unit->saveUserPreset(userPreset("Dark"), &error));
    // With Warm gone, -2 is the lowest number in use, so Dark gets -3 and the freed -1 is not
    // given out again.
    EXPECT_EQ(listed(*unit), (std::vector<std::pair<int64, std::string>>{{-2, "Bright"}, {-3, "Dark"}}));

    // What is not there cannot be deleted; a factory preset is no user preset.
    EXPECT_FALSE(unit->deleteUserPreset(userPreset("Warm"), &error));
    EXPECT_EQ(error.code(), platform::NSFileReadNoSuchFileError);
    // The number 1 is enough for a refusal, although a file for "Bright" exists; the last check
    // shows that it is still there.
    EXPECT_FALSE(unit->deleteUserPreset(userPreset("Bright", 1), &error));
    EXPECT_EQ(error.code(), platform::kAudioUnitErr_InvalidPropertyValue);
    EXPECT_FALSE(unit->saveUserPreset(nullptr, &error));
    EXPECT_EQ(filesInFolder(), (std::set<std::string>{"Bright.aupreset", "Dark.aupreset"}));
}

TEST_F(UserPresets, NamesNeverSteerThePath) {
    auto unit = makeWrapper(testsupport::stereoEffectConfig());
    // Each name beside the file it must become. A slash, backslash, percent sign or control
    // character turns into % and its two hex digits, so "a/b" gives "a%2Fb". Of the dots only a
    // leading one is replaced, which is enough to turn ".." into "%2E.". Encoding the percent sign
    // itself keeps names reversible, and letters beyond ASCII stay as they are.
    const std::pair<std::string, std::string> kept[] = {
        {"a/b", "a%2Fb.aupreset"},
        {"..", "%2E..aupreset"},
        {".hidden", "%2Ehidden.aupreset"},
        {"../../etc/passwd", "%2E.%2F..%2Fetc%2Fpasswd.aupreset"},
        {"100% \\ wet", "100%25 %5C wet.aupreset"},
        {"tab\there\n", "tab%09here%0A.aupreset"},
        {"Chœur à 4", "Chœur à 4.aupreset"},
    };
    std::set<std::string> files;
    std::set<std::string> names;
    for (const auto& [name, file] : kept) {
        SCOPED_TRACE(name);
        platform::NSError error;
        EXPECT_TRUE(unit->saveUserPreset(userPreset(name), &error)) << error.description();
        files.insert(file);
        names.insert(name);
    }
    EXPECT_EQ(filesInFolder(), files);
    std::set<std::string> listedNames;
    for (const auto& [number, name] : listed(*unit)) listedNames.insert(name);
    // The list shows the names as the user typed them, not in their encoded form.
    EXPECT_EQ(listedNames, names);

    // The name with a zero character needs its explicit length, or the string would end at "a".
    // The long one has 247 bytes, and ".aupreset" adds 9: 256 is one more than the 255 that common
    // file systems allow.
    const std::pair<const char*, std::string> refused[] = {
        {"empty", ""},
        {"zero character", std::string("a\0b", 3)},
        {"not UTF-8", "a\xff"},
        {"longer than a file name", std::string(247, 'x')},
    };
    for (const auto& [why, name] : refused) {
        SCOPED_TRACE(why);
        platform::NSError error;
        EXPECT_FALSE(unit->saveUserPreset(userPreset(name), &error));
        EXPECT_EQ(error.code(), platform::kAudioUnitErr_InvalidPropertyValue);
        EXPECT_FALSE(error.localizedDescription().empty());
    }
    // None of the refused names left a file behind.
    EXPECT_EQ(filesInFolder(), files);
}

TEST_F(UserPresets, ChoosingAUserPresetLoadsItsStateAndMakesItCurrent) {
    auto unit = makeWrapper(testsupport::stereoEffectConfig());
    auto* component = plugin->component();
    ASSERT_TRUE(unit->saveUserPreset(userPreset("Warm"), nullptr));
    // Another state since: the preset must bring back the one it saved.
    auto later = platform::NSMutableDictionary::dictionary();
    // The length 5 leaves out the literal's terminating zero.
    later->setObject(platform::NSData::dataWithBytes("LATER", 5), "Processor State");
    unit->setFullState(later);
    ASSERT_EQ(component->loadedStates().back(), bytesOf("LATER"));

    const auto warm = unit->userPresets()->front();
    unit->setCurrentPreset(warm);
    ASSERT_FALSE(component->loadedStates().empty());
    EXPECT_EQ(component->loadedStates().back(), bytesOf("CSTATE"));
    // The very object that was chosen becomes current, not merely one with the same name and
    // number.
    EXPECT_EQ(unit->currentPreset(), warm);

    const auto state = unit->presetStateFor(warm, nullptr);
    ASSERT_NE(state, nullptr);
    // Six bytes are the length of "CSTATE". The preset's name, which the file holds, is not part
    // of the state handed out.
    EXPECT_EQ(state->objectForKey("Processor State").data()->length(), 6u);
    EXPECT_TRUE(state->objectForKey("Preset Name").isNil());

    // Factory presets work as before; a host preset without a file is only remembered.
    unit->setCurrentPreset(unit->factoryPresets()->at(1));
    EXPECT_EQ(unit->currentPreset()->number(), 1);
    // Counted after the factory preset was chosen, so that whatever it loaded is not mistaken for
    // a load by the next one.
    const auto loads = component->loadedStates().size();
    const auto mine = userPreset("Mine", -7);
    unit->setCurrentPreset(mine);
    EXPECT_EQ(unit->currentPreset(), mine);
    EXPECT_EQ(component->loadedStates().size(), loads);
}

TEST_F(UserPresets, DamagedOrForeignFilesAreRefusedAndChangeNothing) {
    auto unit = makeWrapper(testsupport::stereoEffectConfig());
    auto* component = plugin->component();
    ASSERT_TRUE(unit->saveUserPreset(userPreset("Good"), nullptr));
    const platform::Value good =
        platform::NSPropertyListSerialization::propertyListWithContentsOfFile((presetFolder() / "Good.aupreset").string());
    ASSERT_NE(good.dictionary(), nullptr);
    // Copies the good preset, gives it the name its file will have, and then changes one entry, so
    // that this entry alone is the reason for a refusal. The name is set first; a nil value stands
    // for leaving the entry out.
    const auto variant = [&](const std::string& name, const std::string& key, platform::Value value) {
        auto changed = platform::NSMutableDictionary::dictionary();
        changed->addEntriesFromDictionary(*good.dictionary());
        changed->setObject(name, "Preset Name");
        changed->setObject(std::move(value), key);
        return platform::Value(changed);
    };
    struct Case {
        std::string name;
        std::optional<platform::Value> contents; // none: bytes that are no property list
    };
    // Each case breaks one thing. "OtherSubtype" holds text where the unit's own subtype is a
    // numeric code. "Renamed" has the number -9 that is asked for below, so only the name inside,
    // "Another Name", disagrees with the file.
    const Case cases[] = {
        {"Junk", std::nullopt},
        {"List", platform::Value(platform::NSArray::arrayWithObjects({1, 2}))},
        {"NoNumber", variant("NoNumber", "Preset Number", platform::Value())},
        {"PositiveNumber", variant("PositiveNumber", "Preset Number", 3)},
        {"Foreign", variant("Foreign", "manufacturer", platform::UTGetOSTypeFromString("Othr"))},
        {"OtherSubtype", variant("OtherSubtype", "subtype", platform::Value("mox3"))},
        {"Renamed", variant("Another Name", "Preset Number", -9)},
        {"NoProcessorState", variant("NoProcessorState", "Processor State", platform::Value())},
    };
    // The files are written past the unit, straight into its folder, as saveUserPreset would not
    // produce them.
    for (const Case& row : cases) {
        const std::string path = (presetFolder() / (row.name + ".aupreset")).string();
        if (row.contents) {
            ASSERT_TRUE(platform::NSPropertyListSerialization::writePropertyList(*row.contents, path,
                                                                                platform::NSPropertyListFormat::xml));
        } else {
            // XML that breaks off inside a key, so that the parser itself has to fail.
            std::ofstream(path) << "<?xml version=\"1.0\"?><plist><dict><key>Preset";
        }
    }

    // Only the good preset is listed.
    EXPECT_EQ(listed(*unit), (std::vector<std::pair<int64, std::string>>{{-1, "Good"}}));
    // A factory preset is made current first, so that a refused preset taking its place would
    // show.
    const auto factory = unit->factoryPresets()->at(2);
    unit->setCurrentPreset(factory);
    const auto loads = component->loadedStates().size();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const auto preset = userPreset(row.name, -9);
        platform::NSError error;
        EXPECT_EQ(unit->presetStateFor(preset, &error), nullptr);
        EXPECT_EQ(error.code(), platform::kAudioUnitErr_InvalidFile);
        EXPECT_NE(error.localizedDescription().find(row.name + ".aupreset"), std::string::npos)
            << error.localizedDescription();
        // Unlike a preset without a file, which is remembered as current, one whose file is bad
        // must leave both the state and the current preset alone.
        unit->setCurrentPreset(preset);
        EXPECT_EQ(component->loadedStates().size(), loads);
        EXPECT_EQ(unit->currentPreset(), factory);
    }
}

// Without a plug-in there is no state to store: the list is empty but not null, and saving fails
// because the property is unsupported, not because of the preset's value.
TEST_F(UserPresets, WithoutAPlugInThePlatformsAnswersStand) {
    auto unit = makeWrapperWithoutPlugin();
    EXPECT_FALSE(unit->supportsUserPresets());
    EXPECT_EQ(unit->userPresets()->size(), 0u);
    platform::NSError error;
    EXPECT_FALSE(unit->saveUserPreset(userPreset("Warm"), &error));
    EXPECT_EQ(error.code(), platform::kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(filesInFolder(), std::set<std::string>{});
}

} // namespace
} // namespace wrappertest
