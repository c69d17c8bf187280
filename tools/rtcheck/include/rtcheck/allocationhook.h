// Counts heap allocations and mutex locks made by the current thread while a scope is armed.
//
// The whole program that links it gets counting replacements of global operator new/delete, malloc,
// calloc, realloc and pthread_mutex_lock; they count only on a thread that has armed them, so the
// test framework, a host's own work and other threads are not disturbed. Plug-in modules loaded
// into the program allocate through the same replacements. Use:
//
//     AllocationHook hook;          // arms counting on this thread
//     renderOneBlock();
//     EXPECT_EQ(hook.allocations(), 0u);
//     EXPECT_EQ(hook.locks(), 0u);
#pragma once

#include <cstddef>

namespace Orvanne {

class AllocationHook {
public:
    AllocationHook();
    ~AllocationHook();
    AllocationHook(const AllocationHook&) = delete;
    AllocationHook& operator=(const AllocationHook&) = delete;

    // Allocations (operator new, malloc, calloc, realloc) on this thread since construction.
    std::size_t allocations() const;
    // pthread_mutex_lock calls on this thread since construction.
    std::size_t locks() const;

private:
    std::size_t startAllocations;
    std::size_t startLocks;
    bool wasArmed;
};

} // namespace Orvanne
