// The parameter tree bridge: the tree's shape and attributes, the four directions values travel,
// the output timer, rebuilds, text conversion and the overview list.
#include "renderhost.h"
#include "wrapperfixture.h"

#include "orvanne/stringconvert.h"
#include "platform/nsrunloop.h"
#include "testsupport/mockcomponent.h"
#include "testsupport/mockcontroller.h"
#include "testsupport/mockpresets.h"

#include <chrono>
#include <cmath>
#include <limits>

using namespace Orvanne;
using namespace Orvanne::Mox;
using testsupport::makeParameter;
using testsupport::makeUnit;
using testsupport::ParameterValueCall;
using testsupport::PluginConfig;

namespace wrappertest {
namespace {

// Keeps the log's order, so entry 0 is the default sent when the tree is first built and entry 1
// is the first later call. The tests below index and count on that basis.
std::vector<ParameterValueCall> controllerCallsFor(const testsupport::MockController& controller, ParameterId id) {
    std::vector<ParameterValueCall> calls;
    for (const auto& call : controller.setNormalizedValueCalls())
        if (call.id == id) calls.push_back(call);
    return calls;
}

// For checks that something does not happen, where there is no condition to wait for. Tests pass
// zero to let work already queued run before they take a baseline count.
void runMainLoopFor(std::chrono::milliseconds duration) {
    platform::NSRunLoop::mainRunLoop().runUntilDate(platform::NSRunLoop::Clock::now() + duration);
}

// Identifier of each direct child of a group, parameters and groups alike.
std::vector<std::string> childIdentifiers(const platform::AUParameterGroup& group) {
    std::vector<std::string> identifiers;
    for (const auto& child : group.children()) identifiers.push_back(child->identifier());
    return identifiers;
}

// Looks at direct children and skips parameters through the cast, so a parameter whose identifier
// equals the path is not returned. The pointer is borrowed from the group and is valid while the
// group lives; nullptr means no such group.
const platform::AUParameterGroup* childGroup(const platform::AUParameterGroup& group, const std::string& identifier) {
    for (const auto& child : group.children())
        if (auto* g = dynamic_cast<const platform::AUParameterGroup*>(child.get()); g && g->identifier() == identifier)
            return g;
    return nullptr;
}

// Adds nothing to the fixture. Each test makes its own wrapper, because the plug-in's
// configuration has to be complete before makeWrapper runs.
class Parameters : public WrapperTest {};

TEST_F(Parameters, GroupsFollowUnitPathsInTheOrderTheyAreMet) {
    auto config = testsupport::stereoEffectConfig();
    auto& c = config.controller;
    // A group's path joins the unit names from below the root down to the unit. Unit 2 gives
    // "A.B"; unit 5 gives "Top.Leaf", as the nameless unit 4 between them adds nothing. For unit 7
    // the walk goes to its parent 8, whose parent is 7 again, and must end there with "Y.X" rather
    // than loop.
    c.units = {makeUnit(rootUnitId, -1, "Root"), makeUnit(1, 0, "A"),    makeUnit(2, 1, "B"),
               makeUnit(3, 0, "Top"),            makeUnit(4, 3, ""),     makeUnit(5, 4, "Leaf"),
               makeUnit(7, 8, "X"),              makeUnit(8, 7, "Y")}; // 7 and 8 are each other's parent
    // Parameter 13 names a unit that does not exist, so it is expected at the top level beside 11.
    // No parameter belongs to unit 3 itself, so no group "Top" is expected.
    c.parameters = {makeParameter(10, "InB", 2),     makeParameter(11, "AtRoot", 0), makeParameter(12, "InA", 1),
                    makeParameter(13, "Unknown", 99), makeParameter(14, "InLeaf", 5), makeParameter(15, "InA2", 1),
                    makeParameter(16, "Loop", 7)};
    auto wrapper = makeWrapper(config);
    const auto tree = wrapper->parameterTree();
    ASSERT_TRUE(tree);

    // Top-level parameters come first, although 10 precedes them in the plug-in's list. The groups
    // follow in the order of their first parameter: 10 opens "A.B", 12 "A", 14 "Top.Leaf" and 16
    // "Y.X". Groups are flat: "A.B" is a sibling of "A", not its child.
    EXPECT_EQ(childIdentifiers(*tree), (std::vector<std::string>{"11", "13", "A.B", "A", "Top.Leaf", "Y.X"}));
    for (const auto& [path, members] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"A.B", {"10"}}, {"A", {"12", "15"}}, {"Top.Leaf", {"14"}}, {"Y.X", {"16"}}}) {
        SCOPED_TRACE(path);
        const auto* group = childGroup(*tree, path);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->displayName(), path);
        EXPECT_EQ(childIdentifiers(*group), members);
    }
    // The overview ignores the grouping and keeps the controller's own order. Asking for 100 when
    // there are seven parameters returns the seven.
    const auto overview = wrapper->parametersForOverviewWithCount(100);
    std::vector<int64> addresses;
    for (const auto& value : *overview) addresses.push_back(value.integerValue());
    EXPECT_EQ(addresses, (std::vector<int64>{10, 11, 12, 13, 14, 15, 16}));
}

