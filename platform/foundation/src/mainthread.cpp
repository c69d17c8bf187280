#include "platform/mainthread.h"

#include <atomic>
#include <pthread.h>
#include <unistd.h>

namespace platform {
namespace {

// The main thread's handle, once it has asked: from then on every thread answers by comparing
// handles, without the two system calls (a handle is unique among the threads alive, and the
// main thread lives as long as the process). 0 until then.
static_assert(std::atomic<pthread_t>::is_always_lock_free);
std::atomic<pthread_t> mainThreadHandle{0};

} // namespace

bool isMainThread() {
    const pthread_t self = ::pthread_self();
    if (const pthread_t known = mainThreadHandle.load(std::memory_order_relaxed); known != 0)
        return ::pthread_equal(self, known) != 0;
    const bool isMain = ::gettid() == ::getpid();
    if (isMain) mainThreadHandle.store(self, std::memory_order_relaxed);
    return isMain;
}

} // namespace platform
