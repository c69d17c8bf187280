// The extension runtime over test extensions in install folders made by the tests: what registers,
// which folder wins, what a broken extension costs (one error, nothing else), and the principal
// object that comes with each audio unit.
#include "installfolder.h"
#include "logcapture.h"

#include "platform/audiounitextensions.h"
#include "platform/dispatch.h"
#include "platform/nsarray.h"
#include "platform/nsrunloop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace platform;
using extensiontest::ExtensionSpec;
using extensiontest::InstallFolder;
using extensiontest::fixtureModule;

namespace {

// The two flag fields stay zero, so a description made here equals a registered one as soon as its
// three four-character codes agree.
AudioComponentDescription describe(const char* type, const char* subtype, const char* manufacturer) {
    return {UTGetOSTypeFromString(type), UTGetOSTypeFromString(subtype), UTGetOSTypeFromString(manufacturer), 0, 0};
}

// The fixture with the given subtype (each test its own, as the registry is the process's).
ExtensionSpec fixture(const char* subtype) {
    // What is not set here keeps the defaults of ExtensionSpec. The tests below find such an
    // extension under type aufx and manufacturer Tsts, with the name "Orvanne Test: Fixture", so
    // changing a default changes what they must look up.
    ExtensionSpec spec;
    spec.module = fixtureModule();
    spec.subtype = subtype;
    return spec;
}

// Outcome of one call of instantiate(): unit is null after a failure, and error keeps its default
// value unless the handler was given one.
struct Instantiation {
    std::shared_ptr<AUAudioUnit> unit;
    NSError error;
    int calls = 0;
};

// Instantiates as a host does.
Instantiation instantiate(const AudioComponentDescription& description) {
    // The handler writes into this local through a reference, so the helper relies on the handler
    // having run before the call below returns. A handler that ran later would write to a dead
    // object.
    Instantiation result;
    AUAudioUnit::instantiateWithComponentDescription(description, 0, [&](std::shared_ptr<AUAudioUnit> unit, const NSError* error) {
        // Counted so that a test can demand exactly one answer, for a failure as much as for a
        // success.
        ++result.calls;
        result.unit = std::move(unit);
        if (error) result.error = *error;
    });
    return result;
}

// Counts lines, not occurrences: a line that holds the text twice still counts once.
std::size_t linesMentioning(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each case starts from a valid fixture and spoils one thing, so the reported problem can only
// come from that change. The good bundle and the one of another kind sit in the same folder to
// show that a refusal stops neither the search nor its neighbours.
TEST(ExtensionSearch, EachBrokenInfoPlistIsOneProblemAndTheGoodExtensionStillRegisters) {
    struct Case {
        const char* bundle;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*breakIt)(ExtensionSpec&);
        const char* problem;
    };
    // The texts are fragments to be found inside the reported problem. For the garbage plist only
    // the file's name and the colon are fixed, since the parser's own words follow them.
    const Case cases[] = {
        {"NoInfo", [](ExtensionSpec& s) { s.withInfoPlist = false; }, "it has no Contents/Info.plist"},
        {"GarbageInfo", [](ExtensionSpec& s) { s.rawInfoPlist = "<plist><dict><key>"; }, "Contents/Info.plist: "},
        {"NoExtension", [](ExtensionSpec& s) { s.withExtensionDictionary = false; },
         "NSExtension is missing or is no dictionary"},
        {"NoPoint", [](ExtensionSpec& s) { s.pointIdentifier = nullptr; },
         "NSExtension.NSExtensionPointIdentifier is missing or is no text"},
        {"NoPrincipal", [](ExtensionSpec& s) { s.principalClass = 12; },
         "NSExtension.NSExtensionPrincipalClass is missing or is no text"},
        {"NoComponents", [](ExtensionSpec& s) { s.components = NSArray::arrayWithObjects({}); },
         "NSExtension.NSExtensionAttributes.AudioComponents is missing, no array or empty"},
        {"LongType", [](ExtensionSpec& s) { s.type = "aufxx"; },
         "NSExtension.NSExtensionAttributes.AudioComponents[0].type \"aufxx\" is not four characters"},
        {"ShortManufacturer", [](ExtensionSpec& s) { s.manufacturer = "Ts"; },
         "AudioComponents[0].manufacturer \"Ts\" is not four characters"},
        {"NoSubtype", [](ExtensionSpec& s) { s.subtype = nullptr; }, "AudioComponents[0].subtype is missing or is no text"},
        {"NoName", [](ExtensionSpec& s) { s.name = ""; }, "AudioComponents[0].name is missing or is no text"},
        {"TextVersion", [](ExtensionSpec& s) { s.version = "1"; },
         "AudioComponents[0].version is missing or is no whole number from 0 to 4294967295"},
        {"NegativeVersion", [](ExtensionSpec& s) { s.version = -1; }, "AudioComponents[0].version is missing"},
        {"SecondComponentNoDictionary",
         [](ExtensionSpec& s) {
             // The first entry is well formed, so the index 1 in the expected text shows that the
             // check goes on past a good entry. As its subtype is Fbad too, the lookup further
             // down also proves that one bad entry keeps the whole bundle out, the good entry
             // included.
             const auto first = NSDictionary::dictionaryWithEntries(
                 {{"type", "aufx"}, {"subtype", "Fbad"}, {"manufacturer", "Tsts"}, {"name", "Good"}, {"version", 1}});
             s.components = NSArray::arrayWithObjects({first, "aumu"});
         },
         "AudioComponents[1] is no dictionary"},
        {"NoExecutable", [](ExtensionSpec& s) { s.executable = "../escape.so"; },
         "CFBundleExecutable is missing or is no plain file name"},
        {"MissingModule", [](ExtensionSpec& s) { s.module.clear(), s.executable = "gone.so"; }, "gone.so is missing"},
    };
    InstallFolder folder;
    for (const Case& c : cases) {
        // All broken bundles share one subtype. None of them may register, so a single lookup of
        // Fbad after the search covers every case.
        ExtensionSpec spec = fixture("Fbad");
        c.breakIt(spec);
        folder.add(c.bundle, spec);
    }
    const std::string good = folder.add("Good", fixture("Fgd1"));
    // A well-formed extension for another extension point has to be passed over silently: it must
    // appear neither among the registered ones nor among the problems.
    ExtensionSpec otherKind = fixture("Foth");
    otherKind.pointIdentifier = "com.example.share-services";
    folder.add("OtherKind", otherKind);

    // Starts before the search, because the refusals are logged while the search runs.
    platformtest::LogCapture log;
    const AUExtensionSearchResult result =
        AudioUnitExtensions::shared().registerExtensions({{folder.path(), AUExtensionFolderKind::user}});

    const auto lines = log.messages();
    // Equality with the number of cases also rules out a second problem for one bundle and any
    // problem for Good or OtherKind.
    EXPECT_EQ(result.problems.size(), std::size(cases));
    EXPECT_EQ(lines.size(), std::size(cases)) << "one log line per broken extension, none for the others";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        // The search reports a bundle as folder path, slash and bundle name with its suffix. The
        // path is built the same way here because it is compared as text.
        const std::string path = folder.path() + "/" + c.bundle + ".appex";
        const auto problem = std::find_if(result.problems.begin(), result.problems.end(),
                                          [&](const AUExtensionProblem& p) { return p.bundlePath == path; });
        // Ends the test when nothing was found, since the next lines read through the iterator.
        ASSERT_NE(problem, result.problems.end());
        EXPECT_TRUE(contains(problem->problem, c.problem)) << problem->problem;
        // The log line must carry the very path and problem text of the search result, and exactly
        // once, so the log and the result cannot drift apart.
        EXPECT_EQ(linesMentioning(lines, "audio-unit extension " + path + " refused: " + problem->problem), 1u);
    }
    // Only the good one registered (the other kind is no audio-unit extension and no problem).
    ASSERT_EQ(result.registered.size(), 1u);
    EXPECT_EQ(result.registered[0].bundlePath, good);
    EXPECT_EQ(result.registered[0].folderKind, AUExtensionFolderKind::user);
    EXPECT_EQ(result.registered[0].info.name, "Orvanne Test: Fixture");
    EXPECT_FALSE(AudioComponentRegistry::shared().componentWithIdentity(describe("aufx", "Fbad", "Tsts")));
    EXPECT_FALSE(AudioComponentRegistry::shared().componentWithIdentity(describe("aufx", "Foth", "Tsts")));