TEST_F(Parameters, AttributesFlagsUnitsAndIdentifiers) {
    struct Row {
        ParameterId id;
        int32 flags;
        int32 stepCount;
        // The identifier is the id read as a signed 32-bit number, while the address is the same
        // id unsigned. Id 0xFFFFFFFF therefore has the identifier "-1" and the address 4294967295;
        // below 0x80000000 the two agree.
        const char* identifier;
        platform::AUParameterAddress address;
        platform::AudioUnitParameterOptions expectedFlags;
        platform::AudioUnitParameterUnit expectedUnit;
    };
    constexpr int32 automatable = ParameterInfo::flagAutomatable;
    constexpr int32 readOnly = ParameterInfo::flagReadOnly;
    // Rows 42 to 45 take the four combinations of the two flags. Without automatable the expected
    // value gains 0x01000000, and with read-only it loses 0x80000000: 0xC0200000 becomes
    // 0xC1200000 in row 43 and 0x40200000 in row 44. The step count changes the unit but not the
    // flags.
    const Row rows[] = {
        {42, automatable, 0, "42", 42, 0xC0200000u, 26},
        {43, 0, 0, "43", 43, 0xC1200000u, 26},
        {44, automatable | readOnly, 0, "44", 44, 0x40200000u, 26},
        {45, readOnly, 0, "45", 45, 0x41200000u, 26},
        // Two states: the same flags as any other parameter, and the Boolean unit.
        {46, automatable, 1, "46", 46, 0xC0200000u, 2},
        {47, readOnly, 1, "47", 47, 0x41200000u, 2},
        {0x80000000u, automatable, 0, "-2147483648", 2147483648u, 0xC0200000u, 26},
        {0xFFFFFFFFu, automatable, 0, "-1", 4294967295u, 0xC0200000u, 26},
    };
    auto config = testsupport::stereoEffectConfig();
    config.controller.parameters.clear();
    for (const Row& row : rows)
        config.controller.parameters.push_back(makeParameter(row.id, "P" + std::string(row.identifier), rootUnitId,
                                                             row.flags, row.stepCount, 0.25, "ms"));
    auto wrapper = makeWrapper(config);

    for (const Row& row : rows) {
        SCOPED_TRACE(row.identifier);
        const auto parameter = wrapper->parameterTree()->parameterWithAddress(row.address);
        ASSERT_TRUE(parameter);
        EXPECT_EQ(parameter->identifier(), row.identifier);
        EXPECT_EQ(parameter->displayName(), "P" + std::string(row.identifier));
        EXPECT_EQ(parameter->flags(), row.expectedFlags);
        EXPECT_EQ(parameter->unit(), row.expectedUnit);
        EXPECT_EQ(parameter->unitName(), "ms");
        EXPECT_EQ(parameter->minValue(), 0.0f);
        EXPECT_EQ(parameter->maxValue(), 1.0f);
        EXPECT_EQ(parameter->value(), 0.25f);
        // Holds for the two-state rows 46 and 47 as well: a step count of 1 does not produce a
        // list of value names.
        EXPECT_TRUE(parameter->valueStrings().empty());
    }
}

TEST_F(Parameters, FirstBuildSendsDefaultsToProcessorAndController) {
    auto wrapper = makeWrapper(testsupport::stereoEffectConfig());
    // Both sides get each default once, in the controller's order. These changes stay queued until
    // they are taken, which is why later tests call takeProcessorChanges once before the step they
    // examine.
    EXPECT_EQ(takeProcessorChanges(*wrapper), (std::vector<Change>{{100, 0.5}, {101, 1.0}, {102, 0.0}, {500, 0.0}}));
    EXPECT_EQ(plugin->controller()->setNormalizedValueCalls(),
              (std::vector<ParameterValueCall>{{100, 0.5}, {101, 1.0}, {102, 0.0}, {500, 0.0}}));
    EXPECT_EQ(AUv3WrapperTestSeam::parameters(*wrapper).bypassParameter(), 102);
}

