// What the generic view costs: a tree of 2,000 parameters set one after another, as automation or
// a plug-in's render call sets them, beside the same settings with nobody watching (the baseline):
// with a view observing (its observer runs on the setting thread, the render thread included), and
// with the view then showing every change on the main thread (one pick-up of its 1/60 s timer).
// Prints the ratios of settings per second.
#include "baselineratio.h"

#include "platform/augenericview.h"
#include "platform/auaudiounit.h"
#include "platform/auparametertree.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace platform;

namespace {

constexpr int parameterCount = 2000;

class TreeUnit : public AUAudioUnit {
public:
    std::shared_ptr<AUParameterTree> parameterTree() override { return tree; }
    std::shared_ptr<AUParameterTree> tree;
};

// 2,000 continuous parameters in 20 groups, as a large plug-in has them.
std::shared_ptr<TreeUnit> largeUnit() {
    std::vector<std::shared_ptr<AUParameterNode>> groups;
    for (int g = 0; g < 20; ++g) {
        std::vector<std::shared_ptr<AUParameterNode>> members;
        for (int i = 0; i < parameterCount / 20; ++i) {
            const auto address = static_cast<AUParameterAddress>(g * 100 + i);
            members.push_back(AUParameterTree::createParameterWithIdentifier(
                std::to_string(address), "Parameter " + std::to_string(address), address, 0, 1,
                kAudioUnitParameterUnit_CustomUnit, "%",
                kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable, {}, {}));
        }
        groups.push_back(AUParameterTree::createGroupWithIdentifier("g" + std::to_string(g), "Group " + std::to_string(g),
                                                                    std::move(members)));
    }
    auto unit = AUAudioUnit::create<TreeUnit>(AudioComponentDescription{}, 0, nullptr);
    unit->tree = AUParameterTree::createTreeWithChildren(std::move(groups));
    return unit;
}

void setEveryParameter(const std::vector<std::shared_ptr<AUParameter>>& parameters, float& value) {
    for (const auto& parameter : parameters) parameter->setValue(value);
    value = 0.75f - value;
}

void BM_SetEveryParameterUnobserved(benchmark::State& state) {
    const auto unit = largeUnit();
    const auto parameters = unit->tree->allParameters();
    float value = 0.25f;
    for (auto _ : state) setEveryParameter(parameters, value);
    state.SetItemsProcessed(state.iterations() * parameterCount);
}

void BM_SetEveryParameterWithViewObserving(benchmark::State& state) {
    const auto unit = largeUnit();
    AUGenericView view(unit);
    const auto parameters = unit->tree->allParameters();
    float value = 0.25f;
    for (auto _ : state) setEveryParameter(parameters, value);
    state.SetItemsProcessed(state.iterations() * parameterCount);
}

void BM_SetEveryParameterAndShowInView(benchmark::State& state) {
    const auto unit = largeUnit();
    AUGenericView view(unit);
    const auto parameters = unit->tree->allParameters();
    float value = 0.25f;
    for (auto _ : state) {
        setEveryParameter(parameters, value);
        view.showChanges();
    }
    state.SetItemsProcessed(state.iterations() * parameterCount);
}

BENCHMARK(BM_SetEveryParameterUnobserved);
BENCHMARK(BM_SetEveryParameterWithViewObserving);
BENCHMARK(BM_SetEveryParameterAndShowInView);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    BaselineRatioReporter reporter(
        {{"BM_SetEveryParameterWithViewObserving", "BM_SetEveryParameterUnobserved"},
         {"BM_SetEveryParameterAndShowInView", "BM_SetEveryParameterUnobserved"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