    // Registration alone does not show that the module works, as the next test registers broken
    // ones. Making a unit loads the code and completes the proof.
    const Instantiation made = instantiate(describe("aufx", "Fgd1", "Tsts"));
    ASSERT_NE(made.unit, nullptr) << made.error.description();
    EXPECT_EQ(made.unit->componentDescription(), describe("aufx", "Fgd1", "Tsts"));
    EXPECT_EQ(made.unit->componentName(), "Orvanne Test: Fixture");
    const auto controller = viewControllerForAudioUnit(made.unit);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->audioUnit().get(), made.unit.get());
}

// The Info.plist of each bundle here is in order, so the search accepts them all. The fault lies
// in the module or its classes and comes out only when a host asks for a unit.
TEST(ExtensionInstantiation, FaultsOfTheCodeAreErrorsOfInstantiationOnePerExtension) {
    struct Case {
        const char* bundle;
        void (*breakIt)(ExtensionSpec&);
        const char* error; // in the error's description
        // A fault of loading is found once: later instantiations answer the same error silently.
        bool foundOnce;
    };
    // The order matters: a case takes the subtype at its own index, and the text of NoUnit names
    // Fi07, so that case has to stay at index 7. The faults marked true concern the module and its
    // class table; those marked false come up anew with each attempt to make the object or the
    // unit.
    const Case cases[] = {
        {"CorruptModule",
         [](ExtensionSpec& s) { s.module.clear(), s.executable = "corrupt.so"; },
         "its module ", true},
        {"NoTable", [](ExtensionSpec& s) { s.module = extensiontest::fixtureModuleWithoutTable(); },
         "its module exports no class table (NSExtensionGetClassTable)", true},
        {"OldTable", [](ExtensionSpec& s) { s.module = extensiontest::fixtureModuleWithOldTable(); },
         "its class table has layout version 0, not 1", true},
        {"UnknownClass", [](ExtensionSpec& s) { s.principalClass = "NoSuchClass"; },
         "its class table has no class \"NoSuchClass\" (NSExtension.NSExtensionPrincipalClass)", true},
        {"NoFactory", [](ExtensionSpec& s) { s.principalClass = "TestPlainController"; },
         "its principal class \"TestPlainController\" is no AUAudioUnitFactory", false},
        {"NoObject", [](ExtensionSpec& s) { s.principalClass = "TestNothingClass"; },
         "its principal class \"TestNothingClass\" made no object", false},
        {"Throwing", [](ExtensionSpec& s) { s.principalClass = "TestThrowingClass"; },
         "its principal class \"TestThrowingClass\" threw: fixture constructor fails", false},
        {"NoUnit", [](ExtensionSpec& s) { s.principalClass = "TestFactoryGivingNothing"; },
         "its principal class \"TestFactoryGivingNothing\" gave no audio unit for aufx Fi07 Tsts", false},
    };
    InstallFolder folder;
    // A subtype per case, unlike the shared Fbad above, because these bundles do register and each
    // must be reachable by its own description.
    const char* subtypes[] = {"Fi00", "Fi01", "Fi02", "Fi03", "Fi04", "Fi05", "Fi06", "Fi07"};
    // Stops the build when a case is added without a subtype, which would otherwise make the loop
    // read past the end of the array.
    static_assert(std::size(subtypes) == std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ExtensionSpec spec = fixture(subtypes[i]);
        cases[i].breakIt(spec);
        const std::string bundle = folder.add(cases[i].bundle, spec);
        // Only CorruptModule clears its module, so this branch runs for that case alone. The file
        // has to exist, because the search itself refuses a bundle whose executable is missing, as
        // MissingModule shows above. Its text lacks the ELF signature, so the dynamic loader
        // rejects it.
        if (spec.module.empty()) {
            std::filesystem::create_directories(bundle + "/Contents/x86_64-linux");
            std::ofstream(bundle + "/Contents/x86_64-linux/corrupt.so") << "no ELF file";
        }
    }
    const std::string good = folder.add("Good", fixture("Fi99"));
    // A factory's own error reaches the host unchanged.
    ExtensionSpec withError = fixture("Fier");
    withError.principalClass = "TestFactoryWithError";
    folder.add("FactoryError", withError);

    platformtest::LogCapture log;
    const AUExtensionSearchResult result =
        AudioUnitExtensions::shared().registerExtensions({{folder.path(), AUExtensionFolderKind::extra}});
    EXPECT_TRUE(result.problems.empty());
    // The 8 cases plus Good and FactoryError make 10.
    EXPECT_EQ(result.registered.size(), std::size(cases) + 2);
    // Silence here shows that the search neither tries the modules nor complains about them; the
    // first log line may come only from an instantiation.
    EXPECT_TRUE(log.messages().empty());

    // The second round tells the two sorts of fault apart: the error must be the same again, while
    // the log line is repeated only for faults that are not found once.
    for (int round = 1; round <= 2; ++round) {
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(std::string(c.bundle) + ", round " + std::to_string(round));
            const std::string path = folder.path() + "/" + c.bundle + ".appex";
            // The capture keeps the lines of both rounds, so only the difference before and after
            // the call tells what this one attempt logged.
            const std::size_t linesBefore = linesMentioning(log.messages(), path);
            const Instantiation made = instantiate(describe("aufx", subtypes[i], "Tsts"));
            EXPECT_EQ(made.calls, 1);
            EXPECT_EQ(made.unit, nullptr);
            EXPECT_EQ(made.error.domain(), NSOSStatusErrorDomain);
            // One domain and code stand for all these faults, so a host can tell them apart only
            // by the description checked next.
            EXPECT_EQ(made.error.code(), kAudioUnitErr_FailedInitialization);
            EXPECT_TRUE(contains(made.error.localizedDescription(), "audio-unit extension " + path + ": " + c.error))
                << made.error.localizedDescription();
            const std::size_t newLines = linesMentioning(log.messages(), path) - linesBefore;
            // The condition reads as (second round and found once) ? 0 : 1. CorruptModule
            // therefore logs 1 line and then 0, while NoFactory logs 1 line in each round.
            EXPECT_EQ(newLines, round == 2 && c.foundOnce ? 0u : 1u);
        }
    }

    // Unlike the cases above, the factory gave a reason of its own. The host must get that domain,
    // code and text without the extension's path in front, while the log line still says which
    // component failed.
    const Instantiation refused = instantiate(describe("aufx", "Fier", "Tsts"));
    EXPECT_EQ(refused.unit, nullptr);
    EXPECT_EQ(refused.error.domain(), "FixtureErrorDomain");
    EXPECT_EQ(refused.error.code(), 42);
    EXPECT_EQ(refused.error.localizedDescription(), "the fixture refuses");
    EXPECT_EQ(linesMentioning(log.messages(), "gave no audio unit for aufx Fier Tsts: the fixture refuses"), 1u);

    // The good extension in the same folder is not touched by the others.
    const Instantiation made = instantiate(describe("aufx", "Fi99", "Tsts"));
    ASSERT_NE(made.unit, nullptr) << made.error.description();
    EXPECT_NE(viewControllerForAudioUnit(made.unit), nullptr);
    EXPECT_EQ(AudioUnitExtensions::shared().componentOrigin(describe("aufx", "Fi99", "Tsts"))->bundlePath, good);
}