TEST_F(Parameters, DefaultsReachProcessorAndControllerAtFullPrecisionOrClampedIntoRange) {
    // A float's third would move the processor's value on its first block, and its saved state
    // with it; a default outside 0..1 or no number at all is what the tree makes of it.
    auto config = testsupport::stereoEffectConfig();
    // Keeps the first three parameters and gives each a different kind of default. This has to
    // happen before makeWrapper, since the defaults are sent during the first build.
    config.controller.parameters.resize(3);
    config.controller.parameters[0].defaultValue = 1.0 / 3.0;
    config.controller.parameters[1].defaultValue = 1.5;
    config.controller.parameters[2].defaultValue = std::nan("");
    auto wrapper = makeWrapper(config);
    const auto id = [&](int i) { return config.controller.parameters[static_cast<std::size_t>(i)].id; };
    // Compared as doubles: 1.0 / 3.0 rounded through the tree's float would come out near
    // 0.33333334 and fail. 1.5 is clamped to 1.0, and a default that is no number becomes 0.0.
    const std::vector<Change> expected{{id(0), 1.0 / 3.0}, {id(1), 1.0}, {id(2), 0.0}};
    EXPECT_EQ(takeProcessorChanges(*wrapper), expected);
    EXPECT_EQ(plugin->controller()->setNormalizedValueCalls(),
              (std::vector<ParameterValueCall>{{id(0), 1.0 / 3.0}, {id(1), 1.0}, {id(2), 0.0}}));
    EXPECT_FLOAT_EQ(wrapper->parameterTree()->parameterWithAddress(id(1))->value(), 1.0f);
}

TEST_F(Parameters, ParametersThePlugInCannotDescribeAreLeftOut) {
    auto config = testsupport::stereoEffectConfig();
    // The configuration has four parameters. Index 1 fails by request, and indices 4 to 6 fail
    // because the count of 7 goes past the list, so 4 - 1 = 3 remain.
    config.controller.failingParameterIndices = {1};
    config.controller.parameterCount = 7; // three more than it can describe
    auto wrapper = makeWrapper(config);
    EXPECT_EQ(wrapper->parameterTree()->allParameters().size(), 3u);
    EXPECT_FALSE(wrapper->parameterTree()->parameterWithAddress(0)) << "no parameter from an empty record";
    // A failed description must not leave a default behind either: an empty record would show up
    // here as a change of parameter 0.
    for (const auto& change : takeProcessorChanges(*wrapper)) EXPECT_NE(change.id, 0u);
}

TEST_F(Parameters, AnEditFromThePlugInReachesTheProcessorButIsNotEchoed) {
    auto wrapper = makeWrapper(testsupport::stereoEffectConfig());
    auto* controller = plugin->controller();
    takeProcessorChanges(*wrapper);
    // Lets work left over from the build run first, so that a call counted after this point can
    // come only from the edit below.
    runMainLoopFor(std::chrono::milliseconds(0));
    const auto callsBefore = controller->setNormalizedValueCalls().size();

    std::vector<std::pair<platform::AUParameterAddress, float>> hostSaw;
    // Stands for the host. It must hear of the plug-in's edit even though the controller must not
    // hear of it again.
    const auto token = wrapper->parameterTree()->tokenByAddingParameterObserver(
        [&](platform::AUParameterAddress address, platform::AUValue value) { hostSaw.emplace_back(address, value); });

    IComponentHandler* handler = controller->componentHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->beginEdit(101), resultOk);
    EXPECT_EQ(handler->performEdit(101, 0.25), resultOk);
    EXPECT_EQ(handler->endEdit(101), resultOk);
    // The call still reports success. That it had no effect shows in the exact lists below, which
    // contain 101 and no 777.
    EXPECT_EQ(handler->performEdit(777, 0.5), resultOk) << "unknown parameters do nothing";
    // An echo would arrive through the main queue, so the loop has to run before the unchanged
    // call count means anything.
    runMainLoopFor(std::chrono::milliseconds(30));

    EXPECT_EQ(wrapper->parameterTree()->parameterWithAddress(101)->value(), 0.25f);
    EXPECT_EQ(takeProcessorChanges(*wrapper), (std::vector<Change>{{101, 0.25}}));
    EXPECT_EQ(controller->setNormalizedValueCalls().size(), callsBefore) << "the edit came back to the controller";
    EXPECT_EQ(hostSaw, (std::vector<std::pair<platform::AUParameterAddress, float>>{{101, 0.25f}}));
    // The observer writes into hostSaw, which is destroyed before the wrapper and its tree, so it
    // is removed while the vector still exists.
    wrapper->parameterTree()->removeParameterObserver(token);
}

