// Creation, plug-in instantiation, the host context, the component handler and teardown.
#include "wrapperfixture.h"

#include "orvanne/mox/connectionpoint.h"
#include "orvanne/mox/hostapplication.h"
#include "orvanne/mox/noteexpression.h"
#include "orvanne/mox/wrappersupport.h"
#include "orvanne/stringconvert.h"
#include "platform/nsrunloop.h"
#include "testsupport/mockcomponent.h"
#include "testsupport/mockcontroller.h"
#include "testsupport/mockpresets.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace Orvanne;
using namespace Orvanne::Mox;
using testsupport::PluginConfig;
using Names = std::vector<std::string>;

namespace wrappertest {
namespace {

// The tests read the fixture's `plugin` even after the wrapper is reset, so the mock must outlive
// the audio unit for its log and its count of live objects to be checked.
class Lifecycle : public WrapperTest {};

TEST_F(Lifecycle, SeparateControllerIsStartedConnectedAndGivenTheComponentState) {
    auto wrapper = makeWrapper(testsupport::stereoEffectConfig());
    ASSERT_TRUE(wrapper);
    // The same nine names serve as filter and as expected result, so other calls in the log do not
    // matter, while a missing, repeated or reordered one of the nine fails the comparison.
    EXPECT_EQ(plugin->log().namesAmong({"component.startUp", "component.controllerClassId",
                                        "factory.createObject(IEditController)", "controller.startUp",
                                        "controller.connectTo", "component.connectTo", "component.saveState",
                                        "controller.loadComponentState", "controller.attachComponentHandler"}),
              (Names{"component.startUp", "component.controllerClassId", "factory.createObject(IEditController)",
                     "controller.startUp", "controller.connectTo", "component.connectTo", "component.saveState",
                     "controller.loadComponentState", "controller.attachComponentHandler"}))
        << plugin->log().text();
    ASSERT_NE(plugin->controller(), nullptr);
    // Compares the bytes rather than the mere call: what the controller received last must be
    // exactly what the component saved.
    EXPECT_EQ(plugin->controller()->loadedComponentStates().back(), std::vector<std::uint8_t>({'C', 'S', 'T', 'A', 'T', 'E'}));
    EXPECT_EQ(wrapper->editcontroller(), static_cast<IEditController*>(plugin->controller()));
}

TEST_F(Lifecycle, TheControllerMayKeepTheComponentStateStreamAndReadItLater) {
    IPtr<IBStream> kept;
    auto config = testsupport::stereoEffectConfig();
    config.controller.onLoadComponentState = [&kept](IBStream* stream) {
        // The `IPtr` constructor takes over a reference without adding one, so the `addRef` has to
        // come first. Without it the stream would be released once too often.
        stream->addRef();
        kept = IPtr<IBStream>(stream);
    };
    auto wrapper = makeWrapper(config);
    ASSERT_TRUE(kept);

    // Long after loadMox returned: the stream still reads the component's state.
    EXPECT_EQ(kept->seek(0, seekFromStart, nullptr), resultOk);
    char bytes[16] = {};
    int32 got = 0;
    EXPECT_EQ(kept->read(bytes, sizeof bytes, &got), resultOk);
    // The read asks for 16 bytes and gets the six of the state. It still returns `resultOk`, so
    // `got`, not the buffer's size, gives the length of the text.
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(got)), "CSTATE");
    kept.reset();
}

TEST_F(Lifecycle, SingleObjectIsStartedOnceWithoutConnectionOrStateTransfer) {
    auto wrapper = makeWrapper(testsupport::singleObjectConfig());
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(plugin->log().count("component.startUp"), 1u);
    EXPECT_EQ(plugin->log().count("controller.startUp"), 0u);
    // Neither count can be negative, so a sum of 0 proves that neither side was connected.
    EXPECT_EQ(plugin->log().count("component.connectTo") + plugin->log().count("controller.connectTo"), 0u);
    EXPECT_EQ(plugin->log().count("component.saveState"), 0u);
    ASSERT_NE(wrapper->editcontroller(), nullptr);
    wrapper.reset();
    // One object serves as both component and controller. Teardown must notice that and shut it
    // down once, not once for each role.
    EXPECT_EQ(plugin->log().count("component.shutDown"), 1u) << plugin->log().text();
    EXPECT_EQ(plugin->liveObjects(), 0);
}