// The bundles of the other tests are written from an ExtensionSpec; this one is copied as the
// build made it, so it checks the build's Info.plist and directory layout against what the search
// expects.
TEST(ExtensionSearch, AnExtensionBundleAsTheBuildAssemblesItRegistersAsWritten) {
    InstallFolder folder;
    const std::string bundle = folder.copy(FIXTURE_BUNDLE);
    const AUExtensionSearchResult result =
        AudioUnitExtensions::shared().registerExtensions({{folder.path(), AUExtensionFolderKind::builtIn}});
    EXPECT_TRUE(result.problems.empty());
    ASSERT_EQ(result.registered.size(), 1u);
    const AudioComponentInfo& info = result.registered[0].info;
    EXPECT_EQ(info.description, describe("aumu", "Fbld", "Tsts"));
    // The characters < and & are markup in an XML plist, so the name reads back like this only if
    // it was escaped on writing and unescaped on reading.
    EXPECT_EQ(info.name, "Orvanne Test: Built <&> Fixture");
    EXPECT_EQ(info.version, 65793u);
    const auto assembled = NSBundle::bundleWithURL(NSURL::fileURLWithPath(bundle));
    // Compared as text on purpose: had the value been stored as a number, the leading zero would
    // be gone.
    EXPECT_EQ(*assembled->objectForInfoDictionaryKey("SupportedNumChannels").string(), "02");
    // The wrapped plug-in is a bundle of its own inside the extension's plug-ins folder, and it
    // must have an executable that can be found from there.
    EXPECT_NE(NSBundle::bundleWithURL(assembled->builtInPlugInsURL()->URLByAppendingPathComponent("plugin.mox3"))
                  ->executableURL(),
              nullptr);
    EXPECT_NE(instantiate(info.description).unit, nullptr);
}

