// RestartMailbox: the plug-in's restart requests (restartComponent) on their way to the main
// thread, at most one pending per kind.
//
// A plug-in may ask from any of its threads, in a loop, or from the render thread, while the work
// (reading values, rebuilding the tree, the note-expression mapping, telling hosts of the latency)
// runs on the main thread. Each kind has a flag:
//   - the request that sets it owes the main thread one job of that kind; requests that find it
//     set are covered by that job already;
//   - the main thread clears it right before the work runs, so a request that arrives while the
//     work runs gets a job of its own and nothing is missed.
// A request on the render thread cannot post a job (posting allocates and locks): it leaves the
// kind deferred, and the main thread's timer collects it.
//
// The kinds whose work reads every parameter or rebuilds the tree (values, titles) run at most
// once per tick of the wrapper's timer: once one ran, further requests of that kind are deferred
// to the next tick, where they run once. A plug-in that renames its parameters without pause then
// costs one rebuild per tick, not one per request, and the last request is still carried out.
#pragma once

#include "orvanne/types.h"

#include <array>
#include <atomic>

namespace Orvanne::Mox {

class RestartMailbox {
public:
    enum class Kind : uint32 { parameterValues, parameterTitles, noteExpression, latency };
    static constexpr uint32 kindCount = 4;

    RestartMailbox() = default;
    RestartMailbox(const RestartMailbox&) = delete;
    RestartMailbox& operator=(const RestartMailbox&) = delete;

    // Sets kind's flag; true when it was clear, and the caller then owes the main thread one job
    // of this kind (or, on the render thread, a defer). Never locks or allocates. [any-thread]
    bool post(Kind kind) noexcept { return !pending[index(kind)].exchange(true, std::memory_order_acq_rel); }
    // Leaves a kind whose post answered true to the main thread's timer. Never locks or
    // allocates. [render-thread]
    void defer(Kind kind) noexcept { deferred.fetch_or(bit(kind), std::memory_order_release); }

    // Clears kind's flag; true when it was set. [main-thread, right before the work runs]
    bool take(Kind kind) noexcept { return pending[index(kind)].exchange(false, std::memory_order_acq_rel); }
    // The kinds deferred since the last call, as bits (bit(kind)). [main-thread]
    uint32 takeDeferred() noexcept { return deferred.exchange(0, std::memory_order_acq_rel); }
    // Whether kind was deferred since the last call; clears it alone. [main-thread]
    bool takeDeferred(Kind kind) noexcept {
        return (deferred.fetch_and(~bit(kind), std::memory_order_acq_rel) & bit(kind)) != 0;
    }

    // Whether kind's work runs at most once per tick.
    static constexpr bool coalesced(Kind kind) {
        return kind == Kind::parameterValues || kind == Kind::parameterTitles;
    }
    // Whether a coalesced kind already ran since the last tick: a request now waits for the next
    // one. Never locks or allocates. [any-thread]
    bool ranThisTick(Kind kind) const noexcept { return (ran.load(std::memory_order_acquire) & bit(kind)) != 0; }
    // Notes that kind's work runs now. [main-thread]
    void running(Kind kind) noexcept {
        if (coalesced(kind)) ran.fetch_or(bit(kind), std::memory_order_acq_rel);
    }
    // A tick of the wrapper's timer begins: every kind may run once more. [main-thread]
    void beginTick() noexcept { ran.store(0, std::memory_order_release); }

    static constexpr uint32 index(Kind kind) { return static_cast<uint32>(kind); }
    static constexpr uint32 bit(Kind kind) { return 1u << index(kind); }

private:
    std::array<std::atomic<bool>, kindCount> pending{};
    std::atomic<uint32> deferred{0};
    std::atomic<uint32> ran{0}; // coalesced kinds run since the last tick, as bits
};

} // namespace Orvanne::Mox
