// RenderFailures: plug-in calls on the render thread that threw, counted there and told from the
// main thread.
//
// The render thread may not log (a log line allocates and writes to a file), so it only counts:
//     render thread   failures.count(RenderFailures::processBlock)   after the plug-in threw
//     main thread     failures.report()                              from the wrapper's timer
// report writes one line for a call whose count grew, then at most one every reportInterval
// while it keeps growing (a plug-in that throws in every block); reportNow, when the wrapper goes,
// tells the last count whatever the time.
#pragma once

#include "orvanne/types.h"

#include <array>
#include <atomic>
#include <chrono>

namespace Orvanne::Mox {

class RenderFailures {
public:
    // The render thread's calls into the plug-in.
    enum Call { processBlock, midiMapping, callCount };
    static constexpr std::chrono::seconds reportInterval{10};

    RenderFailures() = default;
    RenderFailures(const RenderFailures&) = delete;
    RenderFailures& operator=(const RenderFailures&) = delete;

    // One more failure of call. One render call at a time (the engine's rule): a plain load and
    // store, no read-modify-write. [render-thread: never allocates, locks or waits]
    void count(Call call) noexcept {
        std::atomic<uint64>& counted = counts[call];
        counted.store(counted.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    // Failures of call so far. [any-thread]
    uint64 failures(Call call) const noexcept { return counts[call].load(std::memory_order_relaxed); }

    // Logs what grew since the last report (see above). [main-thread, or the destroying thread]
    void report();
    void reportNow();

private:
    // Logs call's count when it grew since it was last told; whether it did.
    bool tell(Call call);

    std::array<std::atomic<uint64>, callCount> counts{};
    // The main thread's own.
    std::array<uint64, callCount> reported{};
    std::chrono::steady_clock::time_point lastReport{};
};

} // namespace Orvanne::Mox
