// ReaderGate: who synchronize waits for, and when it declines instead of waiting for its own
// thread. (The gate's lock-free use is covered by the parameter tree's threaded tests; its first
// use in a thread of a program that loads it at run time by runtimeloaded/.)
#include "platform/readergate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using platform::ReaderGate;

TEST(ReaderGate, SynchronizeDeclinesOnAThreadInsideAReaderOfAnyGate) {
    ReaderGate gate;
    ReaderGate other;
    EXPECT_TRUE(gate.synchronize());
    {
        ReaderGate::Reader outer(other);
        EXPECT_FALSE(gate.synchronize()) << "inside another gate's reader";
        {
            ReaderGate::Reader inner(gate);
            EXPECT_FALSE(gate.synchronize()) << "inside its own reader";
        }
        EXPECT_FALSE(gate.synchronize()) << "the outer reader is still open";
    }
    EXPECT_TRUE(gate.synchronize());
    EXPECT_TRUE(other.synchronize());
}

TEST(ReaderGate, SynchronizeWaitsForAReaderOpenOnAnotherThread) {
    ReaderGate gate;
    std::atomic<bool> entered{false};
    std::atomic<bool> leave{false};
    std::atomic<bool> synchronized{false};
    std::thread reader([&] {
        ReaderGate::Reader open(gate);
        entered = true;
        while (!leave) std::this_thread::yield();
    });
    while (!entered) std::this_thread::yield();
    std::optional<bool> answer;
    std::thread writer([&] {
        answer = gate.synchronize();
        synchronized = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(synchronized.load()) << "returned while another thread's reader was open";
    leave = true;
    reader.join();
    writer.join();
    EXPECT_EQ(answer, std::optional<bool>(true));
}

TEST(ReaderGate, MoreOpenReadersThanItCanTellApartMakeSynchronizeDeclineNotHang) {
    ReaderGate gate;
    std::vector<std::unique_ptr<ReaderGate::Reader>> readers;
    for (std::uint32_t i = 0; i <= ReaderGate::openReaderCapacity; ++i)
        readers.push_back(std::make_unique<ReaderGate::Reader>(gate));
    EXPECT_FALSE(gate.synchronize());
    readers.pop_back();
    EXPECT_FALSE(gate.synchronize()) << "this thread's readers are still open";
    readers.clear();
    EXPECT_TRUE(gate.synchronize());
}
