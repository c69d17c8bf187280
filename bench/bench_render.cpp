// The cost of the wrapper's render path: one render call beside a direct processBlock call on the
// same plug-in with the same buffers, measured in the same run, for blocks of 32, 64, 256 and 1024
// frames; without events, with 16 parameter events, and with 16 mixed events (8 parameter changes
// and 8 MIDI messages). Two ways in: the wrapper's own block (internalRenderBlock, what the wrapper
// costs) and the block hosts call (renderBlock, with the platform's checks and MIDI queue).
// Prints the overhead per call, the ratio to the direct call and the cost per event.
//
// Before the render engine (same machine, release, 32 frames): wrapper 225 ns against 22.7 ns
// direct (ratio 9.9), 1,156 ns with 16 mixed events (about 58 ns per event).
// After (same machine, release, 32 frames, under load from other builds): wrapper 73 ns against
// 28 ns direct (ratio 2.6); under callgrind 756 instructions against 272 (484 of overhead, from
// 1,967 before), 78 instructions per parameter event.
//
// With --instructions=N the program instead makes N calls of each kind at 32 frames between
// callgrind dumps, for scripts/render-instructions.sh, which turns them into instructions per call.
//
// The wrapper loads its plug-in through a real module, as the wrapper tests do: a host bundle
// with the test module as "plugin.mox3" is made the main bundle, and the module's factory asks
// this program (testHostPluginFactory) for a mock stereo effect whose processBlock is a gain.
#include "percallreporter.h"
#include "stereohostoutput.h"
#include "platform/nsbundle.h"
#include "platform/nsurl.h"
#include "testsupport/mockcomponent.h"
#include "testsupport/mockplugin.h"
#include "testsupport/mockpresets.h"
#include "testsupport/testbundle.h"
#include "testsupport/wrappertestseam.h"
#include "wrapper/auv3wrapper.h"
#include "wrapper/moxbundle.h"

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace {

std::shared_ptr<testsupport::MockPlugin> hostedPlugin;

} // namespace

// What the test module's GetPluginFactory forwards to.
extern "C" __attribute__((visibility("default"))) FUnknown* testHostPluginFactory() {
    return hostedPlugin ? testsupport::makeMockFactory(hostedPlugin) : nullptr;
}