TEST_F(Lifecycle, TeardownRunsInOrderAndReleasesEverything) {
    auto config = testsupport::instrumentConfig(); // with a MIDI mapping
    auto wrapper = makeWrapper(config);
    ASSERT_TRUE(wrapper);
    // Drops the calls made during start-up, so the comparison below sees teardown alone. It uses
    // the whole log, unfiltered, so an extra call fails it as well.
    plugin->log().clear();
    wrapper.reset();
    // Teardown undoes start-up from the far end: the two sides are disconnected first, while both
    // still run, then the controller's handler is dealt with, and the controller shuts down before
    // the component it was started after.
    EXPECT_EQ(plugin->log().names(),
              (Names{"controller.disconnectFrom", "component.disconnectFrom", "controller.attachComponentHandler",
                     "controller.shutDown", "component.shutDown"}))
        << plugin->log().text();
    EXPECT_EQ(plugin->liveObjects(), 0) << "a reference was kept or lost";
    EXPECT_TRUE(plugin->violations().empty());
}

// Each row: what fails, and which plug-in objects the wrapper ends with.
struct FailureCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table can capture nothing. Each changes only
    // the configuration it is handed.
    void (*breakIt)(PluginConfig&);
    // True as soon as the processing object was created, even if its `startUp` then fails.
    bool hasProcessor;
    // Also decides the expected number of output busses: a processor without a controller shows
    // none.
    bool hasController;
};

// The rows follow the order of start-up. The first three fail before a processing object exists,
// the next five lose only the controller, and the last two are failures that the wrapper gets past
// with both objects in place. In this configuration `classes[0]` is the processing class and
// `classes[1]` the controller class.
const FailureCase failureCases[] = {
    {"factory without IPluginFactory2", [](PluginConfig& c) { c.factory.answersFactory2 = false; }, false, false},
    {"no processing class",
     [](PluginConfig& c) { c.factory.classes[0].category = std::string(audioModuleClassCategory) + " X"; }, false,
     false},
    {"processing class creation fails", [](PluginConfig& c) { c.factory.classes[0].createResult = resultFalse; },
     false, false},
    {"component startUp fails", [](PluginConfig& c) { c.component.startUpResult = resultFalse; }, true, false},
    {"no IComponent", [](PluginConfig& c) { c.component.answersComponent = false; }, true, false},
    {"no controller class", [](PluginConfig& c) { c.component.controllerClassIdResult = resultFalse; }, true, false},
    {"controller creation fails", [](PluginConfig& c) { c.factory.classes[1].createResult = resultFalse; }, true, false},
    {"controller startUp fails", [](PluginConfig& c) { c.controller.startUpResult = resultFalse; }, true, false},
    {"only one side connects", [](PluginConfig& c) { c.controller.answersConnectionPoint = false; }, true, true},
    {"component saveState fails", [](PluginConfig& c) { c.component.saveStateResult = resultFalse; }, true, true},
};

TEST_F(Lifecycle, EveryFailureLeavesAUsableAudioUnitAndLeaksNothing) {
    for (const FailureCase& row : failureCases) {
        SCOPED_TRACE(row.name);
        // Built anew for each row, so one row's fault does not carry over into the next.
        auto config = testsupport::stereoEffectConfig();
        row.breakIt(config);
        auto wrapper = makeWrapper(config);
        // A plug-in that fails to load still gives an audio unit, not a null pointer. The bus
        // arrays below must exist as well, if only as empty ones.
        ASSERT_TRUE(wrapper);
        EXPECT_EQ(static_cast<bool>(AUv3WrapperTestSeam::processor(*wrapper)), row.hasProcessor);
        EXPECT_EQ(wrapper->editcontroller() != nullptr, row.hasController);
        ASSERT_TRUE(wrapper->inputBusses());
        ASSERT_TRUE(wrapper->outputBusses());
        EXPECT_EQ(wrapper->outputBusses()->count(), row.hasController ? 1u : 0u);
        wrapper.reset();
        // Checked after the reset and inside the loop, so a leak is reported under the row that
        // caused it. The partly started cases matter most here, since their objects were created
        // but never fully set up.
        EXPECT_EQ(plugin->liveObjects(), 0) << plugin->log().text();
    }
    auto none = makeWrapperWithoutPlugin();
    ASSERT_TRUE(none);
    EXPECT_FALSE(AUv3WrapperTestSeam::processor(*none));
    EXPECT_EQ(none->outputBusses()->count(), 0u);
}