// An audio unit of the program itself, registered under a code an extension also offers.
class ProgramsOwnUnit : public AUAudioUnit {};

// Two rules for the same identity meet here: within one search the earlier folder wins, but a
// later search takes over what an earlier search registered. A component the program registered
// itself yields to neither.
TEST(ExtensionSearch, EarlierFoldersWinTheProgramsOwnComponentsStayAndALaterSearchReplaces) {
    InstallFolder first;
    InstallFolder second;
    const std::string inFirst = first.add("Same", fixture("Fprc"));
    const std::string inSecond = second.add("Same", fixture("Fprc"));
    ExtensionSpec own = fixture("Fown");
    second.add("Own", own);
    // Has to come before the search, so that the extension Own finds its code already taken.
    AUAudioUnit::registerSubclass<ProgramsOwnUnit>(describe("aufx", "Fown", "Tsts"), "Program: own unit", 7);

    // The first folder is listed twice under different kinds, to show that the repeat adds nothing
    // and does not change the kind recorded the first time.
    const std::vector<AUExtensionFolder> folders = {{first.path(), AUExtensionFolderKind::user},
                                                    {second.path(), AUExtensionFolderKind::system},
                                                    {first.path(), AUExtensionFolderKind::extra}};
    const AUExtensionSearchResult result = AudioUnitExtensions::shared().registerExtensions(folders);
    // Four bundles are met on the way: Same in the first folder, Same and Own in the second, and
    // the first folder's Same once more. Only the first of them registers, and the others are not
    // listed as registered.
    ASSERT_EQ(result.registered.size(), 1u);
    EXPECT_EQ(result.registered[0].bundlePath, inFirst);
    const auto origin = AudioUnitExtensions::shared().componentOrigin(describe("aufx", "Fprc", "Tsts"));
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->bundlePath, inFirst);
    EXPECT_EQ(origin->folderKind, AUExtensionFolderKind::user);
    EXPECT_EQ(AudioComponentRegistry::shared().componentWithIdentity(describe("aufx", "Fown", "Tsts"))->name,
              "Program: own unit");
    // The code is registered, yet it has no origin, because an origin is known only for components
    // that came from an extension.
    EXPECT_FALSE(AudioUnitExtensions::shared().componentOrigin(describe("aufx", "Fown", "Tsts")));
    EXPECT_NE(std::dynamic_pointer_cast<ProgramsOwnUnit>(instantiate(describe("aufx", "Fown", "Tsts")).unit), nullptr);

    const AUExtensionSearchResult again =
        AudioUnitExtensions::shared().registerExtensions({{second.path(), AUExtensionFolderKind::system}});
    // Own lies in this folder as well and still does not register, so the one entry is Same, now
    // taken from the second folder.
    ASSERT_EQ(again.registered.size(), 1u);
    EXPECT_EQ(AudioUnitExtensions::shared().componentOrigin(describe("aufx", "Fprc", "Tsts"))->bundlePath, inSecond);
    // Replacing must not leave the old entry behind: the registry and the list of extension
    // components each hold this identity once.
    EXPECT_EQ(AudioComponentRegistry::shared().componentsMatching(describe("aufx", "Fprc", "Tsts")).size(), 1u);
    const auto listed = AudioUnitExtensions::shared().registeredComponents();
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                            [](const AUExtensionComponent& c) { return c.info.description == describe("aufx", "Fprc", "Tsts"); }),
              1);
    EXPECT_NE(instantiate(describe("aufx", "Fprc", "Tsts")).unit, nullptr);
}