namespace {

constexpr std::uint32_t maxFrames = 1024;
constexpr int eventsPerKind = 8;

// The plug-in's work: the input at half gain.
ResultCode halfGain(ProcessData& data) {
    const int32 buses = std::min(data.numInputs, data.numOutputs);
    for (int32 b = 0; b < buses; ++b) {
        const int32 channels = std::min(data.inputs[b].numChannels, data.outputs[b].numChannels);
        for (int32 c = 0; c < channels; ++c) {
            const float* in = data.inputs[b].channelBuffers32[c];
            float* out = data.outputs[b].channelBuffers32[c];
            for (int32 f = 0; f < data.numSamples; ++f) out[f] = 0.5f * in[f];
        }
    }
    return resultOk;
}

// One audio unit with allocated render resources for the whole run, and what a host hands it.
struct Rig {
    Rig() {
        testsupport::BundleSpec module;
        module.executableSource = std::string(TEST_MODULE_DIR) + "/testmodule_good.so";
        module.withPlugInsFolder = false;
        testsupport::BundleSpec hostSpec;
        hostSpec.info["SupportedNumChannels"] = "22";
        const std::string host = testsupport::makeBundle(folder.path() + "/Host.app", hostSpec);
        testsupport::makeBundle(testsupport::plugInsFolder(host) + "/plugin.mox3", module);
        platform::NSBundle::setMainBundle(platform::NSBundle::bundleWithURL(platform::NSURL::fileURLWithPath(host)));

        testsupport::PluginConfig config = testsupport::stereoEffectConfig();
        config.component.onProcess = halfGain;
        config.component.processRecordCapacity = 0; // the plug-in does its work only
        hostedPlugin = testsupport::MockPlugin::create(config, 16);
        platform::AudioComponentDescription description{};
        description.componentType = platform::UTGetOSTypeFromString("aufx");
        description.componentSubType = platform::UTGetOSTypeFromString("mox3");
        description.componentManufacturer = platform::UTGetOSTypeFromString("Orvn");
        unit = platform::AUAudioUnit::create<AUv3Wrapper>(description, 0, nullptr);
        if (!unit || !AUv3WrapperTestSeam::processor(*unit)) return;
        unit->setMaximumFramesToRender(maxFrames);
        if (!unit->allocateRenderResourcesAndReturnError(nullptr)) return;

        pull = platform::makeBlock<platform::AURenderPullInputBlock>(
            [](platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp*, platform::AUAudioFrameCount,
               platform::NSInteger, platform::AudioBufferList*) -> platform::OSStatus {
                return platform::noErr; // the input is in place
            });
        // 8 parameter changes on two parameters, 8 MIDI notes starting and ending.
        records.resize(2 * eventsPerKind);
        for (int k = 0; k < eventsPerKind; ++k) {
            platform::AURenderEvent& parameter = records[static_cast<std::size_t>(k)];
            parameter.parameter.eventType = platform::AURenderEventParameter;
            parameter.parameter.eventSampleTime = k;
            parameter.parameter.parameterAddress = k % 2 == 0 ? 100 : 101;
            parameter.parameter.value = 0.1f * static_cast<float>(k);
            platform::AURenderEvent& midi = records[static_cast<std::size_t>(eventsPerKind + k)];
            midi.MIDI.eventType = platform::AURenderEventMIDI;
            midi.MIDI.eventSampleTime = k;
            midi.MIDI.length = 3;
            midi.MIDI.data[0] = k % 2 == 0 ? 0x90 : 0x80;
            midi.MIDI.data[1] = static_cast<std::uint8_t>(60 + k / 2);
            midi.MIDI.data[2] = 100;
        }
        for (std::size_t i = 0; i + 1 < records.size(); ++i) records[i].head.next = &records[i + 1];
        // 16 parameter changes on 16 parameters.
        parameterRecords.resize(2 * eventsPerKind);
        for (std::size_t k = 0; k < parameterRecords.size(); ++k) {
            platform::AURenderEvent& parameter = parameterRecords[k];
            parameter.parameter.eventType = platform::AURenderEventParameter;
            parameter.parameter.parameterAddress = 100 + k % 2;
            parameter.parameter.value = 0.05f * static_cast<float>(k);
            if (k + 1 < parameterRecords.size()) parameter.head.next = &parameterRecords[k + 1];
        }
        internalBlock = unit->internalRenderBlock();
        ready = true;
    }

    // The host's output list: its own buffers, as most hosts pass them.
    platform::AudioBufferList* outputList(std::uint32_t frames) { return output.prepare(frames); }

