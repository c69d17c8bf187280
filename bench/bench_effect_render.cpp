// The wrapper's render call around the example effect at 256 frames (and 64, 1024), beside the
// effect's own processBlock on the process data the call left behind, in the same run: how much of
// a real plug-in's block the wrapper adds. Also with --instructions=N, N calls of each at 256 frames
// between callgrind dumps (scripts/render-instructions.sh effect).
//
// One module per process: main() makes the container bundle its main bundle before anything loads.
#include "percallreporter.h"
#include "stereohostoutput.h"
#include "orvanne/mox/audioprocessor.h"
#include "platform/audiocomponentdescription.h"
#include "platform/nsbundle.h"
#include "platform/nsurl.h"
#include "testsupport/wrappertestseam.h"
#include "wrapper/auv3wrapper.h"

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <cmath>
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

// One Rig, built in main() and reached through a global pointer, holds the loaded effect, its
// input samples and its output buffers, and both sides of the comparison run on it. Rig::render()
// goes through the wrapper's render block. The direct side fetches the engine's process data and
// the processor through the test seam and calls the processor itself, so a wrapper render of the
// same size has to come first. main() either runs the registered benchmarks and prints their
// ratios, or makes a fixed number of calls between callgrind dumps.
constexpr std::uint32_t maxFrames = 1024;

// Setup returns at the first step that fails and leaves ready false; code that renders checks that
// flag first, because block and pull are set only on the way to the end.
struct Rig {
    Rig() {
        platform::AudioComponentDescription description{};
        description.componentType = platform::UTGetOSTypeFromString("aufx");
        description.componentSubType = platform::UTGetOSTypeFromString("mox3");
        description.componentManufacturer = platform::UTGetOSTypeFromString("Orvn");
        unit = platform::AUAudioUnit::create<AUv3Wrapper>(description, 0, nullptr);
        if (!unit || !unit->hasProcessor()) return;
        // The maximum must be set before the render resources are allocated, as they are sized by
        // it. A benchmark size above 1024 needs maxFrames raised too, since the input vectors hold
        // just that many samples.
        unit->setMaximumFramesToRender(maxFrames);
        if (!unit->allocateRenderResourcesAndReturnError(nullptr)) return;
        block = unit->internalRenderBlock();
        for (auto& channel : input) {
            channel.resize(maxFrames);
            // A sine of peak 0.5 at 0.05 radians a sample, about 126 samples a cycle, so the
            // effect works on signal and not on silence.
            for (std::uint32_t i = 0; i < maxFrames; ++i) channel[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
        }
        // The input in place: the host's samples copied into the unit's buffer, as a host's own
        // graph would deliver them.
        pull = platform::makeBlock<platform::AURenderPullInputBlock>(
            [this](platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp*, platform::AUAudioFrameCount frames,
                   platform::NSInteger, platform::AudioBufferList* list) -> platform::OSStatus {
                // Bounded by the list's own buffers and by the two input channels there are: a
                // mono list takes only the first. The samples go to wherever mData already points.
                for (std::uint32_t j = 0; j < list->mNumberBuffers && j < 2; ++j)
                    std::memcpy(list->buffer(j).mData, input[j].data(), frames * sizeof(float));
                return platform::noErr;
            });
        ready = true;
    }

    platform::AudioBufferList* outputList(std::uint32_t frames) { return output.prepare(frames); }

    // Moves the time stamp on by the block just rendered, whatever the status, so that calls
    // follow each other without gaps: three calls of 256 frames start at 0, 256 and 512. No render
    // events are passed, so only audio work is timed.
    platform::OSStatus render(std::uint32_t frames) {
        const platform::OSStatus status = (*block)(nullptr, &stamp, frames, 0, outputList(frames), nullptr, pull);
        stamp.mSampleTime += frames;
        return status;
    }

    std::shared_ptr<AUv3Wrapper> unit;
    platform::AUInternalRenderBlock block;
    StereoHostOutput output{maxFrames};
    std::vector<float> input[2];
    // Captures this, so the Rig has to stay at the address where it was constructed.
    platform::AURenderPullInputBlock pull;
    platform::AudioTimeStamp stamp{};
    bool ready = false;
};

// Points at a local of main(), which sets it before any benchmark or counted call runs.
Rig* rig = nullptr;

void BM_EffectThroughWrapper(benchmark::State& state) {
    if (!rig->ready) return state.SkipWithError("the effect could not be set up");
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(rig->render(frames));
    // Items are render calls, not frames.
    state.SetItemsProcessed(state.iterations());
}

// The effect's processBlock on the buffers and pointers the last render call set up, the input
// copied in as the pull block does.
void BM_EffectDirect(benchmark::State& state) {
    if (!rig->ready) return state.SkipWithError("the effect could not be set up");
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    // Makes the process data describe this frame count. Without it, the 64-frame run could process
    // the 1024 frames left by the benchmark before it.
    rig->render(frames);
    ProcessData& data = AUv3WrapperTestSeam::engine(*rig->unit).processData;
    IAudioProcessor& processor = *AUv3WrapperTestSeam::processor(*rig->unit);
    for (auto _ : state) {
        // Copied inside the timed loop because the wrapper's side pays for the same copy in its
        // pull block; outside it, the copy would count as wrapper overhead.
        for (int32 c = 0; c < data.inputs[0].numChannels && c < 2; ++c)
            std::memcpy(data.inputs[0].channelBuffers32[c], rig->input[c].data(), frames * sizeof(float));
        benchmark::DoNotOptimize(processor.processBlock(data));
    }
    state.SetItemsProcessed(state.iterations());
}

// The argument becomes part of the reported name, as in BM_EffectDirect/256, and printRatios()
// looks results up by that name, so its list of sizes must match these.
BENCHMARK(BM_EffectThroughWrapper)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_EffectDirect)->Arg(64)->Arg(256)->Arg(1024);

