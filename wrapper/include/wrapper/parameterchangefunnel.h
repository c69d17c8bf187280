// ParameterChangeFunnel: where every producer of host → processor parameter changes meets.
//
// The ring that carries those changes to the render thread (ParameterChangeTransfer) has one
// producer side, yet changes come from many threads at once: host threads, the main thread (the
// output timer, presets, synchronisation), a plug-in editor's own thread, and the render thread
// itself (render events and MIDI controllers reach performEdit there). The funnel separates them:
//
//   - every thread except the rendering one takes producerMutex around its addition to the ring,
//     so the ring sees one producer at a time and each change lands whole;
//   - the rendering thread (the one inside a RenderThreadScope of renderThread) never touches the
//     mutex: its changes go into a fixed pending list that only it uses, and the render block
//     moves them into the block it is preparing with takeRenderThreadChanges, right after the
//     ring's changes, so they win at the same sample offset. No allocation, lock or wait.
//
// The ring keeps its one consumer: the render block (or, while render resources are not
// allocated, the main thread). The consumer takes only what was published before it started
// (drain), so a flood of producers cannot keep it in its loop, and the count it has taken stamps
// the render thread's own edits: a host change with a later number arrived after them
// (changedSince), which is how the tree and the processor agree on the last value.
#pragma once

#include "hosting/parameterchanges.h"
#include "hosting/parameterchangetransfer.h"
#include "wrapper/renderthreadscope.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace Orvanne::Mox {

class ParameterChangeFunnel {
public:
    // Room for renderThreadCapacity pending changes of the render thread per block (made here, so
    // the render thread never allocates). [any-thread, before sharing]
    explicit ParameterChangeFunnel(int32 renderThreadCapacity);
    ParameterChangeFunnel(const ParameterChangeFunnel&) = delete;
    ParameterChangeFunnel& operator=(const ParameterChangeFunnel&) = delete;

    // Queues one change at sample offset 0 for the processor: on the rendering thread into the
    // pending list, elsewhere into ring under producerMutex. False when there was no room (the
    // change is lost, as with a full ring). On the render thread it never locks or allocates.
    // [any-thread]
    bool addChange(ParameterChangeTransfer& ring, ParameterId id, ParamValue value);

    // Moves the render thread's pending changes into changes, in the order they were made, and
    // forgets them. Allocates only if changes has to grow. [render-thread]
    void takeRenderThreadChanges(ParameterChanges& changes);
    // The same through take(const ParameterChange&), in order. [render-thread]
    template <class Take>
    void takeRenderThreadChanges(Take&& take) {
        for (int32 i = 0; i < pendingCount; ++i) take(pending[static_cast<size_t>(i)]);
        pendingCount = 0;
    }

    // Moves into changes the ring's changes published before this call, in order, and answers how
    // many changes the consumer has taken in all. Never locks; allocates only if changes has to
    // grow. [the ring's one consumer]
    std::uint64_t drain(ParameterChangeTransfer& ring, ParameterChanges& changes);
    // Whether a producer published a change of id after the consumer had taken `taken` changes.
    // [any-thread, not the render thread]
    bool changedSince(ParameterId id, std::uint64_t taken);

    // Pending changes of the render thread. [render-thread]
    int32 renderThreadPendingCount() const { return pendingCount; }

    // Which thread is rendering; the render block marks itself with a RenderThreadScope.
    RenderThreadMarker renderThread;

private:
    std::mutex producerMutex;
    // Changes published through the ring so far; written under producerMutex, read by the consumer.
    std::atomic<std::uint64_t> published{0};
    std::uint64_t taken = 0; // the consumer's
    std::unordered_map<ParameterId, std::uint64_t> lastPublished; // under producerMutex
    const int32 capacity;
    std::unique_ptr<ParameterChange[]> pending;
    int32 pendingCount = 0; // touched only by the rendering thread
};

} // namespace Orvanne::Mox