    testsupport::TemporaryFolder folder;
    std::shared_ptr<AUv3Wrapper> unit;
    StereoHostOutput output{maxFrames};
    platform::AURenderPullInputBlock pull;
    std::vector<platform::AURenderEvent> records;
    std::vector<platform::AURenderEvent> parameterRecords;
    platform::AUInternalRenderBlock internalBlock;
    bool ready = false;
};

Rig* rig = nullptr;

enum class Events { none, parameters, mixed };
enum class Path { wrapper, host };

const platform::AURenderEvent* eventsOf(Events kind) {
    switch (kind) {
    case Events::parameters: return rig->parameterRecords.data();
    case Events::mixed: return rig->records.data();
    case Events::none: break;
    }
    return nullptr;
}

// One call through the wrapper's own block or the hosts' block.
platform::OSStatus renderOnce(Path path, std::uint32_t frames, platform::AudioTimeStamp& stamp,
                              const platform::AURenderEvent* events) {
    const platform::OSStatus status =
        path == Path::wrapper
            ? (*rig->internalBlock)(nullptr, &stamp, frames, 0, rig->outputList(frames), events, rig->pull)
            : (*rig->unit->renderBlock())(nullptr, &stamp, frames, 0, rig->outputList(frames), events, rig->pull);
    stamp.mSampleTime += frames;
    return status;
}

void renderThroughWrapper(benchmark::State& state, Path path, Events kind) {
    if (!rig->ready) {
        state.SkipWithError("the audio unit could not be set up");
        return;
    }
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    platform::AudioTimeStamp stamp{};
    const platform::AURenderEvent* events = eventsOf(kind);
    for (auto _ : state) benchmark::DoNotOptimize(renderOnce(path, frames, stamp, events));
    state.SetItemsProcessed(state.iterations());
}

// Fills the plug-in's input lists as a render call with kind's events leaves them.
void fillDirectInput(Events kind) {
    RenderEngine& engine = AUv3WrapperTestSeam::engine(*rig->unit);
    engine.inputEvents.clear();
    engine.inputParamChanges.clearQueue();
    for (int k = 0; kind != Events::none && k < 2 * eventsPerKind; ++k) {
        if (kind == Events::mixed && k >= eventsPerKind) {
            Event event{};
            event.type = k % 2 == 0 ? Event::noteOnEvent : Event::noteOffEvent;
            event.sampleOffset = k;
            event.noteOn.pitch = static_cast<int16>(60 + k / 2);
            engine.inputEvents.addEvent(event);
            continue;
        }
        int32 index = 0;
        if (IParamValueQueue* queue = engine.inputParamChanges.addParameterData(k % 2 == 0 ? 100 : 101, index))
            queue->addPoint(0, 0.05 * k, index);
    }
}

// The plug-in called directly with the process data a render call left behind (the same bus
// buffers) and the same events and parameter points in its input lists.
void processDirectly(benchmark::State& state, Events kind) {
    if (!rig->ready) {
        state.SkipWithError("the audio unit could not be set up");
        return;
    }
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    platform::AudioTimeStamp stamp{};
    renderOnce(Path::wrapper, frames, stamp, nullptr);
    fillDirectInput(kind);
    RenderEngine& engine = AUv3WrapperTestSeam::engine(*rig->unit);
    IAudioProcessor& processor = *AUv3WrapperTestSeam::processor(*rig->unit);
    for (auto _ : state) benchmark::DoNotOptimize(processor.processBlock(engine.processData));
    state.SetItemsProcessed(state.iterations());
    fillDirectInput(Events::none);
}

void BM_WrapperRender(benchmark::State& state) { renderThroughWrapper(state, Path::wrapper, Events::none); }
void BM_HostRender(benchmark::State& state) { renderThroughWrapper(state, Path::host, Events::none); }
void BM_DirectProcess(benchmark::State& state) { processDirectly(state, Events::none); }
void BM_WrapperRenderParameters(benchmark::State& state) { renderThroughWrapper(state, Path::wrapper, Events::parameters); }
void BM_DirectProcessParameters(benchmark::State& state) { processDirectly(state, Events::parameters); }
void BM_WrapperRenderEvents(benchmark::State& state) { renderThroughWrapper(state, Path::wrapper, Events::mixed); }
void BM_DirectProcessEvents(benchmark::State& state) { processDirectly(state, Events::mixed); }

BENCHMARK(BM_WrapperRender)->Arg(32)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_HostRender)->Arg(32)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_DirectProcess)->Arg(32)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_WrapperRenderParameters)->Arg(32)->Arg(256);
BENCHMARK(BM_DirectProcessParameters)->Arg(32)->Arg(256);
BENCHMARK(BM_WrapperRenderEvents)->Arg(32)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_DirectProcessEvents)->Arg(32)->Arg(64)->Arg(256)->Arg(1024);