TEST_F(Parameters, AHostChangeReachesTheProcessorAtOnceAndTheControllerOnTheMainQueue) {
    auto wrapper = makeWrapper(testsupport::stereoEffectConfig());
    auto* controller = plugin->controller();
    takeProcessorChanges(*wrapper);

    wrapper->parameterTree()->parameterWithAddress(100)->setValue(0.75f);
    // Checked before the main loop has run: the change is queued for the processor inside setValue
    // itself.
    EXPECT_EQ(takeProcessorChanges(*wrapper), (std::vector<Change>{{100, 0.75}}));
    EXPECT_EQ(controllerCallsFor(*controller, 100), (std::vector<ParameterValueCall>{{100, 0.5}}))
        << "only the default so far: the controller hears of it from the main queue";
    // Two calls are the default and the host's change. The controller is called from the main
    // queue, so the loop must run for the second to arrive.
    EXPECT_TRUE(runMainLoopUntil([&] { return controllerCallsFor(*controller, 100).size() == 2; }));
    EXPECT_EQ(controllerCallsFor(*controller, 100).back(), (ParameterValueCall{100, 0.75}));
}

TEST_F(Parameters, APlugInsRequestToReadItsValuesAgainDoesNotUndoAHostChangeOnItsWayToTheController) {
    // The controller still holds the old value while the host's change waits on the main queue:
    // read then, it would overwrite the host's value in the tree and the processor.
    auto wrapper = makeWrapper(testsupport::stereoEffectConfig());
    auto* controller = plugin->controller();
    runMainLoopFor(std::chrono::milliseconds(0));
    takeProcessorChanges(*wrapper);
    const auto parameter = wrapper->parameterTree()->parameterWithAddress(100);
    // These two calls come back to back without running the loop, so the restart request finds the
    // host's change still on its way: the tree holds 0.75 and the controller 0.5.
    parameter->setValue(0.75f);
    EXPECT_EQ(controller->componentHandler()->restartComponent(restartParameterValues), resultOk);
    EXPECT_TRUE(runMainLoopUntil([&] { return controllerCallsFor(*controller, 100).size() >= 2; }));
    // Waits beyond the controller's call, so that a late re-read which put 0.5 back would be seen
    // by the checks below.
    runMainLoopFor(std::chrono::milliseconds(30));
    EXPECT_EQ(parameter->value(), 0.75f);
    // The test fixes the last change and not how many there are, because the re-read may send the
    // value again. What counts is that the processor ends on 0.75.
    std::vector<Change> changesOf100;
    for (const Change& change : takeProcessorChanges(*wrapper))
        if (change.id == 100) changesOf100.push_back(change);
    ASSERT_FALSE(changesOf100.empty());
    EXPECT_EQ(changesOf100.back(), (Change{100, 0.75}));
    EXPECT_EQ(controllerCallsFor(*controller, 100).back(), (ParameterValueCall{100, 0.75}));
}

TEST_F(Parameters, AHostValueIsANumberWithinTheRangeAndOnlyForWritableParameters) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    constexpr ParameterId meter = 103; // read-only, at 0.25
    struct Row {
        const char* name;
        ParameterId id;
        float value;
        bool byObserver; // on behalf of a host's observer, rather than with no originator
        float taken;     // what tree, processor and controller end with
        bool passedOn;   // whether processor and controller hear of it
    };
    // A value that is no number is dropped and the default 0.5 stays, while infinities are clamped
    // like other values out of range: infinity ends as 1.0 and minus infinity as 0.0. For the
    // meter the host's value is ignored whatever it is, leaving 0.25. The rows use both ways of
    // setting a value, so the rule cannot depend on the originator.
    const Row rows[] = {
        {"within the range", 100, 0.75f, false, 0.75f, true},
        {"no number", 100, nan, false, 0.5f, false},
        {"no number, by an observer", 100, nan, true, 0.5f, false},
        {"above the range", 100, 1.5f, false, 1.0f, true},
        {"below the range, by an observer", 100, -0.25f, true, 0.0f, true},
        {"infinity", 100, infinity, false, 1.0f, true},
        {"minus infinity, by an observer", 100, -infinity, true, 0.0f, true},
        {"a read-only parameter", meter, 0.75f, false, 0.25f, false},
        {"a read-only parameter, by an observer", meter, 0.75f, true, 0.25f, false},
        {"a read-only parameter, no number", meter, nan, false, 0.25f, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new plug-in and wrapper for each row, so that no row starts from a value or a call
        // count left by the one before. The controller pointer is fetched again for the same
        // reason.
        auto config = testsupport::stereoEffectConfig();
        config.controller.parameters.push_back(
            makeParameter(meter, "Meter", rootUnitId, ParameterInfo::flagReadOnly, 0, 0.25));
        auto wrapper = makeWrapper(config);
        auto* controller = plugin->controller();
        takeProcessorChanges(*wrapper);
        const auto host = wrapper->parameterTree()->tokenByAddingParameterObserver([](platform::AUParameterAddress, platform::AUValue) {});
        const auto parameter = wrapper->parameterTree()->parameterWithAddress(row.id);
        const auto controllerCalls = controllerCallsFor(*controller, row.id).size();

        if (row.byObserver) parameter->setValue(row.value, host, 0, platform::AUParameterAutomationEventTypeValue);
        else parameter->setValue(row.value);
        // Gives the controller time to hear of an accepted value, and equally exposes a rejected
        // one that was passed on by mistake.
        runMainLoopFor(std::chrono::milliseconds(20));

        EXPECT_EQ(parameter->value(), row.taken);
        // The accepted values 0.75, 1.0 and 0.0 are exact in float, so widening them to the
        // processor's double allows a comparison by equality.
        const std::vector<Change> passed{{row.id, static_cast<ParamValue>(row.taken)}};
        EXPECT_EQ(takeProcessorChanges(*wrapper), row.passedOn ? passed : std::vector<Change>());
        EXPECT_EQ(controllerCallsFor(*controller, row.id).size(), controllerCalls + (row.passedOn ? 1 : 0));
        // Reads the controller's own value, so tree, processor and controller are shown to agree.
        // In the rejected rows this is the default it already had.
        EXPECT_EQ(controller->normalizedValue(row.id), static_cast<ParamValue>(row.taken));
        wrapper->parameterTree()->removeParameterObserver(host);
    }
}

