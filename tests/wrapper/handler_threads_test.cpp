// The wrapper's faces called from the plug-in's own threads and from the render thread: restart
// requests coalesce into at most one main-queue job per kind, and no call takes a reference to the
// audio unit, so the audio unit is never torn down on a plug-in's thread (whose shutDown joins
// that very thread). Meant to run under ThreadSanitizer as well.
#include "wrapperfixture.h"

#include "orvanne/mox/wrappersupport.h"
#include "platform/mainthread.h"
#include "platform/nsrunloop.h"
#include "platform/nstimer.h"
#include "rtcheck/allocationhook.h"
#include "testsupport/mockcontroller.h"
#include "testsupport/mockpresets.h"
#include "wrapper/renderthreadscope.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace wrappertest {
namespace {

constexpr int32 everyRestart = restartParameterValues | restartParameterTitles | restartNoteExpression | restartLatency;

platform::NSRunLoop& mainLoop() { return platform::NSRunLoop::mainRunLoop(); }

// Counts the didChange notices of one key while it lives.
class Notices {
public:
    Notices(platform::AUAudioUnit& unit, std::string key) : unit(unit) {
        token = unit.addObserver(std::move(key), [this](const std::string&, platform::NSKeyValueChangeTiming timing) {
            if (timing == platform::NSKeyValueChangeTiming::didChange) ++count;
        });
    }
    ~Notices() { unit.removeObserver(token); }
    Notices(const Notices&) = delete;
    Notices& operator=(const Notices&) = delete;

    std::atomic<int> count{0};

private:
    platform::AUAudioUnit& unit;
    platform::NSObject::KeyValueObserverToken token = 0;
};

// A thread of the plug-in's own that calls the host until the plug-in's shutDown stops it. Like a
// well-behaved plug-in, shutDown (ControllerConfig::onShutDown) joins it, and notes the thread it
// runs on: run on this very thread it could not join (it would wait for itself), so it only lets
// the thread go.
class PlugInThread {
public:
    PlugInThread() = default;
    PlugInThread(const PlugInThread&) = delete;
    PlugInThread& operator=(const PlugInThread&) = delete;
    ~PlugInThread() {
        stopping = true;
        if (thread.joinable()) thread.join();
        // A thread that was let go still has its last call to finish.
        while (!ended.load()) std::this_thread::yield();
    }

    void start(std::function<void()> call) {
        thread = std::thread([this, call = std::move(call)] {
            while (!started.load()) std::this_thread::yield();
            while (!stopping.load()) {
                call();
                ++calls;
            }
            ended = true;
        });
        started = true;
    }

    // For ControllerConfig::onShutDown.
    void shutDown() {
        shutDownThread = std::this_thread::get_id();
        stopping = true;
        if (thread.get_id() == std::this_thread::get_id()) thread.detach();
        else if (thread.joinable()) thread.join();
        shutDownDone = true;
    }

