// State files: a unit's full state saved to a property list and loaded back, and every file that
// is not such a state refused without touching the unit.
#include "app/statefile.h"
#include "testaudio.h"

#include "platform/nsdictionary.h"
#include "platform/nspropertylistserialization.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace platform;
using namespace Orvanne::Mox;

namespace {

// An audio unit whose state is one number beside the component's codes.
class StatefulUnit : public AUAudioUnit {
public:
    // Adds the number to a copy of the base class's state, which carries the component's codes.
    // Those codes are what lets a load tell this unit's files from another's.
    std::shared_ptr<NSDictionary> fullState() override {
        auto state = NSMutableDictionary::dictionary();
        state->addEntriesFromDictionary(*AUAudioUnit::fullState());
        state->setObject(setting, "setting");
        return state;
    }
    // Counts each call besides taking the value, so a test notices a state being set even when it
    // leaves the number as it was.
    void setFullState(std::shared_ptr<NSDictionary> state) override {
        ++statesSet;
        setting = state->objectForKey("setting").doubleValue();
    }
    double setting = 0;
    int statesSet = 0;
};

// Units made here differ in their subtype alone; type and manufacturer are the same for all.
std::shared_ptr<StatefulUnit> makeUnit(const char* subtype) {
    auto unit = std::make_shared<StatefulUnit>();
    NSError error;
    const AudioComponentDescription description{UTGetOSTypeFromString("aufx"), UTGetOSTypeFromString(subtype),
                                                UTGetOSTypeFromString("Tsts"), 0, 0};
    EXPECT_TRUE(unit->initWithComponentDescription(description, 0, &error)) << error.description();
    return unit;
}

TEST(StateFile, aSavedStateLoadsBackIntoTheSameKindOfUnit) {
    enginetest::TempFolder folder;
    auto saved = makeUnit("sTat");
    // 0.625 is 5/8, exact in binary, so the loaded value can be compared for equality. It also
    // differs from the 0 a new unit starts with.
    saved->setting = 0.625;
    const std::string path = (folder / "state.plist").string();
    ASSERT_FALSE(saveFullState(*saved, path).has_value());

    auto loaded = makeUnit("sTat");
    const auto error = loadFullState(*loaded, path);
    ASSERT_FALSE(error.has_value()) << error->description();
    EXPECT_EQ(0.625, loaded->setting);
}

TEST(StateFile, filesThatAreNoStateOfThisUnitAreRefusedAndChangeNothing) {
    enginetest::TempFolder folder;
    // A complete and valid state, wrong just in its subtype.
    auto other = makeUnit("oThr");
    const std::string foreign = (folder / "foreign.plist").string();
    ASSERT_FALSE(saveFullState(*other, foreign).has_value());
    const std::string text = (folder / "notes.plist").string();
    // The temporary stream closes the file at the end of this statement, so the text is on disk
    // before it is loaded.
    std::ofstream(text) << "just words\n";
    const std::string cut = (folder / "cut.plist").string();
    {
        auto unit = makeUnit("sTat");
        ASSERT_FALSE(saveFullState(*unit, cut).has_value());
        // Half of a valid file: it begins like a property list and breaks off.
        std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
    }
    const std::string array = (folder / "array.plist").string();
    ASSERT_TRUE(NSPropertyListSerialization::writePropertyList(NSArray::arrayWithObjects({Value(1)}), array,
                                                               NSPropertyListFormat::xml, nullptr));
    const std::string codesAsText = (folder / "text-codes.plist").string();
    {
        auto state = NSMutableDictionary::dictionary();
        // The right keys with this unit's own codes, but written as text where numbers belong. The
        // matching letters must not be enough.
        state->setObject("aufx", kAUPresetTypeKey);
        state->setObject("sTat", kAUPresetSubtypeKey);
        state->setObject("Tsts", kAUPresetManufacturerKey);
        ASSERT_TRUE(NSPropertyListSerialization::writePropertyList(state, codesAsText, NSPropertyListFormat::xml, nullptr));
    }

    // The domain tells the two stages apart: a file that cannot be read or parsed gives the Cocoa
    // domain, while a sound property list that is no state of this unit gives the state file's
    // own.
    const struct {
        const char* what;
        std::string path;
        std::string domain;
    } cases[] = {
        {"missing", (folder / "missing.plist").string(), NSCocoaErrorDomain},
        {"not a property list", text, NSCocoaErrorDomain},
        {"cut short", cut, NSCocoaErrorDomain},
        {"not a dictionary", array, StateFileErrorDomain},
        {"another audio unit's", foreign, StateFileErrorDomain},
        {"codes that are not numbers", codesAsText, StateFileErrorDomain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new unit for each case, so its counter starts at 0 and nothing carries over from the
        // case before.
        auto unit = makeUnit("sTat");
        unit->setting = 0.25;
        const auto error = loadFullState(*unit, c.path);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(c.domain, error->domain());
        // The message shown to the user has to name the file, without its folder.
        EXPECT_NE(std::string::npos, error->localizedDescription().find(std::filesystem::path(c.path).filename().string()))
            << error->localizedDescription();
        // Checked beside the value: the unit must not be handed a state at all, not even one that
        // would keep 0.25.
        EXPECT_EQ(0, unit->statesSet);
        EXPECT_EQ(0.25, unit->setting);
    }
}

} // namespace
