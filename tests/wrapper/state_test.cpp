// The full state: the two blobs beside the platform's entries, loading them back in order, and a
// round trip through a property-list file as hosts store it.
#include "wrapperfixture.h"

#include "platform/nspropertylistserialization.h"
#include "platform/nsrunloop.h"
#include "testsupport/mockcomponent.h"
#include "testsupport/mockcontroller.h"
#include "testsupport/mockpresets.h"
#include "testsupport/bytes.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace Orvanne;
using namespace Orvanne::Mox;
using testsupport::bytesOf;
using testsupport::PluginConfig;
using Bytes = std::vector<std::uint8_t>;
using Names = std::vector<std::string>;

namespace wrappertest {
namespace {


// Copies the bytes stored under key. An entry that is absent or no byte buffer gives the text
// "(missing)", so a row that expects {} passes only for a buffer that is there and has no bytes.
Bytes blob(const platform::NSDictionary& state, const char* key) {
    const auto data = state.objectForKey(key).data();
    if (!data) return bytesOf("(missing)");
    return Bytes(data->bytes(), data->bytes() + data->length());
}

// The length is passed along, so dataOf("") makes a buffer of zero bytes, which is a different
// case from a nil Value in the rows below.
std::shared_ptr<platform::NSData> dataOf(const std::string& text) {
    return platform::NSData::dataWithBytes(text.data(), text.size());
}

// The three load calls in the order a complete state must make them. Comparing only these names
// keeps other logged calls out of the result.
const std::initializer_list<std::string_view> loadCalls = {"component.loadState", "controller.loadComponentState",
                                                           "controller.loadState"};

class State : public WrapperTest {};

TEST_F(State, FullStateHoldsThePlatformsEntriesAndBothBlobs) {
    struct Row {
        const char* name;
        // A lambda without captures converts to this plain function pointer; a row that needs a
        // capture would not compile.
        void (*change)(PluginConfig&);
        Bytes processor;
        Bytes controller;
    };
    const Row rows[] = {
        {"both halves save", [](PluginConfig&) {}, bytesOf("CSTATE"), bytesOf("ESTATE")},
        {"the controller writes nothing", [](PluginConfig& c) { c.controller.stateBytes.clear(); }, bytesOf("CSTATE"), {}},
        {"the component writes, then fails", [](PluginConfig& c) { c.component.saveStateResult = resultFalse; }, {},
         bytesOf("ESTATE")},
        {"the controller fails", [](PluginConfig& c) { c.controller.saveStateResult = resultNotImplemented; },
         bytesOf("CSTATE"), {}},
        {"no controller", [](PluginConfig& c) { c.controller.startUpResult = resultFalse; }, bytesOf("CSTATE"), {}},
        {"no component", [](PluginConfig& c) { c.factory.classes[0].createResult = resultFalse; }, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a fresh configuration, and the change comes before makeWrapper
        // because the mock plug-in is made from it.
        auto config = testsupport::stereoEffectConfig();
        row.change(config);
        auto wrapper = makeWrapper(config);
        const auto state = wrapper->fullState();
        ASSERT_TRUE(state);
        // A half that fails or is absent still gets its entry, with zero bytes. The component that
        // writes "CSTATE" and then answers resultFalse must leave {}, so what it wrote before
        // failing is dropped.
        EXPECT_EQ(blob(*state, "Processor State"), row.processor);
        EXPECT_EQ(blob(*state, "Controller State"), row.controller);
        // The platform's own entries come first and stay.
        const auto platformState = wrapper->platform::AUAudioUnit::fullState();
        // The qualified call above skips the wrapper's override and answers with the base class's
        // entries alone; each must be found unchanged in the full state.
        for (const auto& [key, value] : *platformState) EXPECT_EQ(state->objectForKey(key), value) << key;
        // Exactly two entries more than the platform's: both keys are there even when a half is
        // empty, and a stray extra key fails here.
        EXPECT_EQ(state->count(), platformState->count() + 2);
    }
}

TEST_F(State, LoadingBothBlobsRunsInOrderAndSynchronisesTheTree) {
    auto wrapper = makeWrapper(testsupport::stereoEffectConfig());
    auto* controller = plugin->controller();
    // Creating the wrapper may have logged calls already; from here on the log holds what the test
    // itself causes.
    plugin->log().clear();
    // What the loaded controller state would set, read back by the synchronisation.
    controller->setValue(100, 0.125);
    // This value shows up again in the bypassed() check below, the one for 100 in the parameter
    // tree.
    controller->setValue(102, 1.0);

    auto state = platform::NSMutableDictionary::dictionary();
    state->setObject(dataOf("P-BLOB"), "Processor State");
    state->setObject(dataOf("C-BLOB"), "Controller State");
    wrapper->setFullState(state);

    EXPECT_EQ(plugin->log().namesAmong(loadCalls), (Names{"component.loadState", "controller.loadComponentState",
                                                          "controller.loadState"}));
    EXPECT_EQ(plugin->component()->loadedStates(), std::vector<Bytes>{bytesOf("P-BLOB")});
    // Only the last entry is compared, so a component state handed to the controller before this
    // load does not matter. The controller gets the processor's blob here and its own blob in a
    // separate call.
    EXPECT_EQ(controller->loadedComponentStates().back(), bytesOf("P-BLOB"));
    EXPECT_EQ(controller->loadedStates(), std::vector<Bytes>{bytesOf("C-BLOB")});
    // 0.125 is a power of two, so it goes from double to float without rounding and can be
    // compared exactly.
    EXPECT_EQ(wrapper->parameterTree()->parameterWithAddress(100)->value(), 0.125f);
    EXPECT_TRUE(AUv3WrapperTestSeam::parameters(*wrapper).bypassed());
    EXPECT_EQ(wrapper->currentPreset(), wrapper->factoryPresets()->front()) << "a state does not choose a preset";
}

TEST_F(State, IncompleteStatesLoadLessOrNothing) {
    struct Row {
        const char* name;
        // A default-made Value is nil and stands for an entry that is not there.
        platform::Value processor;
        platform::Value controller;
        Names calls;
        // Whether the tree takes over the controller's 0.125 or keeps its 0.5.
        bool synchronised;
    };
    // Without a controller state the controller still follows the processor's, and so does the
    // tree: a host reads the values it hears.
    const Row rows[] = {
        {"empty processor state", dataOf(""), dataOf("C-BLOB"), {}, false},
        {"no processor state", platform::Value(), dataOf("C-BLOB"), {}, false},
        {"a processor state that is no byte buffer", platform::Value("P-BLOB"), dataOf("C-BLOB"), {}, false},
        {"no controller state", dataOf("P-BLOB"), platform::Value(), {"component.loadState", "controller.loadComponentState"},
         true},
        {"a controller state that is no byte buffer", dataOf("P-BLOB"), platform::Value(42),
         {"component.loadState", "controller.loadComponentState"}, true},
    };
    // The processor state decides: in the first three rows it is unusable, and then even the
    // intact "C-BLOB" is not loaded. In the last two it is usable, so the two calls that carry it
    // run and only "controller.loadState" is left out.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new wrapper for each row, so that the tree is back at 0.5 and no loaded state carries
        // over.
        auto wrapper = makeWrapper(testsupport::stereoEffectConfig());
        // What the loaded component state would set in the controller, read back by the
        // synchronisation.
        plugin->controller()->setValue(100, 0.125);
        plugin->log().clear();
        auto state = platform::NSMutableDictionary::dictionary();
        state->setObject(row.processor, "Processor State");
        state->setObject(row.controller, "Controller State");
        wrapper->setFullState(state);
        EXPECT_EQ(plugin->log().namesAmong(loadCalls), row.calls);
        if (row.synchronised) {
            // Asked only where a load is expected, since back() needs a list that is not empty.
            EXPECT_EQ(plugin->controller()->loadedComponentStates().back(), bytesOf("P-BLOB"));
        }
        // The controller holds 0.125 in every row, so a tree still at 0.5 proves that a refused
        // state starts no synchronisation either.
        EXPECT_EQ(wrapper->parameterTree()->parameterWithAddress(100)->value(), row.synchronised ? 0.125f : 0.5f);
    }
    auto wrapper = makeWrapper(testsupport::stereoEffectConfig());
    plugin->log().clear();
    // A null state is accepted and makes none of the load calls.
    wrapper->setFullState(nullptr);
    EXPECT_EQ(plugin->log().namesAmong(loadCalls), Names{});
}

TEST_F(State, AStateSurvivesAPropertyListFileAndRestoresBothHalves) {
    auto wrapper = makeWrapper(testsupport::stereoEffectConfig());
    const auto saved = wrapper->fullState();
    // The same saved state goes through both formats. The second pass writes over the first one's
    // file, so each pass reads what it has just written.
    for (const auto format : {platform::NSPropertyListFormat::binary, platform::NSPropertyListFormat::xml}) {
        SCOPED_TRACE(format == platform::NSPropertyListFormat::binary ? "binary" : "xml");
        const std::string path = folder.path() + "/state.plist";
        platform::NSError error;
        ASSERT_TRUE(platform::NSPropertyListSerialization::writePropertyList(saved, path, format, &error))
            << error.description();
        const platform::Value read = platform::NSPropertyListSerialization::propertyListWithContentsOfFile(path, &error);
        const auto restored = read.dictionary();
        ASSERT_TRUE(restored) << error.description();
        // This compares the whole dictionary, the platform's entries included, so value types have
        // to survive the file as well as the two blobs.
        EXPECT_TRUE(restored->isEqualToDictionary(*saved)) << restored->description();

        plugin->log().clear();
        wrapper->setFullState(restored);
        EXPECT_EQ(plugin->log().namesAmong(loadCalls), (Names{"component.loadState", "controller.loadComponentState",
                                                              "controller.loadState"}));
        // The mock saves "CSTATE" and "ESTATE" by default. The first must reach the component and
        // the controller, the second only the controller's own load.
        EXPECT_EQ(plugin->component()->loadedStates().back(), bytesOf("CSTATE"));
        EXPECT_EQ(plugin->controller()->loadedComponentStates().back(), bytesOf("CSTATE"));
        EXPECT_EQ(plugin->controller()->loadedStates().back(), bytesOf("ESTATE"));
    }
}

TEST_F(State, StateCallsFromAnotherThreadRunOnTheMainThread) {
    auto wrapper = makeWrapper(testsupport::stereoEffectConfig());
    plugin->log().clear();
    // Written by the host thread and polled by the main thread, hence atomic. The plain pointer
    // saved is read here only after join().
    std::atomic<bool> done{false};
    std::shared_ptr<platform::NSDictionary> saved;
    std::thread host([&] {
        saved = wrapper->fullState();
        wrapper->setFullState(saved);
        done = true;
    });
    // The main thread sleeps without running its loop, so the host thread has to be waiting inside
    // fullState(). The pause gives a call that wrongly ran on the host thread time to finish and
    // be noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load()) << "the state was taken without the main thread";
    // Running the loop lets both waiting calls through, the save and then the load; done turns
    // true only after the second has returned.
    EXPECT_TRUE(platform::NSRunLoop::mainRunLoop().runUntil(
        [&] { return done.load(); }, platform::NSRunLoop::Clock::now() + std::chrono::seconds(5)));
    host.join();
    ASSERT_TRUE(saved);
    EXPECT_EQ(blob(*saved, "Processor State"), bytesOf("CSTATE"));
    // One uninterrupted sequence: the save asks the component before the controller, and the load
    // follows in its usual order.
    EXPECT_EQ(plugin->log().namesAmong({"component.saveState", "controller.saveState", "component.loadState",
                                        "controller.loadComponentState", "controller.loadState"}),
              (Names{"component.saveState", "controller.saveState", "component.loadState",
                     "controller.loadComponentState", "controller.loadState"}));
}

} // namespace
} // namespace wrappertest