// Lifetimes are watched through weak pointers, and each strong reference taken by lock() ends with
// its own statement. A strong reference kept in the test would hide a controller that goes too
// late.
TEST(ExtensionInstances, EachAudioUnitHasItsOwnControllerWhichGoesOnTheMainThreadWithTheLastReference) {
    InstallFolder folder;
    folder.add("Instances", fixture("Fins"));
    AudioUnitExtensions::shared().registerExtensions({{folder.path(), AUExtensionFolderKind::extra}});

    Instantiation one = instantiate(describe("aufx", "Fins", "Tsts"));
    Instantiation two = instantiate(describe("aufx", "Fins", "Tsts"));
    ASSERT_NE(one.unit, nullptr);
    ASSERT_NE(two.unit, nullptr);
    EXPECT_NE(one.unit, two.unit);
    std::weak_ptr<AUViewController> firstController = viewControllerForAudioUnit(one.unit);
    std::weak_ptr<AUViewController> secondController = viewControllerForAudioUnit(two.unit);
    ASSERT_FALSE(firstController.expired());
    ASSERT_FALSE(secondController.expired());
    EXPECT_NE(firstController.lock(), secondController.lock());
    EXPECT_EQ(secondController.lock()->audioUnit().get(), two.unit.get());
    // An audio unit that no extension made has no controller here.
    EXPECT_EQ(viewControllerForAudioUnit(AUAudioUnit::create<AUAudioUnit>(describe("aufx", "none", "Tsts"), 0, nullptr)),
              nullptr);

    // Dropped on the main thread: gone at once.
    std::weak_ptr<AUAudioUnit> firstUnit = one.unit;
    // This was the last reference to the unit from outside. That both pointers expire without a
    // turn of the run loop shows that unit and controller do not keep each other alive.
    one.unit.reset();
    EXPECT_TRUE(firstController.expired());
    EXPECT_TRUE(firstUnit.expired());

    // Dropped on another thread: the controller lives until the main thread lets it go.
    std::weak_ptr<AUAudioUnit> secondUnit = two.unit;
    // The closure takes over the only reference, so the release happens on the other thread, and
    // mutable lets it reset its capture. After join() the release is over, while the main run loop
    // has not yet run, which makes the next check free of a race.
    std::thread([unit = std::move(two.unit)]() mutable { unit.reset(); }).join();
    EXPECT_FALSE(secondController.expired());
    // The main thread has to run its loop for the controller to go. Ten seconds is only the upper
    // limit; the loop ends as soon as the pointer has expired.
    EXPECT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return secondController.expired(); },
                                                   NSRunLoop::Clock::now() + std::chrono::seconds(10)));
    EXPECT_TRUE(secondUnit.expired());
}

TEST(ExtensionInstances, AHostOnAnotherThreadInstantiatesToo) {
    InstallFolder folder;
    folder.add("Threads", fixture("Fthr"));
    AudioUnitExtensions::shared().registerExtensions({{folder.path(), AUExtensionFolderKind::extra}});
    // Sized before the threads start, because each thread holds a reference to its own element and
    // growing the vector would move the elements away.
    std::vector<std::shared_ptr<AUAudioUnit>> units(4);
    std::vector<std::thread> hosts;
    for (auto& unit : units)
        hosts.emplace_back([&unit] { unit = instantiate(describe("aufx", "Fthr", "Tsts")).unit; });
    // The main thread blocks here without running its run loop, so these instantiations must
    // finish without any help from it; one that waited for the main thread would hang the test.
    for (auto& host : hosts) host.join();
    for (const auto& unit : units) {
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(viewControllerForAudioUnit(unit)->audioUnit().get(), unit.get());
    }
    // The units go on the main thread, and the work still pending there is done before the folder
    // that holds the extension goes out of scope.
    units.clear();
    NSRunLoop::mainRunLoop().processPending();
}

} // namespace
