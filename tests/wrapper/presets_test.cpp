// Factory presets from the plug-in's first program list, the per-channel program-change tables,
// and preset selection.
#include "wrapperfixture.h"

#include "platform/mainthread.h"
#include "platform/nslog.h"
#include "platform/nsrunloop.h"
#include "testsupport/mockcontroller.h"
#include "testsupport/mockpresets.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace Orvanne;
using namespace Orvanne::Mox;
using testsupport::makeParameter;
using testsupport::makeUnit;
using testsupport::ParameterValueCall;
using testsupport::PluginConfig;

namespace wrappertest {
namespace {

// Dereferences the list without a check, so a caller first has to know that it exists. A preset
// without a name comes back as "(nil)", which keeps a missing name apart from an empty one: the
// unreadable program in the table below is expected as "", so it does have a name.
std::vector<std::string> presetNames(const std::shared_ptr<const platform::AUAudioUnitPresetArray>& presets) {
    std::vector<std::string> names;
    for (const auto& preset : *presets) names.push_back(preset->name().value_or("(nil)"));
    return names;
}

std::vector<int64> presetNumbers(const std::shared_ptr<const platform::AUAudioUnitPresetArray>& presets) {
    std::vector<int64> numbers;
    for (const auto& preset : *presets) numbers.push_back(preset->number());
    return numbers;
}

// Passing std::nullopt as the name gives a preset with no name at all, the case that the host
// preset test needs.
std::shared_ptr<platform::AUAudioUnitPreset> makePreset(int64 number, std::optional<std::string> name) {
    auto preset = platform::AUAudioUnitPreset::preset();
    preset->setNumber(number);
    preset->setName(std::move(name));
    return preset;
}

// Collects the preset lines of the log, and whether each was written on the main thread, while it
// lives.
class LogCapture {
public:
    // The handler captures this, so the object must stay in place while it is installed.
    // Installing returns the handler that was there before, which is kept for the destructor to
    // put back.
    LogCapture() {
        previous = platform::setLogHandler([this](const std::string& message) {
            // Searching backwards from position 0 can match only at the very start, so this is a
            // prefix test and other log messages are dropped.
            if (message.rfind("currentPreset", 0) != 0) return;
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(message);
            // Written under the same lock as the line itself, so the flag at an index belongs to
            // the message at that index.
            onMainThread.push_back(platform::isMainThread());
        });
    }
    // Without this the log would go on calling a handler whose captured object is gone.
    ~LogCapture() { platform::setLogHandler(previous); }

