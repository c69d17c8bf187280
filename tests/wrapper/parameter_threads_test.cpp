// Parameter changes from many threads at once: host threads, the main thread, a plug-in editor's
// thread and the render thread all produce host -> processor changes while the render thread
// consumes them. Meant to run under ThreadSanitizer as well.
#include "wrapperfixture.h"

#include "platform/nsrunloop.h"
#include "rtcheck/allocationhook.h"
#include "testsupport/mockcontroller.h"
#include "testsupport/mockpresets.h"
#include "wrapper/parameterchangefunnel.h"
#include "wrapper/renderthreadscope.h"

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

using namespace Orvanne;
using namespace Orvanne::Mox;
using testsupport::makeParameter;

namespace wrappertest {
namespace {

// Every point of every queue of a block, queue by queue.
std::vector<std::pair<ParameterId, ParamValue>> pointsOf(ParameterChanges& changes) {
    std::vector<std::pair<ParameterId, ParamValue>> points;
    for (int32 q = 0; q < changes.getParameterCount(); ++q) {
        IParamValueQueue* queue = changes.getParameterData(q);
        for (int32 p = 0; p < queue->getPointCount(); ++p) {
            int32 offset = 0;
            ParamValue value = 0;
            queue->getPoint(p, offset, value);
            points.emplace_back(queue->getParameterId(), value);
        }
    }
    return points;
}

// One block as the render path prepares it.
void prepareBlock(ParameterChangeTransfer& ring, ParameterChangeFunnel& funnel, ParameterChanges& block) {
    block.clearQueue();
    ring.transferChangesTo(block);
    funnel.takeRenderThreadChanges(block);
}

TEST(ParameterChangeFunnel, FourProducersAndTheRenderThreadLoseAndTearNothing) {
    constexpr int producers = 4;
    constexpr int perProducer = 1000;
    constexpr ParameterId stride = 100000;      // producer p's change k is parameter p * stride + k
    constexpr ParameterId renderBase = 9 * stride; // the render thread's own changes
    const auto valueOf = [](ParameterId id) { return static_cast<ParamValue>(id) * 0.5; };

    ParameterChangeTransfer ring(500);
    ParameterChangeFunnel funnel(64);
    std::atomic<int> producing{producers};

    std::vector<std::thread> threads;
    for (int p = 1; p <= producers; ++p) {
        threads.emplace_back([&, p] {
            for (int k = 0; k < perProducer; ++k) {
                const ParameterId id = static_cast<ParameterId>(p) * stride + static_cast<ParameterId>(k);
                while (!funnel.addChange(ring, id, valueOf(id))) std::this_thread::yield(); // full: wait for room
            }
            --producing;
        });
    }

    std::map<int, std::vector<int>> received; // producer -> change numbers in arrival order
    std::vector<int> renderReceived;
    int torn = 0;
    int renderChanges = 0;
    std::thread render([&] {
        RenderThreadScope scope(funnel.renderThread);
        ParameterChanges block(16);
        bool last = false;
        while (!last) {
            last = producing.load() == 0; // one more round after every producer is done
            const ParameterId own = renderBase + static_cast<ParameterId>(renderChanges++);
            EXPECT_TRUE(funnel.addChange(ring, own, valueOf(own)));
            prepareBlock(ring, funnel, block);
            for (const auto& [id, value] : pointsOf(block)) {
                if (value != valueOf(id)) ++torn;
                if (id >= renderBase) renderReceived.push_back(static_cast<int>(id - renderBase));
                else received[static_cast<int>(id / stride)].push_back(static_cast<int>(id % stride));
            }
            EXPECT_EQ(funnel.renderThreadPendingCount(), 0);
        }
    });
    for (auto& thread : threads) thread.join();
    render.join();

    EXPECT_EQ(torn, 0);
    std::vector<int> all(perProducer);
    for (int k = 0; k < perProducer; ++k) all[static_cast<size_t>(k)] = k;
    for (int p = 1; p <= producers; ++p) EXPECT_EQ(received[p], all) << "producer " << p;
    std::vector<int> own(static_cast<size_t>(renderChanges));
    for (int k = 0; k < renderChanges; ++k) own[static_cast<size_t>(k)] = k;
    EXPECT_EQ(renderReceived, own);
}

TEST(ParameterChangeFunnel, RenderThreadChangesFollowTheRingsAndAreBoundedWithoutAllocating) {
    ParameterChangeTransfer ring(8);
    ParameterChangeFunnel funnel(2);
    ParameterChanges block(8);
    EXPECT_TRUE(funnel.addChange(ring, 7, 0.25)); // not the render thread: into the ring
    {
        RenderThreadScope scope(funnel.renderThread);
        Orvanne::AllocationHook hook;
        EXPECT_TRUE(funnel.addChange(ring, 7, 0.5));
        EXPECT_TRUE(funnel.addChange(ring, 8, 0.75));
        EXPECT_FALSE(funnel.addChange(ring, 9, 1.0)) << "room for two";
        prepareBlock(ring, funnel, block);
        EXPECT_EQ(hook.allocations(), 0u);
        EXPECT_EQ(hook.locks(), 0u);
    }
    // The render thread's change is the newer one at the same offset.
    EXPECT_EQ(pointsOf(block), (std::vector<std::pair<ParameterId, ParamValue>>{{7, 0.5}, {8, 0.75}}));
    EXPECT_FALSE(funnel.renderThread.isCurrentThread()) << "the mark ends with the scope";
}

class ParameterThreads : public WrapperTest {
protected:
    // Parameters 1-4 for host threads, 5 for the editor's thread, 6 for the render thread.
    std::shared_ptr<AUv3Wrapper> makeThreadedWrapper() {
        auto config = testsupport::stereoEffectConfig();
        config.controller.parameters.clear();
        for (ParameterId id = 1; id <= 6; ++id)
            config.controller.parameters.push_back(makeParameter(id, "P" + std::to_string(id)));
        auto wrapper = makeWrapper(config);
        drainRing(*wrapper);
        AUv3WrapperTestSeam::engine(*wrapper).inputParamChanges.setMaxParameters(16);
        return wrapper;
    }

