// The floor of a render call across the process boundary: one ring of the render doorbell and its
// answer from a server in another process (fork), against the same round trip between two
// threads of one process, in the same run. Prints the median and 99th percentile of each round
// trip, in microseconds, and the ratio of their rates.
//
// The extra time of a whole out-of-process render call is measured against this floor.
#include "baselineratio.h"
#include "renderdoorbell.h"
#include "sharedmemory.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <thread>
#include <vector>

using namespace platform::ipc;

namespace {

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
        RenderDoorbellCaller(*words).tryCall(deadlineIn(1)); // wakes the server to see the flag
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

void roundTrips(benchmark::State& state, bool inAnotherProcess) {
    DoorbellRig rig(inAnotherProcess);
    RenderDoorbellCaller caller(*rig.words);
    std::vector<double> micros;
    micros.reserve(1 << 20);
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const auto answer = caller.tryCall(deadlineIn(1));
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count());
        if (answer != RenderDoorbellCaller::Answer::answered) {
            state.SkipWithError("a call was not answered");
            break;
        }
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TwoProcessRoundTrip(benchmark::State& state) { roundTrips(state, true); }
void BM_TwoThreadRoundTrip(benchmark::State& state) { roundTrips(state, false); }

} // namespace

BENCHMARK(BM_TwoProcessRoundTrip)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_TwoThreadRoundTrip)->UseRealTime()->MinTime(1.0);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BaselineRatioReporter reporter(std::vector<BaselineRatioReporter::Pair>{
        {"BM_TwoProcessRoundTrip/min_time:1.000/real_time", "BM_TwoThreadRoundTrip/min_time:1.000/real_time"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    return 0;
}