    std::atomic<int> calls{0};
    std::atomic<bool> shutDownDone{false};
    std::atomic<std::thread::id> shutDownThread{};

private:
    std::thread thread;
    std::atomic<bool> started{false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> ended{false};
};

class HandlerThreads : public WrapperTest {};

TEST_F(HandlerThreads, AFloodOfRestartRequestsLeavesAtMostOneMainQueueJobPerKind) {
    auto wrapper = makeWrapper(testsupport::instrumentConfig(), "02");
    IComponentHandler* handler = plugin->controller()->componentHandler();
    ASSERT_NE(handler, nullptr);
    Notices latency(*wrapper, "latency");
    Notices tree(*wrapper, "parameterTree");
    mainLoop().processPending();
    ASSERT_EQ(mainLoop().pendingBlockCount(), 0u);
    plugin->log().clear();

    std::thread([handler] {
        for (int i = 0; i < 1'000'000; ++i) handler->restartComponent(everyRestart);
    }).join();
    ASSERT_LE(mainLoop().pendingBlockCount(), 4u) << "values, titles, note expression and latency: one job each";
    EXPECT_EQ(latency.count.load(), 0) << "told on the plug-in's thread";

    mainLoop().processPending();
    EXPECT_EQ(latency.count.load(), 1);
    EXPECT_EQ(tree.count.load(), 1) << "one rebuild";
    EXPECT_EQ(plugin->log().count("controller.getPhysicalUIMappings"), 1u) << "one note-expression mapping";
}

// A plug-in that renames its parameters without pause while the host's main thread goes on: the
// tree is rebuilt (and hosts told) at most once per tick of the wrapper's timer, not once per
// request, and the last names always arrive. Ticks are counted by a timer of the same
// interval beside the wrapper's.
TEST_F(HandlerThreads, RenamesWithoutPauseRebuildTheTreeAtMostOncePerTickAndEndWithTheLastNames) {
    for (const bool fromPlugInThread : {false, true}) {
        SCOPED_TRACE(fromPlugInThread ? "from a thread of the plug-in's" : "from the main thread");
        auto wrapper = makeWrapper(testsupport::stereoEffectConfig());
        IComponentHandler* handler = plugin->controller()->componentHandler();
        ASSERT_NE(handler, nullptr);
        Notices rebuilds(*wrapper, "parameterTree");
        int ticks = 0;
        const auto tickCounter =
            platform::NSTimer::timerWithTimeInterval(1.0 / 60.0, true, [&ticks](platform::NSTimer&) { ++ticks; });
        mainLoop().addTimer(tickCounter, platform::NSRunLoopCommonModes);

        // A value the plug-in changed once: every reading of the values must find it. (Changed in
        // every round, the wrapper's own echo of the last reading would race the test's writes.)
        plugin->controller()->setValue(100, 0.75);
        constexpr int requests = 1000;
        for (int i = 0; i < requests; ++i) {
            testsupport::copyText("Cutoff " + std::to_string(i), plugin->config().controller.parameters[1].title, 128);
            const auto ask = [handler] {
                EXPECT_EQ(handler->restartComponent(restartParameterTitles | restartParameterValues), resultOk);
            };
            if (fromPlugInThread) std::thread(ask).join();
            else ask();
            mainLoop().processPending(); // the main thread's own work: posted jobs, due timers
        }
        const std::string lastName = "Cutoff " + std::to_string(requests - 1);
        EXPECT_TRUE(runMainLoopUntil([&] {
            const auto tree = wrapper->parameterTree();
            return tree->parameterWithAddress(101)->displayName() == lastName &&
                   tree->parameterWithAddress(100)->value() == 0.75f;
        }));
        tickCounter->invalidate();
        EXPECT_GE(rebuilds.count.load(), 1);
        // One at once, then one per tick of the wrapper's timer (within one of this counter's).
        EXPECT_LE(rebuilds.count.load(), ticks + 2) << "rebuilds for " << ticks << " ticks";
    }
}

TEST_F(HandlerThreads, ARestartOnTheRenderThreadNeitherAllocatesNorLocksAndTheMainThreadCarriesItOut) {
    auto wrapper = makeWrapper(testsupport::stereoEffectConfig());
    IComponentHandler* handler = plugin->controller()->componentHandler();
    ASSERT_NE(handler, nullptr);
    Notices latency(*wrapper, "latency");
    plugin->controller()->setValue(100, 0.125);

    std::thread render([&] {
        const RenderThreadScope scope(AUv3WrapperTestSeam::engine(*wrapper).hostToProcessor.renderThread);
        Orvanne::AllocationHook hook;
        EXPECT_EQ(handler->restartComponent(restartParameterValues | restartLatency), resultOk);
        EXPECT_EQ(handler->restartComponent(restartParameterValues | restartLatency), resultOk);
        EXPECT_EQ(hook.allocations(), 0u);
        EXPECT_EQ(hook.locks(), 0u);
    });
    render.join();
    EXPECT_EQ(latency.count.load(), 0) << "told on the render thread";

    EXPECT_TRUE(runMainLoopUntil([&] { return latency.count.load() == 1; }));
    EXPECT_EQ(wrapper->parameterTree()->parameterWithAddress(100)->value(), 0.125f);
    mainLoop().runUntilDate(platform::NSRunLoop::Clock::now() + std::chrono::milliseconds(50));
    EXPECT_EQ(latency.count.load(), 1) << "two requests, one notice";
}

TEST_F(HandlerThreads, AnEditFromAPlugInThreadHoldsNoReferenceToTheAudioUnit) {
    auto wrapper = makeWrapper(testsupport::stereoEffectConfig());
    IComponentHandler* handler = plugin->controller()->componentHandler();
    ASSERT_NE(handler, nullptr);
    const std::weak_ptr<AUv3Wrapper> weak = wrapper;
    // A host's observer runs inside the edit, on the plug-in's thread.
    std::atomic<long> holders{-1};
    const auto token = wrapper->parameterTree()->tokenByAddingParameterObserver(
        [&](platform::AUParameterAddress, platform::AUValue) { holders = weak.use_count(); });

    std::thread([handler] { handler->performEdit(100, 0.25); }).join();

    EXPECT_EQ(holders.load(), 1) << "only the host holds the audio unit";
    EXPECT_EQ(wrapper->parameterTree()->parameterWithAddress(100)->value(), 0.25f);
    wrapper->parameterTree()->removeParameterObserver(token);
}

TEST_F(HandlerThreads, DroppingTheAudioUnitWhileAPlugInThreadRestartsTearsItDownOnTheMainThread) {
    PlugInThread plugInThread;
    std::atomic<bool> askedOnItsThread{false};
    std::atomic<bool> dropped{false};
    auto config = testsupport::instrumentConfig();
    config.controller.onShutDown = [&plugInThread] { plugInThread.shutDown(); };
    // Should the plug-in be asked on its own thread (for the note-expression mapping, say), the
    // host drops the audio unit meanwhile.
    config.controller.onPhysicalUIMappings = [&](PhysicalUIMappingList&) {
        if (platform::isMainThread() || askedOnItsThread.exchange(true)) return;
        while (!dropped.load()) std::this_thread::yield();
    };
    auto wrapper = makeWrapper(config, "02");
    IComponentHandler* handler = plugin->controller()->componentHandler();
    ASSERT_NE(handler, nullptr);

    plugInThread.start([handler] {
        handler->restartComponent(everyRestart);
        handler->performEdit(200, 0.5);
    });
    EXPECT_TRUE(runMainLoopUntil([&] { return plugInThread.calls.load() >= 1000 || askedOnItsThread.load(); }));
    wrapper.reset();
    dropped = true;
    EXPECT_TRUE(runMainLoopUntil([&] { return plugInThread.shutDownDone.load(); }));

    EXPECT_EQ(plugInThread.shutDownThread.load(), std::this_thread::get_id());
    // The jobs the plug-in's thread left find the audio unit gone.
    mainLoop().processPending();
    EXPECT_EQ(plugin->liveObjects(), 0) << plugin->log().text();
    EXPECT_TRUE(plugin->violations().empty());
}

TEST_F(HandlerThreads, APlugInThreadCallingTheHostContextNeverEndsTheAudioUnit) {
    // The host context's MPE calls are over in a moment: many rounds, so that a call that held the
    // audio unit would hold the last reference in some of them.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        PlugInThread plugInThread;
        auto config = testsupport::instrumentConfig();
        config.controller.onShutDown = [&plugInThread] { plugInThread.shutDown(); };
        auto wrapper = makeWrapper(config, "02");
        FUnknownPtr<IMox3WrapperMPESupport> mpe(plugin->controller()->hostContext());
        ASSERT_TRUE(mpe);
        IMox3WrapperMPESupport* support = mpe.get();

        plugInThread.start([support] {
            support->enableMPEInputProcessing(1);
            support->setMPEInputDeviceSettings(0, 1, 15);
        });
        while (plugInThread.calls.load() < 100) std::this_thread::yield();
        mpe.reset();
        wrapper.reset();
        ASSERT_TRUE(runMainLoopUntil([&] { return plugInThread.shutDownDone.load(); }));
        EXPECT_EQ(plugInThread.shutDownThread.load(), std::this_thread::get_id());
    }
}

} // namespace
} // namespace wrappertest