// ---- --instructions=N: N calls per phase between callgrind dumps (no-ops outside valgrind)

__attribute__((noinline)) void directCalls(int calls) {
    IAudioProcessor& processor = *AUv3WrapperTestSeam::processor(*rig->unit);
    for (int i = 0; i < calls; ++i) benchmark::DoNotOptimize(processor.processBlock(AUv3WrapperTestSeam::engine(*rig->unit).processData));
}

__attribute__((noinline)) void wrapperCalls(int calls, Events kind) {
    platform::AudioTimeStamp stamp{};
    const platform::AURenderEvent* events = eventsOf(kind);
    for (int i = 0; i < calls; ++i) benchmark::DoNotOptimize(renderOnce(Path::wrapper, 32, stamp, events));
}

int countInstructions(int calls) {
    if (!rig->ready) {
        std::fprintf(stderr, "the audio unit could not be set up\n");
        return 1;
    }
    platform::AudioTimeStamp stamp{};
    renderOnce(Path::wrapper, 32, stamp, nullptr); // warm: the direct calls reuse its buffers
    wrapperCalls(calls, Events::none);
    wrapperCalls(calls, Events::parameters);
    CALLGRIND_ZERO_STATS;
    directCalls(calls);
    CALLGRIND_DUMP_STATS_AT("direct");
    wrapperCalls(calls, Events::none);
    CALLGRIND_DUMP_STATS_AT("wrapper");
    wrapperCalls(calls, Events::parameters);
    CALLGRIND_DUMP_STATS_AT("parameters");
    std::printf("calls per phase: %d\n", calls);
    return 0;
}

// Per pair of the same block size: the wrapper's overhead per call and its speed relative to the
// direct call.
class OverheadReporter : public PerCallReporter {
public:
    void printOverheads() const {
        for (const int frames : {32, 64, 256, 1024}) {
            const std::string size = std::string("/").append(std::to_string(frames));
            const double direct = perCall("BM_DirectProcess" + size);
            for (const char* path : {"Wrapper", "Host"}) {
                const double wrapped = perCall(std::string("BM_") + path + "Render" + size);
                if (wrapped < 0 || direct <= 0) continue;
                std::printf("plain   %-7s %5d frames: %8.1f ns, direct %8.1f ns, overhead %8.1f ns per call, ratio %.2f\n",
                            path, frames, wrapped, direct, wrapped - direct, wrapped / direct);
            }
        }
        for (const char* kind : {"Parameters", "Events"}) {
            for (const int frames : {32, 64, 256, 1024}) {
                const std::string size = std::string("/").append(std::to_string(frames));
                const double wrapped = perCall(std::string("BM_WrapperRender") + kind + size);
                const double direct = perCall(std::string("BM_DirectProcess") + kind + size);
                const double plain = perCall("BM_WrapperRender" + size);
                const double plainDirect = perCall("BM_DirectProcess" + size);
                if (wrapped < 0 || direct <= 0 || plain < 0 || plainDirect <= 0) continue;
                // What the 16 events add to the wrapper's call beyond what they add to the plug-in's.
                const double perEvent = ((wrapped - plain) - (direct - plainDirect)) / (2 * eventsPerKind);
                std::printf("%-10s %5d frames: wrapper %8.1f ns, direct %8.1f ns, ratio %.2f, %6.1f ns per event\n",
                            kind, frames, wrapped, direct, wrapped / direct, perEvent);
            }
        }
    }

};

} // namespace

int main(int argc, char** argv) {
    constexpr const char* instructionsOption = "--instructions=";
    if (argc == 2 && std::strncmp(argv[1], instructionsOption, std::strlen(instructionsOption)) == 0) {
        Rig theRig;
        rig = &theRig;
        return countInstructions(std::atoi(argv[1] + std::strlen(instructionsOption)));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Rig theRig;
    rig = &theRig;
    OverheadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printOverheads();
    benchmark::Shutdown();
    return 0;
}
