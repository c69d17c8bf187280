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
// allocated, the main thread).
#pragma once

#include "hosting/parameterchanges.h"
#include "hosting/parameterchangetransfer.h"
#include "wrapper/renderthreadscope.h"

#include <memory>
#include <mutex>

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

    // Pending changes of the render thread. [render-thread]
    int32 renderThreadPendingCount() const { return pendingCount; }

    // Which thread is rendering; the render block marks itself with a RenderThreadScope.
    RenderThreadMarker renderThread;

private:
    std::mutex producerMutex;
    const int32 capacity;
    std::unique_ptr<ParameterChange[]> pending;
    int32 pendingCount = 0; // touched only by the rendering thread
};

} // namespace Orvanne::Mox