TEST_F(Parameters, AReadOnlyParameterTakesThePlugInsValues) {
    constexpr ParameterId meter = 103;
    auto config = testsupport::stereoEffectConfig();
    config.controller.parameters.push_back(makeParameter(meter, "Meter", rootUnitId, ParameterInfo::flagReadOnly, 0, 0.25));
    auto wrapper = makeWrapper(config);
    auto* controller = plugin->controller();
    const auto parameter = wrapper->parameterTree()->parameterWithAddress(meter);

    // From the processor, through the timer.
    AUv3WrapperTestSeam::engine(*wrapper).processorToHost.addChange(meter, 0.125, 0);
    // Read-only binds the host, not the plug-in. Each of the three routes in this test uses a
    // different value, so that no check can pass on what an earlier route left behind.
    EXPECT_TRUE(runMainLoopUntil([&] { return parameter->value() == 0.125f; }));
    // From the edit controller: a synchronisation, and an edit.
    controller->setValue(meter, 0.5);
    // Setting the mock's value does not tell the wrapper; the restart request makes it read the
    // controller. On the main thread this happens within the call, so the tree can be checked
    // without running the loop.
    controller->componentHandler()->restartComponent(restartParameterValues);
    EXPECT_EQ(parameter->value(), 0.5f);
    controller->componentHandler()->performEdit(meter, 0.75);
    EXPECT_EQ(parameter->value(), 0.75f);
}

TEST_F(Parameters, AHostChangeOfTheFactoryProgramParameterReachesTheProcessorOnceAndNotTheController) {
    auto wrapper = makeWrapper(testsupport::stereoEffectConfig());
    // A precondition: the rest of the test is meaningless unless 500 is the parameter the wrapper
    // treats as the program selector.
    ASSERT_EQ(AUv3WrapperTestSeam::factoryProgramParameter(*wrapper), 500);
    auto* controller = plugin->controller();
    takeProcessorChanges(*wrapper);
    const auto callsBefore = controllerCallsFor(*controller, 500).size();

    wrapper->parameterTree()->parameterWithAddress(500)->setValue(0.5f);
    // The processor gets the change at once, but a call to the controller would come through the
    // main queue. The wait is what makes the unchanged count below a real check.
    runMainLoopFor(std::chrono::milliseconds(30));
    EXPECT_EQ(takeProcessorChanges(*wrapper), (std::vector<Change>{{500, 0.5}}));
    EXPECT_EQ(controllerCallsFor(*controller, 500).size(), callsBefore);
}

TEST_F(Parameters, ParameterAllOnesIsNotMistakenForTheMissingProgramParameter) {
    auto config = testsupport::stereoEffectConfig();
    config.controller.parameters = {makeParameter(0xFFFFFFFFu, "Last")};
    auto wrapper = makeWrapper(config);
    // -1 means that there is no program parameter. Cut to 32 bits it equals the id 0xFFFFFFFF, so
    // a comparison at that width would take this ordinary parameter for the program selector and
    // withhold its value from the controller.
    ASSERT_EQ(AUv3WrapperTestSeam::factoryProgramParameter(*wrapper), -1);
    AUv3WrapperTestSeam::parameters(*wrapper).setControllerParameter(-1, 0.5);
    EXPECT_EQ(controllerCallsFor(*plugin->controller(), 0xFFFFFFFFu).back(), (ParameterValueCall{0xFFFFFFFFu, 0.5}));
}

