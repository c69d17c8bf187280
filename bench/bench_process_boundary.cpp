// The process boundary's cost.
//
//   - The floor: one ring of the render doorbell and its answer from a server in another process
//     (fork), beside the same round trip between two threads of one process.
//   - A render call of the packaged example through an out-of-process audio unit beside the same
//     call of the same extension loaded in process, stereo, at 32, 256 and 1,024 frames: the extra
//     time of the boundary, to be compared with the floor.
//   - Making (and dropping) an audio unit out of process beside in process, and the resident memory
//     of one extension process.
//
// Each prints the median and 99th percentile of its calls in microseconds (counters median_us,
// p99_us); the ratios follow the table. The extension comes from the build's bundles folder.
//
// First figures (release, two cores busy with a build beside it; median / 99th percentile):
// round trip 15.0 / 43 µs between processes, 8.5 / 31 µs between threads; the example effect's
// render call out of process 16.9 / 43 µs at 32 frames (in process 0.6 / 0.7), 18.7 / 47 µs at 256
// (3.2 / 4.0), 28.3 / 83 µs at 1,024 (12.0 / 39.5): 1.3, 0.5 and 1.3 µs more than the floor.
// Making and dropping an audio unit: 19.3 ms out of process, 0.1 ms in process; one extension
// process holds 7.6 MiB.
#include "baselineratio.h"
#include "renderdoorbell.h"
#include "sharedmemory.h"

#include "platform/audiounitextensions.h"
#include "platform/nsrunloop.h"
#include "platform/remoteaudiounit.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <thread>
#include <vector>

using namespace platform;
using namespace platform::ipc;

