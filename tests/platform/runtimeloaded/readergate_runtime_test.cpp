// The reader gate's code loaded at run time (the program does not link it): a reader, the render
// thread's way into published pointers, allocates and locks nothing even the first time a thread
// uses one.
#include "rtcheck/allocationhook.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstddef>
#include <thread>

TEST(ReaderGateLoadedAtRunTime, AThreadsFirstReaderAllocatesAndLocksNothing) {
    void* module = dlopen(READERGATE_PROBE_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto read = reinterpret_cast<void (*)()>(dlsym(module, "readerGateProbeRead"));
    const auto synchronizeInsideReader = reinterpret_cast<bool (*)()>(dlsym(module, "readerGateProbeSynchronizeInsideReader"));
    ASSERT_NE(read, nullptr);
    ASSERT_NE(synchronizeInsideReader, nullptr);

    std::size_t allocations = 0;
    std::size_t locks = 0;
    bool synchronized = true;
    // A thread that starts after the module was loaded, as a host's render thread may.
    std::thread render([&] {
        {
            Orvanne::AllocationHook hook;
            read();
            allocations = hook.allocations();
            locks = hook.locks();
        }
        synchronized = synchronizeInsideReader();
    });
    render.join();
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
    EXPECT_FALSE(synchronized) << "inside a reader the thread would wait for itself";
    dlclose(module);
}
