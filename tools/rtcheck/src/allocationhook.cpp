#include "rtcheck/allocationhook.h"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

thread_local bool armed = false;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t lockCount = 0;

void noteAllocation() {
    if (armed) ++allocationCount;
}

} // namespace

namespace Orvanne {

AllocationHook::AllocationHook()
    : startAllocations(allocationCount), startLocks(lockCount), wasArmed(armed) {
    armed = true;
}

AllocationHook::~AllocationHook() { armed = wasArmed; }

std::size_t AllocationHook::allocations() const { return allocationCount - startAllocations; }

std::size_t AllocationHook::locks() const { return lockCount - startLocks; }

} // namespace Orvanne

// GCC says it builds with a sanitizer by these macros, clang by __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANNE_RTCHECK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVANNE_RTCHECK_SANITIZED 1
#endif
#endif

#if defined(ORVANNE_RTCHECK_SANITIZED)
// Under a sanitizer its allocator owns malloc and operator new; it reports every allocation
// (operator new included) to these hooks.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                                        void (*freeHook)(const volatile void*));
namespace {
void sanitizerMallocHook(const volatile void*, std::size_t) { noteAllocation(); }
void sanitizerFreeHook(const volatile void*) {}
[[maybe_unused]] const int hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(sanitizerMallocHook, sanitizerFreeHook);
} // namespace
#else
// Counting replacements. malloc and friends forward to the C library's own entry points (the
// __libc_ names, which glibc exports); operator new forwards to malloc.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
}

extern "C" void* malloc(std::size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* pointer, std::size_t size) {
    noteAllocation();
    return __libc_realloc(pointer, size);
}

// One count per allocation: operator new goes through the counting malloc above.
void* operator new(std::size_t size) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

void* operator new(std::size_t size, std::align_val_t alignment) {
    noteAllocation();
    void* p = nullptr;
    const std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    if (posix_memalign(&p, align, size ? size : 1) != 0) throw std::bad_alloc();
    return p;
}

void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
#endif

namespace {
using LockFunction = int (*)(pthread_mutex_t*);
std::atomic<LockFunction> realMutexLock{nullptr};

LockFunction resolveMutexLock() {
    LockFunction real = realMutexLock.load(std::memory_order_acquire);
    if (!real) {
        real = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
        realMutexLock.store(real, std::memory_order_release);
    }
    return real;
}

// Resolved while the program loads, so that no hooked scope pays for the look-up.
[[maybe_unused]] const LockFunction primeMutexLock = resolveMutexLock();
} // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (armed) ++lockCount;
    return resolveMutexLock()(mutex);
}