TEST_F(Parameters, TheTimerPassesTheProcessorsChangesToControllerTreeAndHost) {
    auto wrapper = makeWrapper(testsupport::stereoEffectConfig());
    auto* controller = plugin->controller();
    takeProcessorChanges(*wrapper);
    std::vector<platform::AUParameterAddress> hostSaw;
    const auto token = wrapper->parameterTree()->tokenByAddingParameterObserver(
        [&](platform::AUParameterAddress address, platform::AUValue) { hostSaw.push_back(address); });

    // As the render path leaves them after a process call.
    AUv3WrapperTestSeam::engine(*wrapper).processorToHost.addChange(101, 0.125, 0);
    AUv3WrapperTestSeam::engine(*wrapper).processorToHost.addChange(100, 0.625, 12);
    // Waits for parameter 100 because it was queued last. As changes are passed on in order, 101
    // has arrived too by the time the loop ends.
    EXPECT_TRUE(runMainLoopUntil([&] { return wrapper->parameterTree()->parameterWithAddress(100)->value() == 0.625f; }));

    EXPECT_EQ(wrapper->parameterTree()->parameterWithAddress(101)->value(), 0.125f);
    // Entry 0 is the default from the build, so entry 1 is what the timer delivered.
    EXPECT_EQ(controllerCallsFor(*controller, 101).at(1), (ParameterValueCall{101, 0.125}));
    EXPECT_EQ(controllerCallsFor(*controller, 100).at(1), (ParameterValueCall{100, 0.625}));
    // The host hears of the changes in the order the processor made them, not in the order of
    // their ids.
    EXPECT_EQ(hostSaw, (std::vector<platform::AUParameterAddress>{101, 100}));
    wrapper->parameterTree()->removeParameterObserver(token);
}

// A plug-in is processed only while active, bypassed or not: host changes made while render
// resources are not allocated wait for its first block after the next allocation.
TEST_F(Parameters, ABypassedPlugInIsNotProcessedWhileInactiveAndHearsHostChangesInItsFirstBlock) {
    auto wrapper = makeWrapper(testsupport::stereoEffectConfig());
    auto* controller = plugin->controller();
    auto* component = plugin->component();
    // Switches bypass on from the plug-in's side: the controller's value changes first, then the
    // restart request makes the wrapper read it. Parameter 102 is the bypass parameter in this
    // configuration.
    controller->setValue(102, 1.0);
    EXPECT_EQ(controller->componentHandler()->restartComponent(restartParameterValues), resultOk);
    EXPECT_TRUE(AUv3WrapperTestSeam::parameters(*wrapper).bypassed());

    wrapper->parameterTree()->parameterWithAddress(100)->setValue(0.25f);
    runMainLoopFor(std::chrono::milliseconds(50));
    // Neither the host's change nor 50 ms of main loop may cause a process call while render
    // resources are not allocated.
    EXPECT_EQ(component->processCallCount(), 0);

    ASSERT_TRUE(wrapper->allocateRenderResourcesAndReturnError(nullptr));
    HostOutput output = HostOutput::nullBuffers(2);
    RenderCall call;
    ASSERT_EQ(renderThroughHost(*wrapper, output.prepare(call.frames), call), platform::noErr);
    ASSERT_EQ(component->processCallCount(), 1);
    // The waiting change arrives at offset 0. It is searched for rather than compared as a whole
    // list, because the first block may carry other waiting changes as well, such as the defaults.
    const auto points = component->lastProcessRecord().parameterPoints();
    EXPECT_NE(std::find(points.begin(), points.end(), testsupport::ParameterPoint{100, 0, 0.25}), points.end());
    EXPECT_EQ(component->lastProcessRecord().numSamples, 64);
    EXPECT_EQ(plugin->violations(), std::vector<std::string>());
}

