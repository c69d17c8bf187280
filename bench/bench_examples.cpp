// What the example plug-ins cost on the render thread, called directly as a host's processing
// thread would: the effect's processBlock on a stereo block, and the instrument's with 1 and 16
// voices sounding, each beside a plain gain loop over the same frames in the same run. Prints
// the ratio of frames per second: how many gain loops one plug-in block is worth.
#include "baselineratio.h"

#include "examples/effect/effectprocessor.h"
#include "examples/instrument/processor.h"
#include "hosting/eventlist.h"
#include "hosting/parameterchanges.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace {

constexpr int32 frames = 512;
constexpr double sampleRate = 48000;

// Stereo buffers and the process data that points at them.
struct StereoBlock {
    StereoBlock() {
        for (int c = 0; c < 2; ++c) {
            in[c].resize(frames);
            out[c].resize(frames);
            for (int32 i = 0; i < frames; ++i)
                in[c][static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * i / sampleRate));
            inPointers[c] = in[c].data();
            outPointers[c] = out[c].data();
        }
        inBus.numChannels = 2;
        inBus.channelBuffers32 = inPointers;
        outBus.numChannels = 2;
        outBus.channelBuffers32 = outPointers;
        data.symbolicSampleSize = sampleSize32;
        data.numSamples = frames;
        data.numOutputs = 1;
        data.outputs = &outBus;
        data.inputParameterChanges = &inChanges;
        data.outputParameterChanges = &outChanges;
    }

    std::vector<float> in[2];
    std::vector<float> out[2];
    float* inPointers[2] = {};
    float* outPointers[2] = {};
    AudioBusBuffers inBus{};
    AudioBusBuffers outBus{};
    ParameterChanges inChanges{16};
    ParameterChanges outChanges{16};
    ProcessData data{};
};

void start(IAudioProcessor& processor, IComponent& component, SpeakerArrangement* inputs, int32 inputCount) {
    SpeakerArrangement stereo[1] = {arrangementStereo};
    processor.applyBusArrangements(inputs, inputCount, stereo, 1);
    ProcessingSetup setup{};
    setup.processMode = 0;
    setup.symbolicSampleSize = sampleSize32;
    setup.maxSamplesPerBlock = frames;
    setup.sampleRate = sampleRate;
    processor.configureProcessing(setup);
    component.activate(true);
    processor.enableProcessing(true);
}

// The baseline: the input at half gain into the output.
void BM_GainLoop(benchmark::State& state) {
    StereoBlock block;
    for (auto _ : state) {
        for (int c = 0; c < 2; ++c)
            for (int32 i = 0; i < frames; ++i) block.outPointers[c][i] = 0.5f * block.inPointers[c][i];
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_GainLoop);

// The effect on a stereo sine; with silentTail, on silence after one block of it, once the
// filter's tail has had a second to decay.
void runEffect(benchmark::State& state, bool silentTail) {
    IPtr<FUnknown> object(Examples::Effect::EffectProcessor::create());
    FUnknownPtr<IAudioProcessor> processor(object);
    FUnknownPtr<IComponent> component(object);
    StereoBlock block;
    block.data.numInputs = 1;
    block.data.inputs = &block.inBus;
    SpeakerArrangement stereo[1] = {arrangementStereo};
    start(*processor, *component, stereo, 1);
    if (silentTail) {
        processor->processBlock(block.data);
        for (int c = 0; c < 2; ++c) std::fill(block.in[c].begin(), block.in[c].end(), 0.0f);
        for (int b = 0; b < static_cast<int>(sampleRate) / frames; ++b) processor->processBlock(block.data);
    }
    for (auto _ : state) {
        processor->processBlock(block.data);
        block.outChanges.clearQueue();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void BM_EffectBlock(benchmark::State& state) { runEffect(state, false); }
BENCHMARK(BM_EffectBlock);

// Silence after a loud passage must cost what signal costs (a tail left to reach subnormal
// numbers costs several times that).
void BM_EffectTailBlock(benchmark::State& state) { runEffect(state, true); }
BENCHMARK(BM_EffectTailBlock);

// Voices notes held through the whole run.
void BM_InstrumentBlock(benchmark::State& state) {
    const auto voices = static_cast<int32>(state.range(0));
    IPtr<FUnknown> object(Examples::Instrument::Processor::create());
    FUnknownPtr<IAudioProcessor> processor(object);
    FUnknownPtr<IComponent> component(object);
    StereoBlock block;
    start(*processor, *component, nullptr, 0);
    EventList notes(voices);
    for (int32 v = 0; v < voices; ++v) {
        Event event{};
        event.type = Event::noteOnEvent;
        event.noteOn.pitch = static_cast<int16>(48 + v);
        event.noteOn.velocity = 0.8f;
        event.noteOn.noteId = v + 1;
        notes.addEvent(event);
    }
    block.data.inputEvents = &notes;
    processor->processBlock(block.data);
    block.data.inputEvents = nullptr;
    for (auto _ : state) {
        processor->processBlock(block.data);
        block.outChanges.clearQueue();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_InstrumentBlock)->Arg(1)->Arg(16);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BaselineRatioReporter reporter({{"BM_EffectBlock", "BM_GainLoop"},
                                    {"BM_InstrumentBlock/1", "BM_GainLoop"},
                                    {"BM_InstrumentBlock/16", "BM_GainLoop"},
                                    {"BM_EffectTailBlock", "BM_EffectBlock"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    return 0;
}