class RatioReporter : public PerCallReporter {
public:
    void printRatios() const {
        for (const int frames : {64, 256, 1024}) {
            const std::string size = std::string("/").append(std::to_string(frames));
            const double wrapped = perCall("BM_EffectThroughWrapper" + size);
            const double direct = perCall("BM_EffectDirect" + size);
            // Passes over a size without a usable pair of results, and keeps zero out of the
            // divisor. With 1200 ns wrapped and 1000 ns direct, the line shows an overhead of 200
            // ns and a ratio of 1.200.
            if (wrapped < 0 || direct <= 0) continue;
            std::printf("effect %5d frames: wrapper %8.1f ns, direct %8.1f ns, overhead %7.1f ns, ratio %.3f\n", frames,
                        wrapped, direct, wrapped - direct, wrapped / direct);
        }
    }

};

// Needs a 256-frame render before it, as the copy size is fixed and the process data is used as
// found. Kept out of line so that callgrind shows it as a function of its own.
__attribute__((noinline)) void directCalls(int calls) {
    ProcessData& data = AUv3WrapperTestSeam::engine(*rig->unit).processData;
    IAudioProcessor& processor = *AUv3WrapperTestSeam::processor(*rig->unit);
    for (int i = 0; i < calls; ++i) {
        for (int32 c = 0; c < data.inputs[0].numChannels && c < 2; ++c)
            std::memcpy(data.inputs[0].channelBuffers32[c], rig->input[c].data(), 256 * sizeof(float));
        benchmark::DoNotOptimize(processor.processBlock(data));
    }
}

__attribute__((noinline)) void wrapperCalls(int calls) {
    for (int i = 0; i < calls; ++i) benchmark::DoNotOptimize(rig->render(256));
}

} // namespace

int main(int argc, char** argv) {
    auto bundle = platform::NSBundle::bundleWithURL(platform::NSURL::fileURLWithPath(EFFECT_BENCH_BUNDLE));
    if (!bundle) {
        std::fprintf(stderr, "the bundle %s is missing: build the target first\n", EFFECT_BENCH_BUNDLE);
        return 1;
    }
    platform::NSBundle::setMainBundle(bundle);
    Rig theRig;
    rig = &theRig;
    constexpr const char* instructionsOption = "--instructions=";
    // Taken only as the sole argument; otherwise Google Benchmark gets the whole command line.
    if (argc == 2 && std::strncmp(argv[1], instructionsOption, std::strlen(instructionsOption)) == 0) {
        if (!rig->ready) return 1;
        const int calls = std::atoi(argv[1] + std::strlen(instructionsOption));
        // An uncounted round: it leaves 256-frame process data for directCalls() and absorbs
        // first-call costs, which the zeroing below then discards.
        wrapperCalls(calls);
        CALLGRIND_ZERO_STATS;
        directCalls(calls);
        // Dumping also zeroes the counters, so the second dump holds the wrapper's calls alone.
        CALLGRIND_DUMP_STATS_AT("direct");
        wrapperCalls(calls);
        CALLGRIND_DUMP_STATS_AT("wrapper");
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
