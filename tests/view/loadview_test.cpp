// Where the controller's audio unit comes from when the host sets none: the audio component that
// the bundle holding the controller's code declares (this test program's folder declares
// aufx/mox3/Orvn, as an extension would), never the main bundle's.
#include "viewcontrollerfixture.h"

#include "../platform/logcapture.h"

#include "view/audiocomponententry.h"

#include "platform/nsarray.h"
#include "platform/nsbundle.h"
#include "platform/nsdictionary.h"
#include "testsupport/mockpresets.h"

#include <functional>
#include <optional>
#include <string>

using namespace Orvanne::Mox;
using platform::NSArray;
using platform::NSDictionary;
using platform::Value;

namespace viewtest {
namespace {

// Takes the entries by value so that nested braces can be written in place and moved on; the
// helpers below build their levels with it.
std::shared_ptr<NSDictionary> dictionary(NSDictionary::Entries entries) {
    return NSDictionary::dictionaryWithEntries(std::move(entries));
}

std::shared_ptr<NSArray> array(std::vector<Value> values) { return NSArray::arrayWithObjects(std::move(values)); }

// An information dictionary whose AudioComponents list is `components`.
std::shared_ptr<NSDictionary> declaring(Value components) {
    // Takes any value rather than an array, so a row can put a dictionary where the list belongs.
    return dictionary({{"NSExtension", dictionary({{"NSExtensionAttributes", dictionary({{"AudioComponents", components}})}})}});
}

// The three codes are values, not strings, so that a row can pass a number in place of text.
Value component(Value type, Value subtype, Value manufacturer) {
    return dictionary({{"type", type}, {"subtype", subtype}, {"manufacturer", manufacturer}});
}

// Builds the expected description by packing each four-character text into its numeric code. The
// empty braces zero whatever is not assigned here, so no leftover value enters a comparison.
platform::AudioComponentDescription description(const char* type, const char* subtype, const char* manufacturer) {
    platform::AudioComponentDescription result{};
    result.componentType = platform::UTGetOSTypeFromString(type);
    result.componentSubType = platform::UTGetOSTypeFromString(subtype);
    result.componentManufacturer = platform::UTGetOSTypeFromString(manufacturer);
    return result;
}

// Two kinds of absence are told apart: a bundle without NSExtension gives no component and no
// message, while one that has the key but nothing usable beneath it gives no component and exactly
// one message.
TEST(AudioComponentEntry, TheFirstComponentIsReadAndAnythingMissingOrMalformedIsOneLogLine) {
    // An application's bundle has no NSExtension at all: nothing is created, quietly.
    {
        platformtest::LogCapture log;
        EXPECT_EQ(audioComponentOfBundle(platform::NSBundle("/bundles/Host.app", dictionary({}))), std::nullopt);
        EXPECT_EQ(log.messages().size(), 0u) << testing::PrintToString(log.messages());
    }
    struct Row {
        const char* name;
        std::shared_ptr<NSDictionary> info;
        std::optional<platform::AudioComponentDescription> expected;
    };
    // Shared by several rows so that only the named defect can cause the refusal. Alone in place
    // of the list it is still refused, and as the second entry after a text it must not be picked
    // instead.
    const Value good = component("aumu", "synt", "Orvn");
    // A code has to be text of exactly four ASCII characters. The last row needs the ASCII rule:
    // its manufacturer has three characters but takes four bytes in UTF-8, so counting bytes would
    // let it through.
    const Row rows[] = {
        {"the first of two", declaring(array({good, component("aufx", "othr", "Orvn")})),
         description("aumu", "synt", "Orvn")},
        {"NSExtension is text", dictionary({{"NSExtension", "AudioComponents"}}), std::nullopt},
        {"no attributes", dictionary({{"NSExtension", dictionary({})}}), std::nullopt},
        {"no components", dictionary({{"NSExtension", dictionary({{"NSExtensionAttributes", dictionary({})}})}}),
         std::nullopt},
        {"components is a dictionary", declaring(good), std::nullopt},
        {"an empty list", declaring(array({})), std::nullopt},
        {"the first is text", declaring(array({"aumu", good})), std::nullopt},
        {"no manufacturer", declaring(array({dictionary({{"type", "aumu"}, {"subtype", "synt"}})})), std::nullopt},
        {"a number for a code", declaring(array({component(1635085685, "synt", "Orvn")})), std::nullopt},
        {"three characters", declaring(array({component("aum", "synt", "Orvn")})), std::nullopt},
        {"five characters", declaring(array({component("aumu", "synth", "Orvn")})), std::nullopt},
        {"not ASCII", declaring(array({component("aumu", "synt", "Örv")})), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new capture for each row, so the count below covers this row's messages only.
        platformtest::LogCapture log;
        const platform::NSBundle bundle("/bundles/Extension.appex", row.info);
        EXPECT_EQ(audioComponentOfBundle(bundle), row.expected);
        // A component found means silence; none found means one line, neither zero nor several.
        EXPECT_EQ(log.messages().size(), row.expected ? 0u : 1u) << testing::PrintToString(log.messages());
    }
}

// Prepares a stereo effect before each test body, so it is in place when a controller first
// creates an audio unit.
class LoadView : public ViewControllerTest {
protected:
    void SetUp() override {
        // The plug-in that wrappers made from here on load.
        makeWrapper(testsupport::stereoEffectConfig());
    }
};

// The main bundle declares a well-formed component of its own. Looking in the wrong bundle would
// therefore still find one, and the mistake shows up as a wrong description.
TEST_F(LoadView, CreatesTheAudioUnitThatTheBundleOfItsCodeDeclaresNotTheMainBundle) {
    platform::NSBundle::setMainBundle(
        std::make_shared<platform::NSBundle>(folder.path() + "/Host.app", declaring(array({component("aumu", "othr", "Othr")}))));
    // No unit has been set, so this first request for the view is what creates one; the main
    // bundle has to be replaced before it.
    const auto view = controller->view();
    ASSERT_NE(view, nullptr);
    // The controller's outermost view has no flexible parts and still translates its mask after
    // loading.
    EXPECT_EQ(view->autoresizingMask(), platform::NSViewNotSizable);
    EXPECT_TRUE(view->translatesAutoresizingMaskIntoConstraints());

    const auto unit = controller->getAudioUnit();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->componentDescription(), description("aufx", "mox3", "Orvn"));
    EXPECT_TRUE(controller->isAttached());
    // The editor is attached and the view has its size when view() returns; the test does not run
    // the main loop in between.
    EXPECT_EQ(view->frame(), platform::NSMakeRect(0, 0, 600, 400));
}

// Covers both orders: a unit set before the view is loaded, then a new controller whose unit comes
// from the factory call alone.
TEST_F(LoadView, KeepsAnAudioUnitSetBeforeAndTheFactoryCreatesOnlyOnce) {
    const auto unit = show(testsupport::stereoEffectConfig());
    controller->view();
    EXPECT_EQ(controller->getAudioUnit(), unit);

    // Differs from the descriptions of both units below, so a unit created for it could not pass
    // for the one already there.
    const auto other = description("aumu", "othr", "Othr");
    // Once a unit exists the requested description is ignored and the same unit is returned.
    EXPECT_EQ(controller->createAudioUnitIfNeeded(other, nullptr), unit);
    EXPECT_EQ(plugin->log().count("controller.startUp"), 1u) << "one wrapper only";

    // A new controller has no unit yet, so the next factory call really creates one, before its
    // view has been asked for.
    controller = std::make_shared<AUv3WrapperViewController>();
    platform::NSError error;
    const auto created = controller->createAudioUnitIfNeeded(wrappertest::testDescription(), &error);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(controller->getAudioUnit(), created);
    EXPECT_EQ(controller->createAudioUnitIfNeeded(other, &error), created);
    // The later request for another description has not altered the existing unit.
    EXPECT_EQ(created->componentDescription(), wrappertest::testDescription());
    EXPECT_TRUE(controller->isAttached()) << "its editor is made as for setAudioUnit";
}

} // namespace
} // namespace viewtest