TEST_F(Lifecycle, AFactoryClaimingMillionsOfClassesIsNotAskedAboutThemAll) {
    auto config = testsupport::stereoEffectConfig();
    // Only the claimed count is raised; the list of classes stays as short as it was. With two
    // calls for each of 65,536 classes the search makes 131,072 calls, so the limit of 140,000
    // below leaves 8,928 for everything else the wrapper asks.
    config.factory.classCount = 10'000'000;
    config.factory.classes[0].describeResult = resultFalse; // no processing class to stop at
    auto wrapper = makeWrapper(config);
    ASSERT_TRUE(wrapper);
    EXPECT_FALSE(AUv3WrapperTestSeam::processor(*wrapper));
    // Every call the plug-in received, logged or beyond the log's capacity: a count and a
    // description for each of the first 65,536 classes, not for ten million.
    EXPECT_LE(plugin->log().size() + plugin->log().dropped(), 140'000u);
}

TEST_F(Lifecycle, ACategoryThatOnlyStartsLikeTheProcessingCategoryIsSkipped) {
    auto config = testsupport::stereoEffectConfig();
    // A copy, not a reference: it is changed without touching the real entry, and it stays valid
    // while the vector it came from is being inserted into.
    auto other = config.factory.classes[0];
    other.category = std::string(audioModuleClassCategory) + "X";
    other.classId = FUID(1, 2, 3, 4);
    // Goes to the front so that the search meets it before the real class. A comparison by prefix
    // would stop here and create the wrong object.
    config.factory.classes.insert(config.factory.classes.begin(), other);
    auto wrapper = makeWrapper(config);
    ASSERT_TRUE(AUv3WrapperTestSeam::processor(*wrapper));
    EXPECT_EQ(plugin->log().count("factory.createObject(IAudioProcessor)"), 1u) << "the look-alike is not created";
    EXPECT_NE(wrapper->editcontroller(), nullptr);
}

TEST_F(Lifecycle, HostContextAnswersEveryFaceAndTellsItsName) {
    auto wrapper = makeWrapper(testsupport::stereoEffectConfig());
    FUnknown* context = plugin->component()->hostContext();
    ASSERT_NE(context, nullptr);
    for (const FUID* iid : {&IMox3ToAUWrapper::iid, &IMox3WrapperMPESupport::iid, &IHostApplication::iid,
                            &FUnknown::iid}) {
        void* face = nullptr;
        EXPECT_EQ(context->queryInterface(iid->data, &face), resultOk);
        ASSERT_NE(face, nullptr);
        // Going from each face back to the wrapper interface shows that the faces belong to one
        // object that can be queried from any side, not to separate helpers.
        void* again = nullptr;
        EXPECT_EQ(static_cast<FUnknown*>(face)->queryInterface(IMox3ToAUWrapper::iid.data, &again), resultOk);
        // Each successful query handed out a reference. Both are given back here, or the count
        // checked after the loop would grow by two with every round.
        static_cast<FUnknown*>(again)->release();
        static_cast<FUnknown*>(face)->release();
    }
    // Counted on every face: the wrapper's reference, the component's and the controller's.
    EXPECT_EQ(context->addRef(), 4u);
    // `addRef` and `release` return the new count, so 4 and then 3 mean three holders besides this
    // check. The check has to come before the smart pointers below, which hold references of their
    // own.
    EXPECT_EQ(context->release(), 3u);

    FUnknownPtr<IHostApplication> application(context);
    char16_t name[128] = {};
    ASSERT_EQ(application->getName(name), resultOk);
    EXPECT_EQ(Mox::StringConvert::convert(static_cast<const char16_t*>(name)), "MOX3-AU Wrapper");

    FUnknownPtr<IPlugInterfaceSupport> support(context);
    EXPECT_EQ(support->isPlugInterfaceSupported(INoteExpressionController::iid.data), resultOk);
    EXPECT_EQ(support->isPlugInterfaceSupported(INoteExpressionPhysicalUIMapping::iid.data), resultOk);
    // Starts as something other than null, so the check below proves that a refused query clears
    // the pointer and does not just leave it alone.
    void* unknown = reinterpret_cast<void*>(1);
    EXPECT_EQ(context->queryInterface(IBStream::iid.data, &unknown), resultFalse);
    EXPECT_EQ(unknown, nullptr);
}

TEST_F(Lifecycle, ChannelCapabilitiesAreOneNumberPerCharacter) {
    struct Case {
        std::string text;
        std::vector<int32> numbers;
    };
    // Characters are read one by one with no separators, so "12" is 1 and 2, not twelve. A
    // character that is no digit counts as 0 and keeps its place, which is why "2x" gives two
    // numbers.
    for (const Case& c : {Case{"12", {1, 2}}, Case{"1122", {1, 1, 2, 2}}, Case{"", {}}, Case{"2x", {2, 0}}}) {
        auto wrapper = makeWrapper(testsupport::stereoEffectConfig(), c.text);
        EXPECT_EQ(AUv3WrapperTestSeam::channelCapabilityNumbers(*wrapper), c.numbers) << c.text;
        EXPECT_EQ(wrapper->channelCapabilities()->count(), c.numbers.size());
    }
}

TEST_F(Lifecycle, RestartFlagsAnswerAsTheHandlerContractSays) {
    auto wrapper = makeWrapper(testsupport::stereoEffectConfig());
    IComponentHandler* handler = plugin->controller()->componentHandler();
    ASSERT_NE(handler, nullptr);
    struct Case {
        int32 flags;
        ResultCode expected;
    };
    // Flags the wrapper acts on give `resultOk`, alone or together. No flag at all, or only flags
    // it does not act on, gives `resultNotImplemented`.
    for (const Case& c : {Case{0, resultNotImplemented}, Case{restartParameterValues | restartParameterTitles, resultOk},
                          Case{restartNoteExpression, resultNotImplemented}, Case{restartLatency, resultOk},
                          Case{restartReloadComponent | restartIoChanged, resultNotImplemented}})
        EXPECT_EQ(handler->restartComponent(c.flags), c.expected) << c.flags;

    int latencyNotices = 0;
    // An observer is told more than once about a change, so only `didChange` is counted. The
    // latency row in the loop above ran before this observer existed and adds nothing to the
    // count.
    const auto token = wrapper->addObserver("latency", [&](const std::string&, platform::NSKeyValueChangeTiming timing) {
        if (timing == platform::NSKeyValueChangeTiming::didChange) ++latencyNotices;
    });
    handler->restartComponent(restartLatency);
    EXPECT_EQ(latencyNotices, 1);
    // The observer refers to `latencyNotices`, which is destroyed before `wrapper` because it was
    // declared later. Removing it here keeps teardown from reaching a variable that is gone.
    wrapper->removeObserver(token);
}

TEST_F(Lifecycle, AHostThatDropsTheUnitDuringAPlugInsOwnCallTearsItDownOnItsOwnThread) {
    // The plug-in edits from a thread of its own, and the host's observer of that edit keeps the
    // call going while the host drops its last reference. The teardown calls the plug-in back (and a
    // plug-in may wait for that very thread there): it must run on the host's thread, not when the
    // plug-in's call returns on the plug-in's.
    auto wrapper = makeWrapper(testsupport::stereoEffectConfig());
    // Fetched before the thread starts, because `wrapper` itself is reset while that thread is
    // still inside the handler.
    IComponentHandler& handler = AUv3WrapperTestSeam::componentHandler(*wrapper);
    std::atomic<bool> inside{false};
    std::atomic<bool> dropped{false};
    wrapper->parameterTree()->tokenByAddingParameterObserver([&](platform::AUParameterAddress, platform::AUValue) {
        inside = true;
        // `dropped` is set only after `wrapper.reset()` has returned. If the reset waits for this
        // call to finish, the two would wait for each other for good, so the observer gives up
        // after 200 ms.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (!dropped && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    });
    std::thread plugInThread([&handler] { handler.performEdit(100, 0.25); });
    while (!inside) std::this_thread::yield();

    wrapper.reset();
    // Read before `dropped` is set and before the join. A teardown left to the plug-in's thread
    // would at best come later, and the count would still be 0 here.
    const std::size_t shutDownsOnHostThread = plugin->log().count("controller.shutDown");
    dropped = true;
    // Must come before the end of the test: the observer uses local variables, and destroying a
    // thread that was not joined ends the program.
    plugInThread.join();
    EXPECT_EQ(shutDownsOnHostThread, 1u) << "the audio unit was torn down on the plug-in's thread";
}

// A factory that hands out one controller to every audio unit: the wrapper does not shut down a
// controller someone else holds, which so keeps the first unit's host context past that unit.
TEST_F(Lifecycle, AControllerSharedByAudioUnitsKeepsItsHostContextAliveAndDetached) {
    PluginConfig config = testsupport::stereoEffectConfig();
    for (testsupport::ClassConfig& entry : config.factory.classes)
        if (entry.kind == testsupport::MockClassKind::controller) entry.sameObjectEveryTime = true;
    auto first = makeWrapper(config);
    IEditController* controller = first->editcontroller();
    ASSERT_NE(controller, nullptr);
    // Adds the reference that `kept` takes over. This second holder is what makes the wrapper
    // leave the controller running.
    controller->addRef();
    IPtr<IEditController> kept(controller); // as the plug-in's module keeps its one instance
    FUnknownPtr<IMox3WrapperMPESupport> firstContext(plugin->controller()->hostContext());
    ASSERT_TRUE(firstContext);

    first.reset();
    EXPECT_EQ(plugin->log().count("controller.shutDown"), 0u);
    // The first unit is gone: its context answers, and reaches nothing.
    EXPECT_EQ(firstContext->enableMPEInputProcessing(1), resultInternalError);
    // Gives up the test's own hold, so that it is the controller's reference that keeps the first
    // context alive until the next start-up.
    firstContext.reset();

    // The next unit starts the same controller with its own context; the controller lets go of
    // the first one there.
    auto second = platform::AUAudioUnit::create<AUv3Wrapper>(testDescription(), 0, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->editcontroller(), controller);
    // The second start-up comes without a `shutDown` in between, as the count of 0 above shows.
    EXPECT_EQ(plugin->log().count("controller.startUp"), 2u);
    FUnknownPtr<IMox3WrapperMPESupport> secondContext(plugin->controller()->hostContext());
    ASSERT_TRUE(secondContext);
    // The same call failed on the first context once its unit was gone. Here the unit is alive, so
    // the call gets through.
    EXPECT_EQ(secondContext->enableMPEInputProcessing(1), resultOk);
    secondContext.reset();

    second.reset();
    // The controller goes last, releasing the second unit's context after that unit is gone.
    kept.reset();
    EXPECT_EQ(plugin->liveObjects(), 0);
}

TEST_F(Lifecycle, AControllerThatKeepsTheComponentHandlerAfterItsUnitIsGoneReachesNothing) {
    PluginConfig config = testsupport::stereoEffectConfig();
    config.controller.keepsHandlerWhenDetached = true;
    const ParameterId id = config.controller.parameters.at(0).id;
    auto unit = makeWrapper(config);
    IEditController* controller = unit->editcontroller();
    ASSERT_NE(controller, nullptr);
    controller->addRef();
    IPtr<IEditController> kept(controller); // so the unit does not shut it down either
    // A raw pointer without a reference of the test's own. After the unit is gone only the
    // controller's hold keeps it valid, which is the situation under test.
    IComponentHandler* handler = plugin->controller()->componentHandler();
    ASSERT_NE(handler, nullptr);

    unit.reset();
    // Fatal on purpose: if the controller had let go, the calls below would go through a dangling
    // pointer.
    ASSERT_EQ(plugin->controller()->componentHandler(), handler) << "it would not let go";
    // The plug-in edits and asks for restarts after its unit is gone: the handler is alive and
    // reaches nothing.
    EXPECT_EQ(handler->beginEdit(id), resultOk);
    EXPECT_EQ(handler->performEdit(id, 0.5), resultOk);
    EXPECT_EQ(handler->endEdit(id), resultOk);
    EXPECT_EQ(handler->restartComponent(restartParameterValues | restartParameterTitles | restartLatency), resultOk);
    // Gives the main run loop time to run whatever the calls above may have queued, so that late
    // work also meets the missing unit within this test.
    platform::NSRunLoop::mainRunLoop().runUntilDate(platform::NSRunLoop::Clock::now() + std::chrono::milliseconds(50));

    // The module shuts its one controller down at its end, which lets go of the handler.
    EXPECT_EQ(controller->shutDown(), resultOk);
    kept.reset();
    EXPECT_EQ(plugin->liveObjects(), 0);
}

TEST(WrapperFaces, CallsThatArriveWhenTheWrapperIsGoneAreHarmless) {
    // Faces never attached, or whose wrapper is gone, answer without reaching anything.
    IPtr<ComponentHelper> handler(new ComponentHelper());
    EXPECT_EQ(handler->beginEdit(1), resultOk);
    EXPECT_EQ(handler->performEdit(1, 0.5), resultOk);
    EXPECT_EQ(handler->endEdit(1), resultOk);
    EXPECT_EQ(handler->restartComponent(restartLatency), resultOk);
    // A new object starts with one reference, which the `IPtr` took over, so the first `addRef`
    // gives 2.
    EXPECT_EQ(handler->addRef(), 2u);
    EXPECT_EQ(handler->release(), 1u);

    IPtr<AUHostApplication> context(new AUHostApplication());
    // The two kinds of face differ when detached: the component handler's calls above report
    // success, while the MPE calls report an error. The name needs no wrapper and is still given.
    EXPECT_EQ(context->enableMPEInputProcessing(1), resultInternalError);
    EXPECT_EQ(context->setMPEInputDeviceSettings(0, 1, 7), resultInternalError);
    char16_t name[128] = {};
    EXPECT_EQ(context->getName(name), resultOk);
}

} // namespace
} // namespace wrappertest
