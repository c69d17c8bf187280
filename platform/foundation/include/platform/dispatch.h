// Dispatch queues: handing work to the main thread or to background threads.
//
//     dispatch_async(dispatch_get_main_queue(), [self] { self->makePlugView(); });
//     auto state = dispatch_sync(dispatch_get_main_queue(), [&] { return fullState(); });
//     dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [] { ... });
//
// The main queue is served by the main run loop (nsrunloop.h): its work runs only while
// something runs that loop on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform {

class DispatchQueue {
public:
    virtual ~DispatchQueue() = default;
    // [any-thread] Queues work and returns at once.
    virtual void async(std::function<void()> work) = 0;
    // [any-thread] Runs work on the queue and returns when it has run; an exception it throws
    // reaches the caller.
    virtual void sync(const std::function<void()>& work) = 0;
};

using dispatch_queue_t = std::shared_ptr<DispatchQueue>;

// Priorities of the global queue; every priority is served by the same threads.
inline constexpr long DISPATCH_QUEUE_PRIORITY_HIGH = 2;
inline constexpr long DISPATCH_QUEUE_PRIORITY_DEFAULT = 0;
inline constexpr long DISPATCH_QUEUE_PRIORITY_LOW = -2;
inline constexpr long DISPATCH_QUEUE_PRIORITY_BACKGROUND = -32768;

// [any-thread] The serial queue of the main thread. Work handed to it synchronously from the main
// thread itself runs at once, in place (rather than waiting for itself for ever); from any other
// thread the caller waits until the main run loop has run it.
dispatch_queue_t dispatch_get_main_queue();

// [any-thread] The concurrent background queue: each piece of work runs on a worker thread, a
// new one whenever all are busy. Synchronous work runs on the calling thread. identifier and
// flags are accepted for any value.
dispatch_queue_t dispatch_get_global_queue(long identifier, unsigned long flags);

// [any-thread] queue->async(work); a null queue or empty work is refused with a log line.
void dispatch_async(const dispatch_queue_t& queue, std::function<void()> work);

// [any-thread] queue->sync(work); a null queue or empty work is refused with a log line.
void dispatch_sync(const dispatch_queue_t& queue, const std::function<void()>& work);

// [any-thread] Synchronous work with a result, returned to the caller (a default-made result
// when the queue is null).
template <class Work>
    requires(!std::is_void_v<std::invoke_result_t<Work&>> &&
             std::is_default_constructible_v<std::decay_t<std::invoke_result_t<Work&>>>)
auto dispatch_sync(const dispatch_queue_t& queue, Work&& work) -> std::decay_t<std::invoke_result_t<Work&>> {
    std::optional<std::decay_t<std::invoke_result_t<Work&>>> result;
    dispatch_sync(queue, std::function<void()>([&] { result.emplace(work()); }));
    return result ? std::move(*result) : std::decay_t<std::invoke_result_t<Work&>>();
}

} // namespace platform