TEST_F(Parameters, NewTitlesRebuildTheTreeWithANewObserver) {
    auto config = testsupport::stereoEffectConfig();
    auto wrapper = makeWrapper(config);
    auto* controller = plugin->controller();
    std::vector<platform::NSKeyValueChangeTiming> told;
    const auto kvo = wrapper->addObserver("parameterTree", [&](const std::string&, platform::NSKeyValueChangeTiming timing) {
        told.push_back(timing);
    });
    const auto oldTree = wrapper->parameterTree();
    const auto oldParameter = oldTree->parameterWithAddress(101);
    // Leaves the wrapper uninformed, so the old tree still shows the default 1.0. Finding 0.375 in
    // the new tree then proves that the rebuild read the controller and did not copy the old tree.
    controller->setValue(101, 0.375);
    testsupport::copyText("Frequency", plugin->config().controller.parameters[1].title, 128);
    takeProcessorChanges(*wrapper);
    runMainLoopFor(std::chrono::milliseconds(0));
    const auto callsBefore = controller->setNormalizedValueCalls().size();

    EXPECT_EQ(controller->componentHandler()->restartComponent(restartParameterTitles), resultOk);

    // Exactly one pair, with willChange first: a host that observes the property relies on being
    // told around the replacement, and a second pair would mean that the tree was built twice.
    EXPECT_EQ(told, (std::vector<platform::NSKeyValueChangeTiming>{platform::NSKeyValueChangeTiming::willChange,
                                                                     platform::NSKeyValueChangeTiming::didChange}));
    const auto tree = wrapper->parameterTree();
    ASSERT_TRUE(tree);
    EXPECT_NE(tree, oldTree);
    EXPECT_EQ(tree->parameterWithAddress(101)->displayName(), "Frequency");
    EXPECT_EQ(tree->parameterWithAddress(101)->value(), 0.375f) << "values come from the controller";
    // New titles leave identifiers and their order alone, so what a host stored by identifier
    // still matches.
    EXPECT_EQ(childIdentifiers(*tree), childIdentifiers(*oldTree));
    EXPECT_TRUE(takeProcessorChanges(*wrapper).empty()) << "a rebuild sends nothing to the plug-in";

    // The old tree's observer is gone; the new one is the originator of the plug-in's edits.
    oldParameter->setValue(0.5f);
    controller->componentHandler()->performEdit(101, 0.75);
    runMainLoopFor(std::chrono::milliseconds(30));
    // Covers two things at once: the set on the old tree's parameter is no longer forwarded, and
    // the edit made through the new tree is not echoed.
    EXPECT_EQ(controller->setNormalizedValueCalls().size(), callsBefore);
    EXPECT_EQ(tree->parameterWithAddress(101)->value(), 0.75f);
    // A host change on the new tree still reaches the controller.
    tree->parameterWithAddress(100)->setValue(0.125f);
    EXPECT_TRUE(runMainLoopUntil([&] { return controller->setNormalizedValueCalls().size() == callsBefore + 1; }));
    EXPECT_EQ(controller->setNormalizedValueCalls().back(), (ParameterValueCall{100, 0.125}));
    wrapper->removeObserver(kvo);
}

TEST_F(Parameters, RestartRequestsFromAnotherThreadRunOnTheMainQueue) {
    auto wrapper = makeWrapper(testsupport::stereoEffectConfig());
    auto* controller = plugin->controller();
    const auto oldTree = wrapper->parameterTree();
    controller->setValue(100, 0.0625);
    std::thread plugInThread([&] {
        controller->componentHandler()->restartComponent(restartParameterValues | restartParameterTitles);
    });
    // Joined before the main loop runs, so the request is certainly queued and cannot have been
    // served yet. That makes the next check independent of timing.
    plugInThread.join();
    EXPECT_EQ(wrapper->parameterTree(), oldTree) << "the plug-in's thread does not touch the tree";
    EXPECT_TRUE(runMainLoopUntil([&] { return wrapper->parameterTree() != oldTree; }));
    // Both requests were made in one call. The old tree also has the new value, so the values were
    // synchronised on it before the titles replaced it.
    EXPECT_EQ(oldTree->parameterWithAddress(100)->value(), 0.0625f);
    EXPECT_EQ(wrapper->parameterTree()->parameterWithAddress(100)->value(), 0.0625f);
}

TEST_F(Parameters, TextConversionGoesThroughThePlugIn) {
    auto config = testsupport::stereoEffectConfig();
    config.controller.valueTextUnit = "dB";
    auto wrapper = makeWrapper(config);
    auto* controller = plugin->controller();
    const auto gain = wrapper->parameterTree()->parameterWithAddress(100);

    const float value = 0.25f;
    EXPECT_EQ(gain->stringFromValue(&value), "0.25 dB");
    EXPECT_EQ(gain->stringFromValue(nullptr), "0.50 dB") << "the current value";
    EXPECT_EQ(gain->valueFromString("0.75"), 0.75f);

    const std::string longText(300, '7');
    gain->valueFromString(longText);
    // A text handed to the plug-in is cut to 127 characters, which leaves room for the terminator
    // in a buffer of 128.
    EXPECT_EQ(controller->stringToValueTexts().back(), std::u16string(127, u'7'));

    plugin->config().controller.valueToStringResult = resultFalse;
    plugin->config().controller.stringToValueResult = resultFalse;
    EXPECT_EQ(gain->stringFromValue(&value), "");
    // The value kept is 0.5, the default: the conversions above returned numbers but did not set
    // the parameter.
    EXPECT_EQ(gain->valueFromString("0.9"), 0.5f) << "a text the plug-in cannot read keeps the value";
    EXPECT_EQ(gain->valueFromString("\xff\xfe not UTF-8"), 0.5f);
}

