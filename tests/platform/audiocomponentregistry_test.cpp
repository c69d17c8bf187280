// Registered audio-unit classes can be instantiated in-process by description; a later
// registration of the same component replaces the earlier one; look-ups follow the flags mask.
#include "platform/auaudiounit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace platform;

namespace {

// "" leaves a code open (0).
AudioComponentDescription describe(const char* type, const char* subtype, const char* manufacturer,
                                   std::uint32_t flags = 0, std::uint32_t mask = 0) {
    // Any text that is not four characters converts to 0, not only the empty one, so a mistyped
    // code in a test silently turns into an open field that matches everything.
    return {UTGetOSTypeFromString(type), UTGetOSTypeFromString(subtype), UTGetOSTypeFromString(manufacturer),
            flags, mask};
}

// The two empty subclasses differ only in their dynamic type, which is enough for a dynamic cast
// to tell which registration produced an audio unit.
class FirstUnit : public AUAudioUnit {};
class SecondUnit : public AUAudioUnit {};

// Fails its initialisation without filling in the error object, so whatever error reaches the
// completion handler has to be supplied by the instantiation path itself.
class RefusingUnit : public AUAudioUnit {
public:
    bool initWithComponentDescription(const AudioComponentDescription&, AudioComponentInstantiationOptions,
                                      NSError*) override {
        return false; // says nothing about why
    }
};

// Holds what the completion handler was given, copied out so that the tests need not rely on the
// error object after the handler returns.
struct Outcome {
    std::shared_ptr<AUAudioUnit> unit;
    std::string errorDomain;
    // Stays 0 when the handler receives no error, so 0 stands for success in the checks below.
    std::int64_t errorCode = 0;
    // Counted rather than flagged, so that a handler run twice is caught as well as one that is
    // not run at all.
    int calls = 0;
};

Outcome instantiate(const AudioComponentDescription& description) {
    Outcome outcome;
    // The handler writes to a local through a reference, and that local is returned straight
    // afterwards. This works only because the handler runs before the call returns; a later call
    // would write to an object that no longer exists.
    AUAudioUnit::instantiateWithComponentDescription(description, 0,
                                                     [&](std::shared_ptr<AUAudioUnit> unit, const NSError* error) {
                                                         ++outcome.calls;
                                                         outcome.unit = std::move(unit);
                                                         if (error) {
                                                             outcome.errorDomain = error->domain();
                                                             outcome.errorCode = error->code();
                                                         }
                                                     });
    return outcome;
}

TEST(AudioComponentRegistry, RegisteredSubclassIsInstantiatedWithItsIdentity) {
    const auto registered = describe("aufx", "rEg1", "Tqmo", 0x3);
    // The registration carries flags 0x3 while the query below has flags and mask 0, so the flags
    // do not take part in the match.
    AUAudioUnit::registerSubclass<FirstUnit>(registered, "Tqmo: Local AUv3", 0xFFFFFFFF);

    // The query leaves the manufacturer open; the audio unit gets the registered description.
    const Outcome outcome = instantiate(describe("aufx", "rEg1", ""));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.errorCode, 0);
    ASSERT_NE(std::dynamic_pointer_cast<FirstUnit>(outcome.unit), nullptr);
    // The whole description is compared, so the manufacturer that the query left at 0 must come
    // back as "Tqmo", and the flags as 0x3.
    EXPECT_EQ(outcome.unit->componentDescription(), registered);
    EXPECT_EQ(outcome.unit->componentName(), "Tqmo: Local AUv3");
    // The component name is split at the colon: "Tqmo: Local AUv3" gives the manufacturer "Tqmo"
    // and the audio unit name "Local AUv3", without the space between them.
    EXPECT_EQ(outcome.unit->audioUnitName(), "Local AUv3");
    EXPECT_EQ(outcome.unit->manufacturerName(), "Tqmo");
    // The largest 32-bit value shows that the version stays unsigned, here and in the saved state,
    // instead of turning into -1.
    EXPECT_EQ(outcome.unit->componentVersion(), 0xFFFFFFFFu);
    EXPECT_EQ(outcome.unit->fullState()->objectForKey("name"), Value("Tqmo: Local AUv3"));
    EXPECT_EQ(outcome.unit->fullState()->objectForKey("version"), Value(0xFFFFFFFFu));
}

