// The cost of the wrapper's render path: one render call through the audio unit's render block
// beside a direct processBlock call on the same plug-in with the same buffers, measured in the
// same run, for blocks of 32, 64, 256 and 1024 frames, without events and with 16 events per
// block (8 parameter changes and 8 MIDI messages). Prints the overhead per call and the ratio.
//
// The wrapper loads its plug-in through a real module, as the wrapper tests do: a host bundle
// with the test module as "plugin.mox3" is made the main bundle, and the module's factory asks
// this program (testHostPluginFactory) for a mock stereo effect whose processBlock is a gain.
#include "platform/nsbundle.h"
#include "platform/nsurl.h"
#include "testsupport/mockcomponent.h"
#include "testsupport/mockplugin.h"
#include "testsupport/mockpresets.h"
#include "testsupport/testbundle.h"
#include "wrapper/auv3wrapper.h"
#include "wrapper/moxbundle.h"

#include <benchmark/benchmark.h>

#include <cstdio>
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
        if (!unit || !unit->audioProcessor) return;
        unit->setMaximumFramesToRender(maxFrames);
        if (!unit->allocateRenderResourcesAndReturnError(nullptr)) return;

        output = platform::allocateAudioBufferList(2);
        for (std::uint32_t j = 0; j < 2; ++j) hostMemory[j].assign(maxFrames, 0.0f);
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
        ready = true;
    }

    // The host's output list: its own buffers, as most hosts pass them.
    platform::AudioBufferList* outputList(std::uint32_t frames) {
        for (std::uint32_t j = 0; j < 2; ++j) {
            output->buffer(j).mNumberChannels = 1;
            output->buffer(j).mDataByteSize = frames * sizeof(float);
            output->buffer(j).mData = hostMemory[j].data();
        }
        return output.get();
    }

    testsupport::TemporaryFolder folder;
    std::shared_ptr<AUv3Wrapper> unit;
    platform::AudioBufferListPtr output;
    std::vector<float> hostMemory[2];
    platform::AURenderPullInputBlock pull;
    std::vector<platform::AURenderEvent> records;
    bool ready = false;
};

Rig* rig = nullptr;

void renderThroughWrapper(benchmark::State& state, bool withEvents) {
    if (!rig->ready) {
        state.SkipWithError("the audio unit could not be set up");
        return;
    }
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    platform::AudioTimeStamp stamp{};
    const platform::AURenderBlock& block = rig->unit->renderBlock();
    const platform::AURenderEvent* events = withEvents ? rig->records.data() : nullptr;
    for (auto _ : state) {
        const platform::OSStatus status = (*block)(nullptr, &stamp, frames, 0, rig->outputList(frames), events, rig->pull);
        benchmark::DoNotOptimize(status);
        stamp.mSampleTime += frames;
    }
    state.SetItemsProcessed(state.iterations());
}

// The plug-in called directly with the process data a render call left behind (the same bus
// buffers); with events, the same number of events and parameter points stay in its input lists.
void processDirectly(benchmark::State& state, bool withEvents) {
    if (!rig->ready) {
        state.SkipWithError("the audio unit could not be set up");
        return;
    }
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    platform::AudioTimeStamp stamp{};
    (*rig->unit->renderBlock())(nullptr, &stamp, frames, 0, rig->outputList(frames), nullptr, rig->pull);
    AUv3Wrapper& unit = *rig->unit;
    unit.inputEvents.clear();
    unit.inputParamChanges.clearQueue();
    if (withEvents) {
        for (int k = 0; k < eventsPerKind; ++k) {
            Event event{};
            event.type = k % 2 == 0 ? Event::noteOnEvent : Event::noteOffEvent;
            event.sampleOffset = k;
            event.noteOn.pitch = static_cast<int16>(60 + k / 2);
            unit.inputEvents.addEvent(event);
            int32 index = 0;
            if (IParamValueQueue* queue = unit.inputParamChanges.addParameterData(k % 2 == 0 ? 100 : 101, index))
                queue->addPoint(k, 0.1 * k, index);
        }
    }
    IAudioProcessor& processor = *unit.audioProcessor;
    for (auto _ : state) {
        const ResultCode result = processor.processBlock(unit.processData);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
    unit.inputEvents.clear();
    unit.inputParamChanges.clearQueue();
}

void BM_WrapperRender(benchmark::State& state) { renderThroughWrapper(state, false); }
void BM_DirectProcess(benchmark::State& state) { processDirectly(state, false); }
void BM_WrapperRenderEvents(benchmark::State& state) { renderThroughWrapper(state, true); }
void BM_DirectProcessEvents(benchmark::State& state) { processDirectly(state, true); }

BENCHMARK(BM_WrapperRender)->Arg(32)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_DirectProcess)->Arg(32)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_WrapperRenderEvents)->Arg(32)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_DirectProcessEvents)->Arg(32)->Arg(64)->Arg(256)->Arg(1024);

// Per pair of the same block size: the wrapper's overhead per call and its speed relative to the
// direct call.
class OverheadReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const auto rate = run.counters.find("items_per_second");
            if (rate != run.counters.end() && rate->second.value > 0)
                nanosecondsPerCall[run.run_name.str()] = 1e9 / rate->second.value;
        }
    }

    void printOverheads() const {
        for (const char* kind : {"", "Events"}) {
            for (const int frames : {32, 64, 256, 1024}) {
                const std::string size = "/" + std::to_string(frames);
                const auto wrapper = nanosecondsPerCall.find("BM_WrapperRender" + std::string(kind) + size);
                const auto direct = nanosecondsPerCall.find("BM_DirectProcess" + std::string(kind) + size);
                if (wrapper == nanosecondsPerCall.end() || direct == nanosecondsPerCall.end()) continue;
                std::printf("%-7s %5d frames: wrapper %8.1f ns, direct %8.1f ns, overhead %8.1f ns per call, "
                            "ratio %.2f\n",
                            *kind ? "events" : "plain", frames, wrapper->second, direct->second,
                            wrapper->second - direct->second, wrapper->second / direct->second);
            }
        }
    }

private:
    std::map<std::string, double> nanosecondsPerCall;
};

} // namespace

int main(int argc, char** argv) {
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