    static void drainRing(AUv3Wrapper& wrapper) {
        ParameterId id = 0;
        ParamValue value = 0;
        int32 offset = 0;
        while (AUv3WrapperTestSeam::engine(wrapper).hostToProcessorRing.getNextChange(id, value, offset)) {
        }
    }
};

// The values producer threads send: 1/n, 2/n, ..., 1 for a parameter.
double step(int k, int n) { return static_cast<double>(k) / n; }

TEST_F(ParameterThreads, HostEditorAndRenderThreadsSetParametersWhileTheRenderThreadConsumes) {
    auto wrapper = makeThreadedWrapper();
    auto* controller = plugin->controller();
    IComponentHandler* handler = controller->componentHandler();
    ASSERT_NE(handler, nullptr);
    // Together below the ring's room, so that nothing may be lost whatever the scheduling.
    constexpr int perThread = 150;

    std::atomic<int> running{0};
    std::vector<std::thread> threads;
    for (ParameterId id = 1; id <= 4; ++id) {
        auto parameter = wrapper->parameterTree()->parameterWithAddress(id);
        ++running;
        threads.emplace_back([&running, parameter] {
            for (int k = 1; k <= perThread; ++k) parameter->setValue(static_cast<float>(step(k, perThread)));
            --running;
        });
    }
    ++running;
    threads.emplace_back([&running, handler] { // the plug-in's editor
        for (int k = 1; k <= perThread; ++k) handler->performEdit(5, step(k, perThread));
        --running;
    });

    std::map<ParameterId, std::vector<ParamValue>> received;
    std::atomic<bool> rendered{false};
    std::thread render([&] {
        RenderThreadScope scope(AUv3WrapperTestSeam::engine(*wrapper).hostToProcessor.renderThread);
        int k = 0;
        bool last = false;
        while (!last) {
            last = running.load() == 0;
            if (k < perThread) AUv3WrapperTestSeam::componentHandler(*wrapper).performEdit(6, step(++k, perThread)); // a render event
            AUv3WrapperTestSeam::engine(*wrapper).inputParamChanges.clearQueue();
            AUv3WrapperTestSeam::engine(*wrapper).hostToProcessorRing.transferChangesTo(AUv3WrapperTestSeam::engine(*wrapper).inputParamChanges);
            AUv3WrapperTestSeam::engine(*wrapper).hostToProcessor.takeRenderThreadChanges(AUv3WrapperTestSeam::engine(*wrapper).inputParamChanges);
            for (const auto& [id, value] : pointsOf(AUv3WrapperTestSeam::engine(*wrapper).inputParamChanges)) received[id].push_back(value);
            if (last && k < perThread) last = false;
        }
        rendered = true;
    });
    // The main thread serves the wrapper's observer meanwhile.
    EXPECT_TRUE(platform::NSRunLoop::mainRunLoop().runUntil(
        [&] { return rendered.load(); }, platform::NSRunLoop::Clock::now() + std::chrono::seconds(30)));
    for (auto& thread : threads) thread.join();
    render.join();
    platform::NSRunLoop::mainRunLoop().processPending();

    for (ParameterId id = 1; id <= 6; ++id) {
        SCOPED_TRACE(id);
        const auto& values = received[id];
        ASSERT_FALSE(values.empty());
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << "a change overtook a later one";
        EXPECT_EQ(values.back(), static_cast<ParamValue>(static_cast<float>(step(perThread, perThread))));
        EXPECT_EQ(wrapper->parameterTree()->parameterWithAddress(id)->value(), 1.0f);
    }
    // Host changes reach the controller; the plug-in's own edits are not echoed back.
    std::map<ParameterId, ParamValue> lastSet;
    for (const auto& call : controller->setNormalizedValueCalls()) lastSet[call.id] = call.value;
    for (ParameterId id = 1; id <= 4; ++id) EXPECT_EQ(lastSet[id], 1.0) << id;
    EXPECT_EQ(lastSet[5], 0.0) << "only the default";
    EXPECT_EQ(lastSet[6], 0.0) << "only the default";
}

TEST_F(ParameterThreads, RebuildingTheTreeWhileEditsArriveFromTheRenderAndEditorThreads) {
    auto wrapper = makeThreadedWrapper();
    IComponentHandler* handler = plugin->controller()->componentHandler();
    constexpr int edits = 400;
    constexpr int editsPerRebuild = 50;
    std::atomic<bool> editorDone{false};
    std::atomic<bool> renderDone{false};
    std::atomic<int> rebuilds{0};
    // Each edit thread waits for a rebuild every editsPerRebuild edits, so rebuilds and edits
    // interleave however the threads are scheduled.
    const auto paceWithRebuilds = [&](int k) {
        while (rebuilds.load() < k / editsPerRebuild) std::this_thread::yield();
    };
    std::thread editor([&] {
        for (int k = 1; k <= edits; ++k) {
            paceWithRebuilds(k);
            handler->performEdit(5, step(k, edits));
        }
        editorDone = true;
    });
    std::vector<ParamValue> renderValues;
    std::thread render([&] {
        RenderThreadScope scope(AUv3WrapperTestSeam::engine(*wrapper).hostToProcessor.renderThread);
        for (int k = 1; k <= edits; ++k) {
            paceWithRebuilds(k);
            AUv3WrapperTestSeam::componentHandler(*wrapper).performEdit(6, step(k, edits));
            AUv3WrapperTestSeam::engine(*wrapper).inputParamChanges.clearQueue();
            AUv3WrapperTestSeam::engine(*wrapper).hostToProcessorRing.transferChangesTo(AUv3WrapperTestSeam::engine(*wrapper).inputParamChanges);
            AUv3WrapperTestSeam::engine(*wrapper).hostToProcessor.takeRenderThreadChanges(AUv3WrapperTestSeam::engine(*wrapper).inputParamChanges);
            for (const auto& [id, value] : pointsOf(AUv3WrapperTestSeam::engine(*wrapper).inputParamChanges))
                if (id == 6) renderValues.push_back(value);
        }
        renderDone = true;
    });
    while (!(editorDone && renderDone)) {
        AUv3WrapperTestSeam::parameters(*wrapper).onParamTitlesChanged();
        ++rebuilds;
        platform::NSRunLoop::mainRunLoop().processPending();
    }
    editor.join();
    render.join();

    EXPECT_GE(rebuilds.load(), edits / editsPerRebuild);
    // Every render-thread edit finds a tree, the old or the new one, and lands in its own block.
    ASSERT_EQ(renderValues.size(), static_cast<size_t>(edits));
    for (int k = 1; k <= edits; ++k)
        EXPECT_EQ(renderValues[static_cast<size_t>(k - 1)], static_cast<ParamValue>(static_cast<float>(step(k, edits))));
}

TEST_F(ParameterThreads, HostThreadsReadTheTreeAndOverviewWhileTitlesRebuildThem) {
    auto wrapper = makeThreadedWrapper();
    constexpr int rebuilds = 200;
    constexpr size_t parameterCount = 6;
    std::atomic<bool> rebuilding{true};
    std::atomic<int> reads{0};
    std::atomic<int> incomplete{0};
    std::vector<std::thread> hosts;
    for (int h = 0; h < 2; ++h)
        hosts.emplace_back([&] {
            while (rebuilding.load()) {
                // Each copy is a whole tree or list, the old one or the new one.
                const auto tree = wrapper->parameterTree();
                const auto overview = wrapper->parametersForOverviewWithCount(100);
                if (!tree || !tree->parameterWithAddress(6) || overview->count() != parameterCount) ++incomplete;
                ++reads;
            }
        });
    for (int k = 0; k < rebuilds || reads.load() < rebuilds; ++k) {
        AUv3WrapperTestSeam::parameters(*wrapper).onParamTitlesChanged();
        platform::NSRunLoop::mainRunLoop().processPending();
    }
    rebuilding = false;
    for (auto& host : hosts) host.join();
    EXPECT_EQ(incomplete.load(), 0);
}

TEST_F(ParameterThreads, AHostThreadConvertingAValueAsTheAudioUnitGoesFinishesBeforeTheControllerShutsDown) {
    // The host keeps the tree and converts a value on a thread of its own while its main thread
    // drops the audio unit; the plug-in is slow to answer. (A host's own thread may end the audio
    // unit; a plug-in's or the render thread may not.)
    std::atomic<bool> converting{false};
    std::atomic<bool> convertedBeforeShutDown{false};
    std::atomic<bool> conversionDone{false};
    std::atomic<int> conversions{0};
    auto config = testsupport::stereoEffectConfig();
    config.controller.onValueToString = [&] {
        ++conversions;
        converting = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        conversionDone = true;
    };
    std::atomic<bool> shutDown{false};
    config.controller.onShutDown = [&] {
        convertedBeforeShutDown = conversionDone.load();
        shutDown = true;
    };
    auto wrapper = makeWrapper(config);
    const auto tree = wrapper->parameterTree();
    std::string text;
    std::thread host([&] {
        const platform::AUValue value = 0.5f;
        text = tree->parameterWithAddress(100)->stringFromValue(&value);
    });
    while (!converting.load()) std::this_thread::yield();
    wrapper.reset();
    host.join();

    // The conversion held the audio unit: it went when the conversion was done, on that thread.
    ASSERT_TRUE(shutDown.load());
    EXPECT_TRUE(convertedBeforeShutDown.load()) << "the controller was shut down during the conversion";
    EXPECT_EQ(text, "0.50");
    // Once the audio unit is gone, the tree the host kept no longer reaches the plug-in.
    const platform::AUValue value = 0.25f;
    tree->parameterWithAddress(100)->stringFromValue(&value);
    EXPECT_EQ(conversions.load(), 1);
}

TEST_F(ParameterThreads, AnEditOnTheRenderThreadNeitherAllocatesNorLocks) {
    auto wrapper = makeThreadedWrapper();
    {
        RenderThreadScope scope(AUv3WrapperTestSeam::engine(*wrapper).hostToProcessor.renderThread);
        Orvanne::AllocationHook hook;
        AUv3WrapperTestSeam::componentHandler(*wrapper).performEdit(6, 0.75);
        AUv3WrapperTestSeam::componentHandler(*wrapper).performEdit(1, 0.25);
        AUv3WrapperTestSeam::engine(*wrapper).inputParamChanges.clearQueue();
        AUv3WrapperTestSeam::engine(*wrapper).hostToProcessorRing.transferChangesTo(AUv3WrapperTestSeam::engine(*wrapper).inputParamChanges);
        AUv3WrapperTestSeam::engine(*wrapper).hostToProcessor.takeRenderThreadChanges(AUv3WrapperTestSeam::engine(*wrapper).inputParamChanges);
        EXPECT_EQ(hook.allocations(), 0u);
        EXPECT_EQ(hook.locks(), 0u);
    }
    EXPECT_EQ(pointsOf(AUv3WrapperTestSeam::engine(*wrapper).inputParamChanges),
              (std::vector<std::pair<ParameterId, ParamValue>>{{6, 0.75}, {1, 0.25}}));
    ParameterId id = 0;
    ParamValue value = 0;
    int32 offset = 0;
    EXPECT_FALSE(AUv3WrapperTestSeam::engine(*wrapper).hostToProcessorRing.getNextChange(id, value, offset)) << "the ring is not the render thread's";
    EXPECT_EQ(wrapper->parameterTree()->parameterWithAddress(6)->value(), 0.75f);
}

} // namespace
} // namespace wrappertest
