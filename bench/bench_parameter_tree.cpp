// The parameter tree of a large plug-in (2,000 parameters in 50 units): building it, beside the
// plug-in's own describe loop (every parameter described once, as any build must); and a host
// setting every parameter once per block (tree -> value observer -> the processor ring, and the
// main queue's calls of the edit controller that the wrapper's observer posts), beside the same
// number of plain ring insertions (taken out again) measured in the same run.
//
// Measured on the release preset: a rebuild cost 24-25 times the describe loop (ratio 0.040-0.043)
// with a unit walk and a group search per parameter; 6.8-6.9 times (0.145-0.147) with the group
// looked up once per unit, one allocation per parameter and no set while the tree is assembled.
// About two of those are the plug-in's own calls (describeParameter and getNormalizedValue).
// 4.7-4.9 times (0.20-0.21; 6.9-7.1 times, 0.14-0.145, for the build before, in the same
// alternating runs, best of six each, on a machine shared with other builds: 380 against 545
// microseconds per build, 80 per describe loop) once the tree tells parameters from groups by
// a kind instead of dynamic_cast, lists each parameter by the slot that holds it (no reference
// count per entry) and merges the runs of addresses already in order instead of sorting, a
// parameter is one smaller allocation (value strings and dependents apart) whose texts are moved
// in once, the plug-in's record is cleared by the C library's memset instead of an inlined
// `rep stos`, texts are read in one pass and each group's list is made at its final size.
// A host's change along the processor path: 0.001 of the ring insertions (3.9e+05 changes a
// second) while each change asked the system twice whether it ran on the main thread; 0.025-0.046
// (1.6e+07 a second) once that question is a comparison and is asked only while the main thread
// tells the tree of render edits. With the controller's calls on the main queue: 2.1e+05 changes
// a second, then 4.0-5.3e+05.
#include "baselineratio.h"

#include "orvanne/pluginbase.h"
#include "platform/nsrunloop.h"
#include "testsupport/mockplugin.h"
#include "testsupport/mockpresets.h"
#include "testsupport/wrappertestseam.h"
#include "wrapper/auv3wrapper.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace {

constexpr int32 parameterCount = 2000;
constexpr int32 unitCount = 50;
constexpr ParameterId firstParameter = 1000;

testsupport::PluginConfig largePlugIn() {
    testsupport::PluginConfig config = testsupport::stereoEffectConfig();
    auto& c = config.controller;
    c.units = {testsupport::makeUnit(rootUnitId, -1, "Root")};
    // Chains of ten: unit 1 under the root, 2 under 1, ... 11 under the root again.
    for (int32 u = 1; u <= unitCount; ++u)
        c.units.push_back(testsupport::makeUnit(u, u % 10 == 1 ? rootUnitId : u - 1, "Unit " + std::to_string(u)));
    c.parameters.clear();
    for (int32 i = 0; i < parameterCount; ++i)
        c.parameters.push_back(testsupport::makeParameter(firstParameter + static_cast<ParameterId>(i),
                                                          "Parameter " + std::to_string(i), 1 + i % unitCount,
                                                          ParameterInfo::flagAutomatable, 0, 0.5, "%"));
    c.programLists.clear();
    return config;
}

// A wrapper without a plug-in module, given the large plug-in's edit controller directly.
class LargeWrapper {
public:
    LargeWrapper() : plugin(testsupport::MockPlugin::create(largePlugIn(), 1024)) {
        wrapper = platform::AUAudioUnit::create<AUv3Wrapper>(platform::AudioComponentDescription{}, 0, nullptr);
        IPtr<FUnknown> factory(plugin->makeFactory());
        FUnknownPtr<IPluginFactory> creator(factory);
        void* controller = nullptr;
        if (creator)
            creator->createObject(testsupport::stereoEffectControllerClass.data, IEditController::iid.data, &controller);
        AUv3WrapperTestSeam::useController(*wrapper, static_cast<IEditController*>(controller));
        // Room for every parameter of a block, so the host's changes are all carried.
        AUv3WrapperTestSeam::engine(*wrapper).hostToProcessorRing.setMaxParameters(parameterCount);
        AUv3WrapperTestSeam::parameters(*wrapper).updateParameters();
        drain();
    }