TEST(AudioComponentRegistry, LaterRegistrationReplacesTheEarlierOne) {
    // Registrations go into one shared registry and no test takes them out again, so each test
    // uses subtype codes of its own. Reusing a code would let one test replace what another
    // registered.
    const auto description = describe("aufx", "rEg2", "Tqmo");
    AUAudioUnit::registerSubclass<FirstUnit>(description, "First", 1);
    AUAudioUnit::registerSubclass<SecondUnit>(description, "Second", 2);

    const auto found = AudioComponentRegistry::shared().componentsMatching(description);
    // One entry, not two: the same description replaces name, version and class together, and the
    // instantiation below must agree with the look-up.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "Second");
    EXPECT_EQ(found[0].version, 2u);
    const Outcome outcome = instantiate(description);
    EXPECT_NE(std::dynamic_pointer_cast<SecondUnit>(outcome.unit), nullptr);
    EXPECT_EQ(outcome.unit->componentName(), "Second");
}

TEST(AudioComponentRegistry, FailuresReachTheCompletionHandlerAsErrors) {
    // No test registers this subtype. The caller still hears back exactly once, with a null audio
    // unit and an error.
    const Outcome unknown = instantiate(describe("aufx", "nONe", "Tqmo"));
    EXPECT_EQ(unknown.calls, 1);
    EXPECT_EQ(unknown.unit, nullptr);
    EXPECT_EQ(unknown.errorDomain, NSOSStatusErrorDomain);
    EXPECT_EQ(unknown.errorCode, invalidComponentID);

    const auto refusing = describe("aufx", "rEfu", "Tqmo");
    AUAudioUnit::registerSubclass<RefusingUnit>(refusing, "Refusing", 1);
    const Outcome failed = instantiate(refusing);
    EXPECT_EQ(failed.calls, 1);
    EXPECT_EQ(failed.unit, nullptr);
    EXPECT_EQ(failed.errorDomain, NSOSStatusErrorDomain);
    // This code differs from the one for an unknown component, so a host can tell a failed
    // initialisation from a missing registration.
    EXPECT_EQ(failed.errorCode, kAudioUnitErr_FailedInitialization);

    // An empty factory is no registration.
    const auto empty = describe("aufx", "eMty", "Tqmo");
    // The return value reports the refusal, and the instantiation after it confirms that no entry
    // was left behind.
    EXPECT_EQ(AudioComponentRegistry::shared().registerComponent(empty, "Empty", 1, {}), false);
    EXPECT_EQ(instantiate(empty).errorCode, invalidComponentID);
}

TEST(AudioComponentRegistry, MatchingFollowsWildcardsAndTheFlagsMask) {
    // This description is only handed to the static matches function and is not registered, so
    // these rows do not depend on the registry's contents.
    const auto registered = describe("aumu", "mAtc", "Tqmo", 0x5);
    struct Case {
        AudioComponentDescription query;
        bool matches;
    };
    // The rows follow one rule: a code of 0 in the query fits anything, and the flags must be
    // equal after both sides are masked. The component has 0x5, so with mask 0x2 it yields 0 and a
    // query for 0x2 fails; with mask 0x4 it yields 4 and a query for 0 fails.
    const std::vector<Case> cases{
        {describe("aumu", "mAtc", "Tqmo"), true},              // mask 0: any flags
        {describe("aumu", "mAtc", "Tqmo", 0x1, 0x1), true},    // selected bit set in both
        {describe("aumu", "mAtc", "Tqmo", 0x0, 0x2), true},    // selected bit clear in both
        {describe("aumu", "mAtc", "Tqmo", 0x2, 0x2), false},   // asks for a bit the component lacks
        {describe("aumu", "mAtc", "Tqmo", 0x0, 0x4), false},   // asks for a clear bit that is set
        {describe("aumu", "mAtc", "Tqmo", 0xFF, 0x0), true},   // unselected flags are not compared
        {describe("", "", ""), true}, // all open
        {describe("aufx", "mAtc", "Tqmo"), false},
        {describe("aumu", "mAtX", "Tqmo"), false},
        {describe("aumu", "mAtc", "Tqmx"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AudioComponentRegistry::matches(registered, c.query), c.matches)
            << "flags " << c.query.componentFlags << " mask " << c.query.componentFlagsMask << " type "
            << c.query.componentType << " subtype " << c.query.componentSubType;
    }

    // Look-ups answer every match in registration order.
    AUAudioUnit::registerSubclass<FirstUnit>(describe("aumu", "mAt1", "Tqmz"), "One", 1);
    // The manufacturer code "Tqmz" belongs to these two entries alone, so the query with an open
    // subtype below cannot pick up components registered by the other tests.
    AUAudioUnit::registerSubclass<SecondUnit>(describe("aumu", "mAt2", "Tqmz"), "Two", 1);
    std::vector<std::string> names;
    for (const auto& info : AudioComponentRegistry::shared().componentsMatching(describe("aumu", "", "Tqmz")))
        names.push_back(info.name);
    EXPECT_EQ(names, (std::vector<std::string>{"One", "Two"}));
}

} // namespace
