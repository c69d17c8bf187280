// The hostile battery: real plug-in modules, each with one misbehaviour, loaded through the wrapper
// and used as a host uses an audio unit. Whatever the plug-in does, the host sees a clean error or
// a working unit: no crash, no hang, no leak (each case runs in a process of its own; see
// childprocess.h). Cases that differ only in what they expect are rows of one table; cases with
// more to check have tests of their own below it.
//
// Adding a misbehaviour: a source in module/ defining hostile::thisModule(), its name in
// CMakeLists.txt, and a row here (or a test of its own).
#include "childprocess.h"
#include "hostilehost.h"

#include "platform/auparametertree.h"
#include "platform/nsdata.h"
#include "platform/nsrunloop.h"
#include "rtcheck/allocationhook.h"
#include "view/auv3wrapperviewcontroller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>

namespace hostiletest {
namespace {

using Orvanne::Mox::AUv3Wrapper;

// What the host gets when it renders.
enum class Render {
    refused,  // allocation fails with -10868 (no buses to play through): a clean error
    sounds,   // every block noErr, the output the plug-in wrote
    quiet,    // every block noErr, silence (a unit without buses)
    silenced, // every block fails with kAudioUnitErr_InstanceInvalidated, the output zeroed
    unstarted, // allocation fails with kAudioUnitErr_FailedInitialization: the plug-in cannot start
};

struct Case {
    const char* module;
    bool processor = true;  // the processing component loaded
    bool controller = true; // the edit controller loaded
    Render render = Render::sounds;
    const char* logged = nullptr; // one log line holds this
    bool processorStateSaved = true;
    bool controllerStateSaved = true;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.module; }

// Everything a host commonly does with an audio unit, from creation to its release.
void useLikeAHost(const Case& expected) {
    LogLines log;
    HostileHost host(expected.module);
    const std::shared_ptr<AUv3Wrapper>& unit = host.unit();
    ASSERT_NE(unit, nullptr) << "no audio unit at all";
    EXPECT_EQ(unit->hasProcessor(), expected.processor);
    EXPECT_EQ(unit->editcontroller() != nullptr, expected.controller);

    // What a host shows.
    for (const auto& buses : {unit->inputBusses(), unit->outputBusses()})
        for (std::size_t i = 0; buses && i < buses->count(); ++i) buses->objectAtIndexedSubscript(i)->name();
    const auto tree = unit->parameterTree();
    if (tree)
        for (const auto& parameter : tree->allParameters()) parameter->stringFromValue(nullptr);
    unit->factoryPresets();
    unit->currentPreset();
    EXPECT_TRUE(std::isfinite(unit->latency()));
    EXPECT_TRUE(std::isfinite(unit->tailTime()));
    unit->supportsMPE();
    unit->parametersForOverviewWithCount(8);

    // Its state, saved and given back.
    const auto state = unit->fullState();
    ASSERT_NE(state, nullptr);
    const auto processorState = state->objectForKey("Processor State").data();
    const auto controllerState = state->objectForKey("Controller State").data();
    ASSERT_NE(processorState, nullptr);
    ASSERT_NE(controllerState, nullptr);
    EXPECT_EQ(processorState->length() > 0, expected.processor && expected.processorStateSaved);
    EXPECT_EQ(controllerState->length() > 0, expected.controller && expected.controllerStateSaved);
    unit->setFullState(state);

    // Playing through it.
    const Rendered rendered = host.render(8);
    switch (expected.render) {
    case Render::refused:
        EXPECT_FALSE(rendered.allocated);
        EXPECT_EQ(rendered.allocationError, platform::kAudioUnitErr_FormatNotSupported);
        break;
    case Render::sounds:
        ASSERT_TRUE(rendered.allocated) << "allocation failed with " << rendered.allocationError;
        EXPECT_EQ(rendered.statuses, std::vector<platform::OSStatus>(8, platform::noErr));
        EXPECT_GT(*std::max_element(rendered.lastOutput.begin(), rendered.lastOutput.end()), 0.1f);
        break;
    case Render::quiet:
        ASSERT_TRUE(rendered.allocated) << "allocation failed with " << rendered.allocationError;
        EXPECT_EQ(rendered.statuses, std::vector<platform::OSStatus>(8, platform::noErr));
        EXPECT_EQ(rendered.lastOutput, std::vector<float>(HostileHost::framesPerBlock, 0.0f));
        break;
    case Render::unstarted:
        EXPECT_FALSE(rendered.allocated);
        EXPECT_EQ(rendered.allocationError, platform::kAudioUnitErr_FailedInitialization);
        break;
    case Render::silenced:
        ASSERT_TRUE(rendered.allocated) << "allocation failed with " << rendered.allocationError;
        EXPECT_EQ(rendered.statuses, std::vector<platform::OSStatus>(8, platform::kAudioUnitErr_InstanceInvalidated));
        EXPECT_EQ(rendered.lastOutput, std::vector<float>(HostileHost::framesPerBlock, 0.0f));
        break;
    }
    HostileHost::idle();
    host.destroyUnit();

    if (expected.logged) {
        EXPECT_FALSE(log.containing(expected.logged).empty()) << "no log line holds \"" << expected.logged << "\"";
    }
}

class HostileModule : public testing::TestWithParam<Case> {};

TEST_P(HostileModule, GivesTheHostACleanErrorOrAWorkingUnit) {
    if (!inChild()) return expectPassesInChild();
    useLikeAHost(GetParam());
}

constexpr Case noPlugin(const char* module, const char* logged) {
    return {.module = module, .processor = false, .controller = false, .render = Render::refused, .logged = logged};
}

INSTANTIATE_TEST_SUITE_P(
    Battery, HostileModule,
    testing::Values(
        // Exceptions at every boundary: each is that call's failure.
        noPlugin("throw_bundle_entry", "bundleEntry threw std::runtime_error: hostile plug-in: bundleEntry fails"),
        noPlugin("throw_get_plugin_factory", "GetPluginFactory threw int"),
        noPlugin("throw_class_count", "IPluginFactory::classCount threw"),
        noPlugin("throw_describe_class", "IPluginFactory2::describeClassExtended threw"),
        noPlugin("throw_create_object", "IPluginFactory::createObject threw"),
        Case{.module = "throw_startup", .controller = false, .render = Render::refused,
             .logged = "IPluginBase::startUp threw"},
        Case{.module = "throw_controller_startup", .controller = false, .render = Render::refused,
             .logged = "IEditController::startUp threw"},
        Case{.module = "throw_process_block", .render = Render::silenced,
             .logged = "IAudioProcessor::processBlock threw"},
        Case{.module = "throw_save_state", .logged = "IComponent::saveState threw", .processorStateSaved = false},
        Case{.module = "throw_load_state", .logged = "IComponent::loadState threw"},
        Case{.module = "throw_load_component_state", .logged = "IEditController::loadComponentState threw"},
        Case{.module = "throw_controller_save_state", .logged = "IEditController::saveState threw",
             .controllerStateSaved = false},
        Case{.module = "throw_controller_load_state", .logged = "IEditController::loadState threw"},
        Case{.module = "throw_activate", .render = Render::unstarted, .logged = "IComponent::activate(true) threw"},
        Case{.module = "throw_enable_processing", .render = Render::unstarted,
             .logged = "IAudioProcessor::enableProcessing(true) threw"},
        Case{.module = "throw_count_buses", .render = Render::quiet, .logged = "IComponent::countBuses threw"},
        Case{.module = "throw_describe_parameter", .logged = "IEditController::describeParameter threw"},
        Case{.module = "throw_midi_mapping", .logged = "IMidiMapping::getControllerAssignment threw"},
        // Absurd counts.
        noPlugin("classes_1e9", "1000000000 classes"),
        Case{.module = "buses_1e9", .render = Render::refused},
        Case{.module = "parameters_1e9"},
        Case{.module = "negative_counts", .render = Render::quiet},
        Case{.module = "huge_latency"},
        // Null answers.
        noPlugin("null_factory", nullptr),
        noPlugin("create_answers_null", nullptr),
        Case{.module = "null_interfaces"},
        // Texts without terminators, the process data rewritten, edits from many threads.
        Case{.module = "unterminated_texts"},
        Case{.module = "rewrites_process_data"},
        Case{.module = "more_channels_than_buffers"},
        Case{.module = "edits_from_threads"},
        // Restart requests without pause, from a thread of the plug-in's and from the render thread.
        Case{.module = "restarts_from_thread"},
        Case{.module = "restarts_from_render"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.module); });

// ---- Cases with more to check ---------------------------------------------------------------

// The render thread does not log: the failure is counted there and the main thread says so.
TEST(HostileRender, AProcessBlockThatThrowsIsSilencedAndReportedFromTheMainThread) {
    if (!inChild()) return expectPassesInChild();
    LogLines log;
    HostileHost host("throw_process_block");
    long error = 0;
    ASSERT_TRUE(host.allocate(error)) << error;
    std::vector<float> output;
    for (int block = 0; block < 5; ++block)
        EXPECT_EQ(host.renderBlock(&output), platform::kAudioUnitErr_InstanceInvalidated);
    // The plug-in wrote its output before it threw: the host gets silence all the same.
    EXPECT_EQ(output, std::vector<float>(HostileHost::framesPerBlock, 0.0f));
    EXPECT_EQ(log.containing("processBlock"), std::vector<std::string>());

    HostileHost::idle(0.2);
    const std::vector<std::string> reported = log.containing("processBlock");
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("threw in 5 render calls"), std::string::npos) << reported[0];
}

TEST(HostileCounts, AFactoryOfABillionClassesIsLookedAtOnlySoFarAndSaysSoOnce) {
    if (!inChild()) return expectPassesInChild();
    LogLines log;
    HostileHost host("classes_1e9");
    EXPECT_FALSE(host.unit()->hasProcessor());
    EXPECT_EQ(log.containing("classes").size(), 1u);
}

TEST(HostileCounts, HugeLatencyAndTailAreReportedAsTheyAre) {
    if (!inChild()) return expectPassesInChild();
    HostileHost host("huge_latency");
    const double rate = host.unit()->outputBusses()->objectAtIndexedSubscript(0)->format()->sampleRate();
    long error = 0;
    ASSERT_TRUE(host.allocate(error)) << error;
    EXPECT_DOUBLE_EQ(host.unit()->latency(), 2147483647.0 / rate);
    EXPECT_DOUBLE_EQ(host.unit()->tailTime(), 4294967295.0 / rate);
    EXPECT_EQ(host.renderBlock(), platform::noErr);
}

TEST(HostileTexts, NamesWithoutTerminatorsEndAtTheirFields) {
    if (!inChild()) return expectPassesInChild();
    HostileHost host("unterminated_texts");
    const auto& unit = host.unit();
    ASSERT_EQ(unit->outputBusses()->count(), 1u);
    EXPECT_EQ(unit->outputBusses()->objectAtIndexedSubscript(0)->name(), std::string(127, 'B'));
    const auto parameters = unit->parameterTree()->allParameters();
    ASSERT_EQ(parameters.size(), 3u);
    for (const auto& parameter : parameters) {
        EXPECT_LE(parameter->displayName().size(), 128u);
        EXPECT_LE(parameter->stringFromValue(nullptr).size(), 128u);
    }
    const auto presets = unit->factoryPresets();
    ASSERT_NE(presets, nullptr);
    ASSERT_EQ(presets->size(), 2u);
    EXPECT_LE((*presets)[0]->name().value_or("").size(), 128u);
}

TEST(HostileProcessData, APlugInThatRewritesItsProcessDataIsRenderedAgainAndAgain) {
    if (!inChild()) return expectPassesInChild();
    HostileHost host("rewrites_process_data");
    for (int allocation = 0; allocation < 2; ++allocation) {
        long error = 0;
        ASSERT_TRUE(host.allocate(error)) << error;
        std::vector<float> output;
        for (int block = 0; block < 4; ++block) EXPECT_EQ(host.renderBlock(&output), platform::noErr);
        // Input × gain (1.0 once control change 7 reached it through the mapping).
        EXPECT_EQ(output, std::vector<float>(HostileHost::framesPerBlock, HostileHost::inputLevel));
        host.unit()->deallocateRenderResources();
    }
}

TEST(HostileThreads, EditsOfUnknownParametersFromEightThreadsChangeNothing) {
    if (!inChild()) return expectPassesInChild();
    HostileHost host("edits_from_threads");
    const auto tree = host.unit()->parameterTree();
    ASSERT_NE(tree, nullptr);
    std::vector<float> before;
    for (const auto& parameter : tree->allParameters()) before.push_back(parameter->value());
    // While the plug-in's threads edit, the host renders without events and idles.
    for (int round = 0; round < 20; ++round) {
        HostileHost::idle(0.005);
        host.unit()->parameterTree();
    }
    std::vector<float> after;
    for (const auto& parameter : tree->allParameters()) after.push_back(parameter->value());
    EXPECT_EQ(after, before);
    EXPECT_EQ(tree->allParameters().size(), 3u);
}

// Requests that keep coming are one pending job per kind, however many there are: before, every
// request was a job of its own, and the queue grew by megabytes a second.
constexpr std::size_t boundedMainQueue = 64;

TEST(HostileThreads, RestartRequestsInALoopCoalesceAndTheUnitEndsOnTheHostsThread) {
    if (!inChild()) return expectPassesInChild();
    HostileHost host("restarts_from_thread");
    const platform::NSRunLoop& mainLoop = platform::NSRunLoop::mainRunLoop();
    std::size_t mostPending = 0;
    for (int round = 0; round < 20; ++round) {
        HostileHost::idle(0.01);
        mostPending = std::max(mostPending, mainLoop.pendingBlockCount());
    }
    EXPECT_LE(mostPending, boundedMainQueue);
    EXPECT_EQ(host.unit()->parameterTree()->allParameters().size(), 3u);
    // The plug-in joins its thread when it is shut down: the thread must not be the one that ends
    // the audio unit (it would wait for itself), so the host's drop ends it here.
    host.destroyUnit();
}

TEST(HostileRender, RestartRequestsFromProcessBlockCostTheRenderThreadNothingAndAreCarriedOutLater) {
    if (!inChild()) return expectPassesInChild();
    HostileHost host("restarts_from_render");
    long error = 0;
    ASSERT_TRUE(host.allocate(error)) << error;
    HostileHost::idle(0.05);
    const platform::NSRunLoop& mainLoop = platform::NSRunLoop::mainRunLoop();
    const std::size_t pendingBefore = mainLoop.pendingBlockCount();
    std::size_t valuesSeen = 0;
    const auto tree = host.unit()->parameterTree();
    const auto token =
        tree->tokenByAddingParameterObserver([&](platform::AUParameterAddress, platform::AUValue) { ++valuesSeen; });
    {
        Orvanne::AllocationHook hook;
        for (int block = 0; block < 20; ++block) EXPECT_EQ(host.renderBlock(), platform::noErr);
        EXPECT_EQ(hook.allocations(), 0u);
        EXPECT_EQ(hook.locks(), 0u);
    }
    EXPECT_EQ(mainLoop.pendingBlockCount(), pendingBefore) << "the render thread posted work";
    EXPECT_EQ(valuesSeen, 0u);
    // The audio unit's timer collects what the render thread left: the values are read again.
    HostileHost::idle(0.2);
    EXPECT_GT(valuesSeen, 0u);
    EXPECT_LE(mainLoop.pendingBlockCount(), boundedMainQueue);
    tree->removeParameterObserver(token);
    host.unit()->deallocateRenderResources();
    host.destroyUnit();
}

// The editor's calls are boundaries too: a view that throws from everything but attaching, and a
// controller whose createEditorView throws, leave a controller without editor and no crash.
class HostileEditor : public testing::TestWithParam<const char*> {};

TEST_P(HostileEditor, LeavesTheViewControllerWithoutAnEditor) {
    if (!inChild()) return expectPassesInChild();
    LogLines log;
    HostileHost host(GetParam());
    auto controller = std::make_shared<Orvanne::Mox::AUv3WrapperViewController>();
    controller->setAudioUnit(host.unit());
    controller->view();
    controller->setFrame(platform::NSMakeRect(0, 0, 500, 400));
    HostileHost::idle();
    controller.reset();
    host.destroyUnit();
    EXPECT_FALSE(log.containing("plug-in misbehaving").empty());
}

INSTANTIATE_TEST_SUITE_P(Battery, HostileEditor, testing::Values("throw_editor", "throw_create_editor_view"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
} // namespace hostiletest