    // Returns a copy made under the lock, so the caller can compare it while another thread may
    // still be logging.
    std::vector<std::string> presetLines() const {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
    std::vector<bool> mainThreadFlags() const {
        std::lock_guard<std::mutex> lock(mutex);
        return onMainThread;
    }

private:
    // Mutable because the const getters have to lock it too.
    mutable std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<bool> onMainThread;
    platform::LogHandler previous;
};

class Presets : public WrapperTest {};

TEST_F(Presets, TheFirstProgramListMakesTheFactoryPresets) {
    auto wrapper = makeWrapper(testsupport::stereoEffectConfig());
    const auto presets = wrapper->factoryPresets();
    // Stops the test here when there is no list, since the helpers below dereference it.
    ASSERT_TRUE(presets);
    EXPECT_EQ(presetNames(presets), (std::vector<std::string>{"Init", "Warm", "Bright"}));
    EXPECT_EQ(presetNumbers(presets), (std::vector<int64>{0, 1, 2}));
    EXPECT_EQ(AUv3WrapperTestSeam::presetCount(*wrapper), 3);
    EXPECT_EQ(AUv3WrapperTestSeam::factoryProgramParameter(*wrapper), 500);
    // Every channel is handled by unit 1, whose program-change parameter is 500 with 2 steps.
    for (size_t channel = 0; channel < 16; ++channel) {
        EXPECT_EQ(AUv3WrapperTestSeam::engine(*wrapper).mpeHandlerContext.programChangeParameters[channel], 500u);
        EXPECT_EQ(AUv3WrapperTestSeam::engine(*wrapper).mpeHandlerContext.programChangeParameterStepCount[channel], 2u);
    }
    EXPECT_EQ(wrapper->currentPreset(), presets->front()) << "before any selection: the first preset";
}

TEST_F(Presets, ProgramListsThatCannotBeResolved) {
    // Each row changes one thing in a working config. hasList tells a null list from an empty one,
    // and numPresets is checked apart from names because the two can differ: a list that no unit
    // owns still counts 3 presets while the array is empty, and the count of -5 is kept as it is.
    // The change is a plain function pointer, so the lambdas cannot capture.
    struct Row {
        const char* name;
        void (*change)(PluginConfig&);
        bool hasList;
        std::vector<std::string> names;
        int32 numPresets;
        int32 programParameter;
    };
    const Row rows[] = {
        {"no program-change parameter",
         [](PluginConfig& c) { c.controller.parameters.pop_back(); }, false, {}, 0, -1},
        {"a program whose name cannot be read",
         [](PluginConfig& c) { c.controller.programLists[0].failingPrograms = {1}; }, true, {"Init", "", "Bright"}, 3,
         500},
        {"a list that no unit owns", [](PluginConfig& c) { c.controller.units[1].programListId = -1; }, true, {}, 3, -1},
        {"an owner without a program-change parameter",
         [](PluginConfig& c) { c.controller.parameters.back().unitId = 2; }, true, {}, 3, -1},
        {"no program list", [](PluginConfig& c) { c.controller.programLists[0].describeResult = resultFalse; }, true, {},
         0, -1},
        {"an absurd negative program count", [](PluginConfig& c) { c.controller.programLists[0].programCount = -5; },
         true, {}, -5, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Built anew for each row, so that one row's change does not carry over into the next.
        auto config = testsupport::stereoEffectConfig();
        row.change(config);
        auto wrapper = makeWrapper(config);
        // Compares existence before names are read. A failure here leaves the whole test, so later
        // rows do not run.
        ASSERT_EQ(static_cast<bool>(wrapper->factoryPresets()), row.hasList);
        if (row.hasList) {
            EXPECT_EQ(presetNames(wrapper->factoryPresets()), row.names);
        }
        EXPECT_EQ(AUv3WrapperTestSeam::presetCount(*wrapper), row.numPresets);
        EXPECT_EQ(AUv3WrapperTestSeam::factoryProgramParameter(*wrapper), row.programParameter);
        // With no program-change parameter to find, the channel table has to hold the "none" id
        // rather than a leftover value.
        if (!row.hasList) {
            EXPECT_EQ(AUv3WrapperTestSeam::engine(*wrapper).mpeHandlerContext.programChangeParameters[0], noParameterId);
        }
    }
}

TEST_F(Presets, ChannelTablesFollowTheUnitOfEachChannel) {
    auto config = testsupport::stereoEffectConfig();
    auto& c = config.controller;
    c.units.push_back(makeUnit(3, 0, "Second", 101));
    c.units.push_back(makeUnit(4, 0, "No list"));
    // Unit 3 gets its own program-change parameter with 7 steps, so channel 0 must show 501 and 7
    // where the channels of unit 1 show 500. A table filled from one unit for all channels would
    // fail.
    c.parameters.push_back(makeParameter(501, "Program 2", 3, ParameterInfo::flagProgramChange, 7));
    // Channel 0 -> unit 3 (list 101), channel 1 -> unit 4 (no list), channel 2 -> unknown unit,
    // every other channel -> unit 1.
    c.channelUnits = {{mediaTypeEvent, directionInput, 0, 0, 3},
                      {mediaTypeEvent, directionInput, 0, 1, 4},
                      {mediaTypeEvent, directionInput, 0, 2, 99},
                      {mediaTypeEvent, directionInput, 0, -1, 1}};
    auto wrapper = makeWrapper(config);
    const auto& parameters = AUv3WrapperTestSeam::engine(*wrapper).mpeHandlerContext.programChangeParameters;
    const auto& steps = AUv3WrapperTestSeam::engine(*wrapper).mpeHandlerContext.programChangeParameterStepCount;
    EXPECT_EQ(parameters[0], 501u);
    EXPECT_EQ(steps[0], 7u);
    EXPECT_EQ(parameters[1], noParameterId);
    EXPECT_EQ(parameters[2], noParameterId);
    EXPECT_EQ(parameters[3], 500u);
    const auto asked = plugin->controller()->unitForChannelCalls();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), (testsupport::UnitForChannelCall{mediaTypeEvent, directionInput, 0, 0}));

