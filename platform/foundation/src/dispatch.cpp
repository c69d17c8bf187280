#include "platform/dispatch.h"

#include "platform/mainthread.h"
#include "platform/nslog.h"
#include "platform/nsrunloop.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

namespace {

class MainQueue final : public DispatchQueue {
public:
    void async(std::function<void()> work) override { NSRunLoop::mainRunLoop().performBlock(std::move(work)); }

    void sync(const std::function<void()>& work) override {
        if (isMainThread()) {
            work();
            return;
        }
        // Lives on this stack: the main thread signals under the mutex, so this frame outlasts
        // the signal.
        struct HandOver {
            std::mutex mutex;
            std::condition_variable finished;
            bool done = false;
            std::exception_ptr failure;
        } handOver;
        NSRunLoop::mainRunLoop().performBlock([&handOver, &work] {
            std::exception_ptr failure;
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard lock(handOver.mutex);
            // Moved, so that the caller alone owns the exception from here on.
            handOver.failure = std::move(failure);
            handOver.done = true;
            handOver.finished.notify_all();
        });
        std::unique_lock lock(handOver.mutex);
        handOver.finished.wait(lock, [&] { return handOver.done; });
        if (handOver.failure) std::rethrow_exception(handOver.failure);
    }
};

class GlobalQueue final : public DispatchQueue {
public:
    void async(std::function<void()> work) override {
        std::lock_guard lock(mutex);
        pending.push_back(std::move(work));
        if (pending.size() <= idleWorkers || workers >= maximumWorkers) {
            wakeUp.notify_one();
            return;
        }
        try {
            std::thread([this] { serve(); }).detach();
            ++workers;
        } catch (const std::system_error& error) {
            // The work waits for a busy worker instead.
            NSLog("dispatch: no new worker thread (%@)", error.what());
            wakeUp.notify_one();
        }
    }

    void sync(const std::function<void()>& work) override { work(); }

private:
    static constexpr std::size_t maximumWorkers = 64;

    void serve() {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(mutex);
                ++idleWorkers;
                wakeUp.wait(lock, [this] { return !pending.empty(); });
                --idleWorkers;
                work = std::move(pending.front());
                pending.pop_front();
            }
            // An exception must not end the process from a worker thread.
            try {
                work();
            } catch (const std::exception& exception) {
                NSLog("dispatch: work on the global queue threw: %s", exception.what());
            } catch (...) {
                NSLog("dispatch: work on the global queue threw");
            }
        }
    }

    std::mutex mutex;
    std::condition_variable wakeUp;
    std::deque<std::function<void()>> pending;
    std::size_t idleWorkers = 0;
    std::size_t workers = 0;
};

} // namespace

dispatch_queue_t dispatch_get_main_queue() {
    // Never destroyed, like the run loop behind it: other threads may use it while the process ends.
    static const auto* queue = new dispatch_queue_t(std::make_shared<MainQueue>());
    return *queue;
}

dispatch_queue_t dispatch_get_global_queue(long, unsigned long) {
    // Never destroyed: its worker threads wait on it until the process ends.
    static const auto* queue = new dispatch_queue_t(std::make_shared<GlobalQueue>());
    return *queue;
}

void dispatch_async(const dispatch_queue_t& queue, std::function<void()> work) {
    if (!queue || !work) {
        NSLog("dispatch_async: %s; nothing queued", queue ? "no work" : "no queue");
        return;
    }
    queue->async(std::move(work));
}

void dispatch_sync(const dispatch_queue_t& queue, const std::function<void()>& work) {
    if (!queue || !work) {
        NSLog("dispatch_sync: %s; nothing run", queue ? "no work" : "no queue");
        return;
    }
    queue->sync(work);
}

} // namespace platform
