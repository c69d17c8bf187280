// Parameter changes per second from a producer thread to a consumer thread: the lock-free ring
// beside a mutex-protected queue of the same capacity carrying the same changes.
#include "baselineratio.h"
#include "hosting/parameterchangetransfer.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <mutex>
#include <thread>

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace {

constexpr int64 changesPerIteration = 1 << 18;
constexpr int32 maxParameters = 500; // the wrapper's rings

// The baseline: the same bounded queue behind one mutex.
class LockedQueue {
public:
    bool tryAddChange(ParameterId id, ParamValue value, int32 sampleOffset) {
        std::lock_guard<std::mutex> lock(mutex);
        if (changes.size() >= capacity) return false;
        changes.push_back(ParameterChange{id, value, sampleOffset});
        return true;
    }
    bool getNextChange(ParameterId& id, ParamValue& value, int32& sampleOffset) {
        std::lock_guard<std::mutex> lock(mutex);
        if (changes.empty()) return false;
        const ParameterChange change = changes.front();
        changes.pop_front();
        id = change.id;
        value = change.value;
        sampleOffset = change.sampleOffset;
        return true;
    }

private:
    static constexpr size_t capacity = 2 * maxParameters - 1;
    std::mutex mutex;
    std::deque<ParameterChange> changes;
};

// Both sides wait for room or for data the same way, so only the queue differs.
template <class Queue>
void passChanges(benchmark::State& state, Queue& queue) {
    for (auto _ : state) {
        std::thread consumer([&queue] {
            int64 received = 0;
            double sum = 0;
            ParameterId id = 0;
            ParamValue value = 0;
            int32 offset = 0;
            while (received < changesPerIteration) {
                if (queue.getNextChange(id, value, offset)) {
                    ++received;
                    sum += value + id + offset;
                } else {
                    std::this_thread::yield();
                }
            }
            benchmark::DoNotOptimize(sum);
        });
        for (int64 i = 0; i < changesPerIteration; ++i) {
            const auto id = static_cast<ParameterId>(i % maxParameters);
            while (!queue.tryAddChange(id, 0.001 * static_cast<double>(i % 1000), static_cast<int32>(i % 512)))
                std::this_thread::yield();
        }
        consumer.join();
    }
    state.SetItemsProcessed(state.iterations() * changesPerIteration);
}

void BM_RingTransfer(benchmark::State& state) {
    ParameterChangeTransfer ring(maxParameters);
    passChanges(state, ring);
}
BENCHMARK(BM_RingTransfer)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MutexQueueBaseline(benchmark::State& state) {
    LockedQueue queue;
    passChanges(state, queue);
}
BENCHMARK(BM_MutexQueueBaseline)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    BaselineRatioReporter reporter({BaselineRatioReporter::Pair{"BM_RingTransfer/real_time", "BM_MutexQueueBaseline/real_time"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
