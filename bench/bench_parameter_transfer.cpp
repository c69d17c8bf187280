// Parameter changes per second from a producer thread to a consumer thread: the lock-free ring
// beside a mutex-protected queue and beside a textbook lock-free queue (no cached indices), all of
// the same capacity and element, carrying the same changes one by one. Then the render thread's
// side: changes added to a block's ParameterChanges, beside the same number of plain ring
// insertions taken out again.
//
// Measured on the release preset (2 shared cores; ratios are what carry across runs):
//   ring / textbook ring, threaded:        3.3-4.0 before the ring's operations were inline,
//                                          6.7-10.0 after (the ring itself 7-10 -> 17 M changes/s)
//   block adds / ring push-pop, parameters x points each:
//     1000 x 1: 0.005 with a search per queue and per point -> 0.34 (1.2 -> 87 M changes/s)
//     32 x 16:  0.11-0.13 -> 0.66-0.69;   4 x 64: 0.18 -> 0.67-0.71
#include "baselineratio.h"
#include "hosting/parameterchangetransfer.h"
#include "hosting/parameterchanges.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <memory>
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

// The textbook ring: each side loads the other's index on every call.
class TextbookQueue {
public:
    bool tryAddChange(ParameterId id, ParamValue value, int32 sampleOffset) {
        const size_t write = writeIndex.load(std::memory_order_relaxed);
        const size_t next = write + 1 == slots ? 0 : write + 1;
        if (next == readIndex.load(std::memory_order_acquire)) return false;
        changes[write] = ParameterChange{id, value, sampleOffset};
        writeIndex.store(next, std::memory_order_release);
        return true;
    }
    bool getNextChange(ParameterId& id, ParamValue& value, int32& sampleOffset) {
        const size_t read = readIndex.load(std::memory_order_relaxed);
        if (read == writeIndex.load(std::memory_order_acquire)) return false;
        const ParameterChange change = changes[read];
        readIndex.store(read + 1 == slots ? 0 : read + 1, std::memory_order_release);
        id = change.id;
        value = change.value;
        sampleOffset = change.sampleOffset;
        return true;
    }

private:
    static constexpr size_t slots = 2 * maxParameters;
    std::array<ParameterChange, slots> changes{};
    alignas(64) std::atomic<size_t> readIndex{0};
    alignas(64) std::atomic<size_t> writeIndex{0};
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

void BM_TextbookQueueBaseline(benchmark::State& state) {
    auto queue = std::make_unique<TextbookQueue>();
    passChanges(state, *queue);
}
BENCHMARK(BM_TextbookQueueBaseline)->UseRealTime()->Unit(benchmark::kMillisecond);

// One block's changes: parameters × points, in time order (every parameter at offset 0, then
// every parameter at offset 8, ...), as a ring hands them over.
void addBlock(ParameterChanges& changes, int32 parameters, int32 points) {
    IParameterChanges& target = changes;
    for (int32 point = 0; point < points; ++point) {
        for (int32 parameter = 0; parameter < parameters; ++parameter) {
            int32 index = 0;
            if (IParamValueQueue* queue = target.addParameterData(static_cast<ParameterId>(parameter), index))
                queue->addPoint(8 * point, 0.001 * point, index);
        }
    }
}

// Arguments: parameters, points per parameter.
void BM_ParameterChangesAdd(benchmark::State& state) {
    const auto parameters = static_cast<int32>(state.range(0));
    const auto points = static_cast<int32>(state.range(1));
    ParameterChanges changes(parameters);
    for (auto _ : state) {
        changes.clearQueue();
        addBlock(changes, parameters, points);
        benchmark::DoNotOptimize(changes.getParameterCount());
    }
    state.SetItemsProcessed(state.iterations() * parameters * points);
}
BENCHMARK(BM_ParameterChangesAdd)->Args({1000, 1})->Args({32, 16})->Args({4, 64});

// The same number of changes into a ring and out again, on one thread.
void BM_RingPushPop(benchmark::State& state) {
    const auto count = static_cast<int32>(state.range(0) * state.range(1));
    ParameterChangeTransfer ring(count);
    for (auto _ : state) {
        for (int32 i = 0; i < count; ++i) ring.tryAddChange(static_cast<ParameterId>(i), 0.5, 0);
        ParameterId id = 0;
        ParamValue value = 0;
        int32 offset = 0;
        while (ring.getNextChange(id, value, offset)) benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RingPushPop)->Args({1000, 1})->Args({32, 16})->Args({4, 64});

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    BaselineRatioReporter reporter({{"BM_RingTransfer/real_time", "BM_MutexQueueBaseline/real_time"},
                                    {"BM_RingTransfer/real_time", "BM_TextbookQueueBaseline/real_time"},
                                    {"BM_ParameterChangesAdd/1000/1", "BM_RingPushPop/1000/1"},
                                    {"BM_ParameterChangesAdd/32/16", "BM_RingPushPop/32/16"},
                                    {"BM_ParameterChangesAdd/4/64", "BM_RingPushPop/4/64"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