    // Both variables are reused across the calls, which shows that a false result still writes
    // them: after channel 0 they hold 3 and 101, and channel 1 returns false yet leaves 4 and -1.
    int32 unitId = 0;
    int32 programListId = 0;
    EXPECT_TRUE(AUv3WrapperTestSeam::presets(*wrapper).getProgramListAndUnit(0, unitId, programListId));
    EXPECT_EQ(unitId, 3);
    EXPECT_EQ(programListId, 101);
    EXPECT_FALSE(AUv3WrapperTestSeam::presets(*wrapper).getProgramListAndUnit(1, unitId, programListId));
    EXPECT_EQ(unitId, 4);
    EXPECT_EQ(programListId, -1);
    EXPECT_FALSE(AUv3WrapperTestSeam::presets(*wrapper).getProgramListAndUnit(2, unitId, programListId));
    EXPECT_EQ(programListId, -1);
}

TEST_F(Presets, AFactoryPresetIsSentToProcessorAndController) {
    auto config = testsupport::stereoEffectConfig();
    // A fourth name makes the valid numbers 0 to 3. The value expected below for number 3 is 0.75,
    // which equals 3 divided by the four programs.
    config.controller.programLists[0].programNames.push_back("Dark");
    auto wrapper = makeWrapper(config);
    auto* controller = plugin->controller();
    // Taking the changes also removes them, so this empties what making the wrapper queued and the
    // next take shows the selection alone.
    takeProcessorChanges(*wrapper);
    LogCapture log;

    // The name differs from the list's on purpose. The lookup goes by number, so the log line must
    // say "Dark" and not this text.
    const auto chosen = makePreset(3, "whatever the host calls it");
    wrapper->setCurrentPreset(chosen);
    EXPECT_EQ(takeProcessorChanges(*wrapper), (std::vector<Change>{{500, 0.75}}));
    EXPECT_EQ(controller->setNormalizedValueCalls().back(), (ParameterValueCall{500, 0.75}));
    EXPECT_EQ(log.presetLines(), (std::vector<std::string>{"currentPreset Factory: 3, Dark"}));
    // Two objects stand for one selection: the wrapper keeps the very object the host passed,
    // while currentPreset() answers with the entry of the factory list. Comparing shared pointers
    // checks identity, not equal contents.
    EXPECT_EQ(AUv3WrapperTestSeam::selectedPreset(*wrapper), chosen);
    EXPECT_EQ(wrapper->currentPreset(), wrapper->factoryPresets()->at(3)) << "the list's own object";

    // A number that is not in the list changes nothing.
    const auto calls = controller->setNormalizedValueCalls().size();
    wrapper->setCurrentPreset(makePreset(9, "nine"));
    // A null selection is ignored just like an unknown number, so preset 3 stays current.
    wrapper->setCurrentPreset(nullptr);
    EXPECT_TRUE(takeProcessorChanges(*wrapper).empty());
    EXPECT_EQ(controller->setNormalizedValueCalls().size(), calls);
    EXPECT_EQ(wrapper->currentPreset(), wrapper->factoryPresets()->at(3));
}

TEST_F(Presets, AHostPresetIsOnlyRemembered) {
    auto wrapper = makeWrapper(testsupport::stereoEffectConfig());
    auto* controller = plugin->controller();
    takeProcessorChanges(*wrapper);
    // Counted before the selection, so the comparison at the end shows that the controller was not
    // told anything.
    const auto calls = controller->setNormalizedValueCalls().size();

    // A negative number marks a preset of the host's own. It has no program behind it, so nothing
    // goes to the processor or the controller, and the getter hands back the same object.
    const auto mine = makePreset(-1, "Mine");
    wrapper->setCurrentPreset(mine);
    EXPECT_EQ(wrapper->currentPreset(), mine);
    wrapper->setCurrentPreset(makePreset(-2, std::nullopt)); // no name: ignored
    EXPECT_EQ(wrapper->currentPreset(), mine);
    EXPECT_TRUE(takeProcessorChanges(*wrapper).empty());
    EXPECT_EQ(controller->setNormalizedValueCalls().size(), calls);
}

TEST_F(Presets, ASelectionFromAnotherThreadRunsOnTheMainThread) {
    auto wrapper = makeWrapper(testsupport::stereoEffectConfig());
    takeProcessorChanges(*wrapper);
    LogCapture log;
    std::atomic<bool> done{false};
    // Not atomic: the host thread writes it and the test reads it only after join(), which orders
    // the two.
    std::shared_ptr<platform::AUAudioUnitPreset> seen;
    std::thread host([&] {
        // Blocks until the main thread has run the selection, so the getter on the next line
        // already sees preset 2.
        wrapper->setCurrentPreset(makePreset(2, "Bright"));
        seen = wrapper->currentPreset();
        done = true;
    });
    // It cannot finish before the main thread takes the work.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load());
    // The main thread has to run its loop here, because the waiting selection is carried out by
    // it. Calling join() first would leave both threads waiting for each other.
    EXPECT_TRUE(platform::NSRunLoop::mainRunLoop().runUntil(
        [&] { return done.load(); }, platform::NSRunLoop::Clock::now() + std::chrono::seconds(5)));
    host.join();
    EXPECT_EQ(seen, wrapper->factoryPresets()->at(2));
    EXPECT_EQ(log.presetLines(), (std::vector<std::string>{"currentPreset Factory: 2, Bright"}));
    // One entry means one log line, and true means that it was written on the main thread although
    // the selection came from another.
    EXPECT_EQ(log.mainThreadFlags(), (std::vector<bool>{true}));
    ASSERT_EQ(takeProcessorChanges(*wrapper).size(), 1u);
}

} // namespace
} // namespace wrappertest