TEST_F(Parameters, MalformedPlugInTextsStillMakeParameters) {
    auto config = testsupport::stereoEffectConfig();
    config.controller.parameters.resize(1);
    // A reference into the configuration, so the damage below is done before makeWrapper passes it
    // to the plug-in.
    auto& info = config.controller.parameters[0];
    info.title[0] = u'G';
    info.title[1] = 0xD800; // a lone surrogate
    info.title[2] = 0;
    std::fill(std::begin(info.unitLabel), std::end(info.unitLabel), u'x'); // no terminator
    auto wrapper = makeWrapper(config);
    const auto parameter = wrapper->parameterTree()->parameterWithAddress(100);
    ASSERT_TRUE(parameter);
    // The lone surrogate has no valid UTF-8 form and becomes U+FFFD, whose three bytes are EF BF
    // BD; the letter before it is kept.
    EXPECT_EQ(parameter->displayName(), "G\xEF\xBF\xBD");
    // With no terminator the array's size has to end the text. Reading on to the next zero would
    // run past the label.
    EXPECT_EQ(parameter->unitName(), std::string(128, 'x'));
}

TEST_F(Parameters, OverviewListsTheFirstParameters) {
    auto config = testsupport::stereoEffectConfig();
    config.controller.parameters.push_back(makeParameter(600, "Extra"));
    auto wrapper = makeWrapper(config);
    const auto addressesOf = [&](platform::NSInteger count) {
        const auto overview = wrapper->parametersForOverviewWithCount(count);
        std::vector<int64> addresses;
        for (const auto& value : *overview) addresses.push_back(value.integerValue());
        return addresses;
    };
    // The list is the first parameters in the controller's order, cut to the count. With five
    // parameters, 9 gives the same as 5, and zero or a negative count gives an empty list, not a
    // null one.
    EXPECT_EQ(addressesOf(2), (std::vector<int64>{100, 101}));
    EXPECT_EQ(addressesOf(5), (std::vector<int64>{100, 101, 102, 500, 600}));
    EXPECT_EQ(addressesOf(9), (std::vector<int64>{100, 101, 102, 500, 600}));
    EXPECT_EQ(addressesOf(0), (std::vector<int64>{}));
    EXPECT_EQ(addressesOf(-1), (std::vector<int64>{}));
}

TEST_F(Parameters, ATreeThatOutlivesTheAudioUnitDoesNothing) {
    auto wrapper = makeWrapper(testsupport::stereoEffectConfig());
    const auto tree = wrapper->parameterTree();
    const auto gain = tree->parameterWithAddress(100);
    wrapper.reset();
    // The tree and the parameter still held here must not keep the plug-in's objects alive.
    EXPECT_EQ(plugin->liveObjects(), 0);

    gain->setValue(0.25f);
    EXPECT_EQ(platform::NSRunLoop::mainRunLoop().processPending(), 0u) << "nothing posted for the controller";
    const float value = 0.25f;
    EXPECT_EQ(gain->stringFromValue(&value), "");
    // With the audio unit gone there is nothing to ask for the current value either, so the answer
    // is 0.0 and not the 0.25 just set. This differs from a text that a living plug-in cannot
    // read.
    EXPECT_EQ(gain->valueFromString("0.75"), 0.0f);
}

TEST_F(Parameters, WithoutAControllerTheTreeIsEmptyAndEverythingIsQuiet) {
    auto config = testsupport::stereoEffectConfig();
    config.controller.startUpResult = resultFalse;
    auto wrapper = makeWrapper(config);
    // Hosts get an empty tree rather than a null one, so they can walk it without a special case.
    ASSERT_TRUE(wrapper->parameterTree());
    EXPECT_TRUE(wrapper->parameterTree()->children().empty());
    // The calls below need a controller for their real work. Without one they must return quietly,
    // text as an empty string and a value as 0.0, and the edit must leave nothing queued for the
    // processor.
    AUv3WrapperTestSeam::parameters(*wrapper).syncParameterValues();
    AUv3WrapperTestSeam::parameters(*wrapper).performEdit(100, 0.5);
    EXPECT_EQ(AUv3WrapperTestSeam::parameters(*wrapper).getParameterStringFromValue(100, 0.5f), "");
    EXPECT_EQ(AUv3WrapperTestSeam::parameters(*wrapper).getParameterValueFromString(100, "0.5"), 0.0f);
    EXPECT_TRUE(wrapper->parametersForOverviewWithCount(4)->objects().empty());
    EXPECT_TRUE(takeProcessorChanges(*wrapper).empty());
}

} // namespace
} // namespace wrappertest
