// RenderThreadMarker and RenderThreadScope: which thread is inside the wrapper's render block.
//
// Parameter changes made on the render thread itself (render events, the MIDI controller
// assignment) must not queue behind other producers, and must never wait for them; the wrapper
// asks its marker whether the calling thread is the one rendering and routes the change
// accordingly (see ParameterChangeFunnel).
//
// The render block marks itself for the length of one call:
//     RenderThreadScope renderThreadScope(wrapper.processorChanges.renderThread);
//
// The marker holds the rendering thread's id in an atomic rather than a thread-local flag: a
// thread-local variable of a library loaded at run time may be allocated on its first use in a
// thread, which would be an allocation on the render thread.
#pragma once

#include <atomic>
#include <thread>

namespace Orvanne::Mox {

class RenderThreadMarker {
public:
    RenderThreadMarker() = default;
    RenderThreadMarker(const RenderThreadMarker&) = delete;
    RenderThreadMarker& operator=(const RenderThreadMarker&) = delete;

    // True only on the thread that is inside a RenderThreadScope of this marker. A thread only
    // ever compares its own id, so relaxed ordering is enough: no other thread can make the answer
    // true for it. Never locks or allocates. [any-thread]
    bool isCurrentThread() const noexcept {
        return rendering.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    friend class RenderThreadScope;
    static_assert(std::atomic<std::thread::id>::is_always_lock_free);
    std::atomic<std::thread::id> rendering{};
};

// Marks the calling thread as the rendering one until the scope ends (and restores the previous
// mark, so a nested scope is harmless). Never locks or allocates. [render-thread]
class RenderThreadScope {
public:
    // A load and a store, no read-modify-write: only the thread inside a render call writes the
    // mark, and calls of one marker never overlap.
    explicit RenderThreadScope(RenderThreadMarker& marker) noexcept
        : marker(marker), previous(marker.rendering.load(std::memory_order_relaxed)) {
        marker.rendering.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    ~RenderThreadScope() { marker.rendering.store(previous, std::memory_order_relaxed); }
    RenderThreadScope(const RenderThreadScope&) = delete;
    RenderThreadScope& operator=(const RenderThreadScope&) = delete;

private:
    RenderThreadMarker& marker;
    std::thread::id previous;
};

} // namespace Orvanne::Mox