namespace {

// ---- The floor ----------------------------------------------------------------------------------

// A doorbell in shared memory and a server that answers every call until told to stop.
struct DoorbellRig {
    explicit DoorbellRig(bool inAnotherProcess) {
        std::string problem;
        memory.emplace(*SharedMemory::create(4096, "bench", problem));
        words = new (memory->data()) RenderDoorbellWords();
        stop = reinterpret_cast<std::atomic<bool>*>(static_cast<char*>(memory->data()) + 2048);
        stop->store(false);
        if (inAnotherProcess) {
            child = ::fork();
            if (child == 0) {
                serve();
                ::_exit(0);
            }
        } else {
            thread = std::thread([this] { serve(); });
        }
    }
    ~DoorbellRig() {
        stop->store(true);
        wakeWaiter(words->request);
        if (thread.joinable()) thread.join();
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    void serve() {
        RenderDoorbellServer server(*words);
        while (!stop->load()) {
            if (const auto call = server.waitForCall(deadlineIn(0.5))) server.answer(*call);
        }
    }

    std::optional<SharedMemory> memory;
    RenderDoorbellWords* words = nullptr;
    std::atomic<bool>* stop = nullptr;
    pid_t child = -1;
    std::thread thread;
};

// Times each call of body (microseconds) and reports the median and 99th percentile.
template <class Body>
void timeCalls(benchmark::State& state, Body&& body) {
    std::vector<double> micros;
    micros.reserve(1 << 20);
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        if (!body()) {
            state.SkipWithError("a call failed");
            return;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count());
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TwoProcessRoundTrip(benchmark::State& state) {
    DoorbellRig rig(true);
    RenderDoorbellCaller caller(*rig.words);
    timeCalls(state, [&] { return caller.tryCall(deadlineIn(1)) == RenderDoorbellCaller::Answer::answered; });
}

void BM_TwoThreadRoundTrip(benchmark::State& state) {
    DoorbellRig rig(false);
    RenderDoorbellCaller caller(*rig.words);
    timeCalls(state, [&] { return caller.tryCall(deadlineIn(1)) == RenderDoorbellCaller::Answer::answered; });
}

// ---- The packaged example, out of process and in process ---------------------------------------

AudioComponentDescription packaged() {
    const auto components = AudioUnitExtensions::shared().registeredComponents();
    return components.empty() ? AudioComponentDescription{} : components.front().info.description;
}

std::shared_ptr<AUAudioUnit> make(AudioComponentInstantiationOptions options) {
    std::shared_ptr<AUAudioUnit> made;
    AUAudioUnit::instantiateWithComponentDescription(packaged(), options,
                                                     [&](std::shared_ptr<AUAudioUnit> unit, const NSError*) { made = std::move(unit); });
    return made;
}

void renderCalls(benchmark::State& state, AudioComponentInstantiationOptions options) {
    const auto frames = static_cast<AUAudioFrameCount>(state.range(0));
    const auto unit = make(options);
    if (!unit) {
        state.SkipWithError("no audio unit");
        return;
    }
    const auto format = AVAudioFormat::initStandardFormatWithSampleRate(48000, 2);
    for (const auto& buses : {unit->inputBusses(), unit->outputBusses()})
        for (const auto& bus : buses->allBusses()) bus->setFormat(format, nullptr);
    unit->setMaximumFramesToRender(frames);
    NSError error;
    if (!unit->allocateRenderResourcesAndReturnError(&error)) {
        state.SkipWithError("allocation failed");
        return;
    }
    std::vector<std::vector<float>> buffers(2, std::vector<float>(frames));
    auto list = allocateAudioBufferList(2);
    list->mNumberBuffers = 2;
    const auto pull = makeBlock<AURenderPullInputBlock>(
        [](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount count, NSInteger, AudioBufferList* input) {
            for (std::uint32_t c = 0; c < input->mNumberBuffers; ++c)
                std::fill_n(static_cast<float*>(input->buffer(c).mData), count, 0.25f);
            return noErr;
        });
    double sampleTime = 0;
    timeCalls(state, [&] {
        for (std::uint32_t c = 0; c < 2; ++c) list->buffer(c) = {1, frames * 4, buffers[c].data()};
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp time{};
        time.mSampleTime = sampleTime;
        sampleTime += frames;
        return (*unit->renderBlock())(&flags, &time, frames, 0, list.get(), nullptr, pull) == noErr;
    });
    unit->deallocateRenderResources();
}

void BM_OutOfProcessRender(benchmark::State& state) { renderCalls(state, 0); }
void BM_InProcessRender(benchmark::State& state) { renderCalls(state, kAudioComponentInstantiation_LoadInProcess); }

// The resident memory of process pid, in kibibytes; 0 when unknown.
long residentKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

void instantiations(benchmark::State& state, AudioComponentInstantiationOptions options) {
    long resident = 0;
    timeCalls(state, [&] {
        auto unit = make(options);
        if (!unit) return false;
        if (const auto* remote = dynamic_cast<RemoteAudioUnit*>(unit.get())) resident = residentKiB(remote->processIdentifier());
        unit.reset();
        NSRunLoop::mainRunLoop().processPending();
        return true;
    });
    if (resident > 0) state.counters["extension_rss_kib"] = static_cast<double>(resident);
}

void BM_OutOfProcessInstantiation(benchmark::State& state) { instantiations(state, 0); }
void BM_InProcessInstantiation(benchmark::State& state) { instantiations(state, kAudioComponentInstantiation_LoadInProcess); }

} // namespace

BENCHMARK(BM_TwoProcessRoundTrip)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_TwoThreadRoundTrip)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_OutOfProcessRender)->Arg(32)->Arg(256)->Arg(1024)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_InProcessRender)->Arg(32)->Arg(256)->Arg(1024)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_OutOfProcessInstantiation)->UseRealTime()->Iterations(30);
BENCHMARK(BM_InProcessInstantiation)->UseRealTime()->Iterations(30);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    AudioUnitExtensions::shared().registerExtensions({{EXTENSION_FOLDER, AUExtensionFolderKind::extra}});
    std::vector<BaselineRatioReporter::Pair> pairs{
        {"BM_TwoProcessRoundTrip/min_time:1.000/real_time", "BM_TwoThreadRoundTrip/min_time:1.000/real_time"},
        {"BM_OutOfProcessInstantiation/iterations:30/real_time", "BM_InProcessInstantiation/iterations:30/real_time"}};
    for (const char* frames : {"32", "256", "1024"})
        pairs.push_back({std::string("BM_OutOfProcessRender/") + frames + "/min_time:1.000/real_time",
                         std::string("BM_InProcessRender/") + frames + "/min_time:1.000/real_time"});
    BaselineRatioReporter reporter(pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    return 0;
}
