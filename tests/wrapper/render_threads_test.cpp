// The render path among threads: render resources handed over to the main thread, a render
// thread beside host threads that set parameters and select presets while the main run loop runs
// its timer, and a host that drops the audio unit while its render thread goes on. Meant to run
// under ThreadSanitizer as well. In every test the test's main thread runs the main run loop.
#include "renderhost.h"
#include "wrapperfixture.h"

#include "platform/nsrunloop.h"
#include "testsupport/mockcomponent.h"
#include "testsupport/mockpresets.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace wrappertest {
namespace {

class RenderThreads : public WrapperTest {
protected:
    // Starts work on another thread and runs the main run loop until it has finished. The work
    // must be handed to the main thread: without the loop running it does not finish.
    template <class Work>
    void onAnotherThread(Work work) {
        std::atomic<bool> done{false};
        std::thread thread([&] {
            work();
            done.store(true);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(done.load(), false) << "finished without the main thread";
        const bool finished = platform::NSRunLoop::mainRunLoop().runUntil(
            [&] { return done.load(); }, std::chrono::steady_clock::now() + std::chrono::seconds(60));
        thread.join();
        EXPECT_EQ(finished, true);
    }
};

TEST_F(RenderThreads, AllocationFromAnotherThreadRunsOnTheMainThreadWithTheSameOutcome) {
    for (const char* channels : {"22", "11"}) {
        SCOPED_TRACE(channels);
        auto onMain = makeWrapper(testsupport::stereoEffectConfig(), channels);
        platform::NSError mainError;
        const bool mainResult = onMain->allocateRenderResourcesAndReturnError(&mainError);

        auto unit = makeWrapper(testsupport::stereoEffectConfig(), channels);
        platform::NSError error("untouched", 1);
        bool result = !mainResult;
        onAnotherThread([&] { result = unit->allocateRenderResourcesAndReturnError(&error); });
        EXPECT_EQ(result, mainResult);
        EXPECT_EQ(error, mainError);
        EXPECT_EQ(unit->renderResourcesAllocated(), mainResult);

        onAnotherThread([&] { unit->deallocateRenderResources(); });
        EXPECT_EQ(unit->renderResourcesAllocated(), false);
        EXPECT_EQ(AUv3WrapperTestSeam::engine(*unit).outputBusBuffers.size(), 0u);
        EXPECT_EQ(plugin->component()->activateCalls(),
                  mainResult ? std::vector<bool>({true, false}) : std::vector<bool>());
    }
}

TEST_F(RenderThreads, RenderingBesideHostThreadsThatSetParametersAndSelectPresets) {
    testsupport::PluginConfig config = testsupport::stereoEffectConfig();
    config.component.onProcess = testsupport::passThrough();
    auto unit = makeWrapper(config);
    ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
    const auto tree = unit->parameterTree();
    ASSERT_NE(tree, nullptr);
    const auto presets = unit->factoryPresets();
    ASSERT_NE(presets, nullptr);
    ASSERT_EQ(presets->size(), 3u);

    constexpr int blocks = 1500;
    std::atomic<bool> rendering{true};
    std::atomic<int> failures{0};
    std::thread render([&] {
        RenderEvents events;
        events.parameter(101, 0.25f).midi(0, {0x90, 60, 100}).midi(10, {0x80, 60, 0});
        HostOutput output = HostOutput::nullBuffers(2);
        RenderCall call;
        call.pull = fillingPull(0.5f);
        call.events = events.head();
        for (int block = 0; block < blocks; ++block) {
            call.sampleTime = 64.0 * block;
            if (renderThroughHost(*unit, output.prepare(64), call) != platform::noErr) ++failures;
        }
        rendering.store(false);
    });
    std::thread gain([&] {
        for (int k = 0; rendering.load(); ++k) tree->parameterWithAddress(100)->setValue(static_cast<float>(k % 100) / 100);
    });
    std::thread presetSelector([&] {
        for (int k = 0; rendering.load(); ++k) {
            unit->setCurrentPreset((*presets)[static_cast<size_t>(k % 3)]);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const bool finished = platform::NSRunLoop::mainRunLoop().runUntil(
        [&] { return !rendering.load(); }, std::chrono::steady_clock::now() + std::chrono::seconds(120));
    render.join();
    gain.join();
    // The preset selector may wait for the main thread: keep running the loop until it is done.
    std::atomic<bool> selectorDone{false};
    std::thread joiner([&] {
        presetSelector.join();
        selectorDone.store(true);
    });
    platform::NSRunLoop::mainRunLoop().runUntil([&] { return selectorDone.load(); },
                                                 std::chrono::steady_clock::now() + std::chrono::seconds(60));
    joiner.join();

    EXPECT_EQ(finished, true);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(plugin->component()->processCallCount(), blocks);
    EXPECT_EQ(plugin->violations(), std::vector<std::string>());
    // The render events' parameter reached the plug-in in the last block.
    bool sawOwnParameter = false;
    for (const auto& point : plugin->component()->lastProcessRecord().parameterPoints())
        if (point.id == 101 && point.value == 0.25) sawOwnParameter = true;
    EXPECT_EQ(sawOwnParameter, true);
    unit->deallocateRenderResources();
}

TEST_F(RenderThreads, AHostThatDropsTheAudioUnitWhileItsRenderThreadRunsEndsIt) {
    auto unit = makeWrapper(testsupport::stereoEffectConfig());
    ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
    const platform::AURenderBlock block = unit->renderBlock();
    const std::weak_ptr<AUv3Wrapper> watch = unit;
    std::atomic<int> rendered{0};
    std::atomic<platform::OSStatus> last{platform::noErr};
    std::thread render([&] {
        HostOutput output = HostOutput::nullBuffers(2);
        const platform::AudioTimeStamp stamp{};
        for (;;) {
            const platform::OSStatus status = (*block)(nullptr, &stamp, 64, 0, output.prepare(64), nullptr, nullptr);
            if (status != platform::noErr) {
                last.store(status);
                return;
            }
            ++rendered;
        }
    });
    while (rendered.load() < 50) std::this_thread::yield();
    unit.reset(); // the last strong reference may be the render call's own
    render.join();
    EXPECT_EQ(last.load(), platform::kAudioUnitErr_Uninitialized);
    EXPECT_EQ(watch.expired(), true);
    EXPECT_EQ(plugin->liveObjects(), 0);
    EXPECT_EQ(plugin->violations(), std::vector<std::string>());
}

TEST_F(RenderThreads, DroppingTheAudioUnitDuringARenderCallDestroysItOnTheDroppingThread) {
    auto unit = makeWrapper(testsupport::stereoEffectConfig());
    ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
    const platform::AURenderBlock block = unit->renderBlock(); // the host keeps its block
    const std::weak_ptr<AUv3Wrapper> watch = unit;
    // The call waits inside the host's pull block until the host has dropped the audio unit, or
    // 200 ms at most.
    std::atomic<bool> inCall{false};
    std::atomic<bool> dropped{false};
    const auto pull = platform::makeBlock<platform::AURenderPullInputBlock>(
        [&](platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp*, platform::AUAudioFrameCount,
            platform::NSInteger, platform::AudioBufferList*) -> platform::OSStatus {
            inCall = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (!dropped.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            return platform::noErr;
        });
    std::thread render([&] {
        HostOutput output = HostOutput::nullBuffers(2);
        const platform::AudioTimeStamp stamp{};
        (*block)(nullptr, &stamp, 64, 0, output.prepare(64), nullptr, pull);
    });
    while (!inCall.load()) std::this_thread::yield();
    unit.reset(); // waits for the call in progress, then ends the audio unit here
    const bool expiredAtOnce = watch.expired();
    dropped = true;
    render.join();
    EXPECT_EQ(expiredAtOnce, true) << "the render thread kept the audio unit";
    EXPECT_EQ(plugin->liveObjects(), 0);
    EXPECT_EQ(plugin->violations(), std::vector<std::string>());
}

TEST_F(RenderThreads, AHostThatDropsTheAudioUnitInsideItsOwnPullBlockEndsItSafely) {
    auto unit = makeWrapper(testsupport::stereoEffectConfig());
    ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
    const platform::AURenderBlock block = unit->renderBlock();
    const std::weak_ptr<AUv3Wrapper> watch = unit;
    std::shared_ptr<AUv3Wrapper> held = std::move(unit);
    const auto pull = platform::makeBlock<platform::AURenderPullInputBlock>(
        [&held](platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp*, platform::AUAudioFrameCount,
                platform::NSInteger, platform::AudioBufferList*) -> platform::OSStatus {
            held.reset(); // on the render thread, inside the call
            return platform::noErr;
        });
    std::thread render([&] {
        HostOutput output = HostOutput::nullBuffers(2);
        const platform::AudioTimeStamp stamp{};
        EXPECT_EQ((*block)(nullptr, &stamp, 64, 0, output.prepare(64), nullptr, pull), platform::noErr);
        EXPECT_EQ((*block)(nullptr, &stamp, 64, 0, output.prepare(64), nullptr, pull), platform::kAudioUnitErr_Uninitialized);
    });
    render.join();
    EXPECT_EQ(watch.expired(), true);
    EXPECT_EQ(plugin->liveObjects(), 0);
    EXPECT_EQ(plugin->violations(), std::vector<std::string>());
}

} // namespace
} // namespace wrappertest