    // Takes what reached the processor ring, as the baseline does, and runs the main queue's
    // calls of the edit controller. Answers how many changes the ring held.
    int32 drain() {
        int32 taken = 0;
        ParameterId id = 0;
        ParamValue value = 0;
        int32 offset = 0;
        while (AUv3WrapperTestSeam::engine(*wrapper).hostToProcessorRing.getNextChange(id, value, offset)) ++taken;
        platform::NSRunLoop::mainRunLoop().processPending();
        return taken;
    }

    std::shared_ptr<testsupport::MockPlugin> plugin;
    std::shared_ptr<AUv3Wrapper> wrapper;
};

// The baseline: the same number of changes straight into the ring and out again.
void BM_RingInsertions(benchmark::State& state) {
    ParameterChangeTransfer ring(parameterCount);
    double value = 0.25;
    for (auto _ : state) {
        for (int32 i = 0; i < parameterCount; ++i)
            ring.tryAddChange(firstParameter + static_cast<ParameterId>(i), value, 0);
        ParameterId id = 0;
        ParamValue taken = 0;
        int32 offset = 0;
        while (ring.getNextChange(id, taken, offset)) benchmark::DoNotOptimize(taken);
        value = 0.75 - value;
    }
    state.SetItemsProcessed(state.iterations() * parameterCount);
}

// The floor of any build: asking the plug-in for every parameter's description.
void BM_DescribeLoop(benchmark::State& state) {
    LargeWrapper large;
    IEditController* controller = large.wrapper->editcontroller();
    for (auto _ : state) {
        const int32 count = controller->countParameters();
        for (int32 i = 0; i < count; ++i) {
            ParameterInfo info{};
            controller->describeParameter(i, info);
            benchmark::DoNotOptimize(info);
        }
    }
    state.SetItemsProcessed(state.iterations() * parameterCount);
}

void BM_BuildTree(benchmark::State& state) {
    LargeWrapper large;
    for (auto _ : state) {
        AUv3WrapperTestSeam::parameters(*large.wrapper).updateParameters();
        benchmark::DoNotOptimize(large.wrapper->parameterTree().get());
    }
    if (large.wrapper->parameterTree()->allParameters().size() != static_cast<size_t>(parameterCount))
        state.SkipWithError("the tree is incomplete");
    state.SetItemsProcessed(state.iterations() * parameterCount);
}

void BM_HostSetsEveryParameter(benchmark::State& state) {
    LargeWrapper large;
    const auto parameters = large.wrapper->parameterTree()->allParameters();
    float value = 0.25f;
    int32 carried = 0;
    for (auto _ : state) {
        for (const auto& parameter : parameters) parameter->setValue(value);
        carried = large.drain();
        value = 0.75f - value;
    }
    if (carried != parameterCount) state.SkipWithError("changes were lost");
    state.SetItemsProcessed(state.iterations() * parameterCount);
}

// The processor's share alone: the wrapper's own observer (the main-queue hand-over to the edit
// controller) is taken off the tree.
void BM_HostSetsEveryParameterProcessorPath(benchmark::State& state) {
    LargeWrapper large;
    const auto tree = large.wrapper->parameterTree();
    tree->removeParameterObserver(AUv3WrapperTestSeam::parameters(*large.wrapper).observerToken());
    const auto parameters = tree->allParameters();
    float value = 0.25f;
    int32 carried = 0;
    for (auto _ : state) {
        for (const auto& parameter : parameters) parameter->setValue(value);
        carried = large.drain();
        value = 0.75f - value;
    }
    if (carried != parameterCount) state.SkipWithError("changes were lost");
    state.SetItemsProcessed(state.iterations() * parameterCount);
}

BENCHMARK(BM_RingInsertions);
BENCHMARK(BM_DescribeLoop);
BENCHMARK(BM_BuildTree);
BENCHMARK(BM_HostSetsEveryParameter);
BENCHMARK(BM_HostSetsEveryParameterProcessorPath);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BaselineRatioReporter reporter({{"BM_BuildTree", "BM_DescribeLoop"},
                                    {"BM_HostSetsEveryParameter", "BM_RingInsertions"},
                                    {"BM_HostSetsEveryParameterProcessorPath", "BM_RingInsertions"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
