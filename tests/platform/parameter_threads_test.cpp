// Setting parameter values is render-safe: no allocation, no lock, from any thread, while other
// threads add and remove observers.
#include "platform/auparametertree.h"

#include "rtcheck/allocationhook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace platform;

namespace {

struct Fixture {
    std::shared_ptr<AUParameter> parameter = AUParameterTree::createParameterWithIdentifier(
        "1", "Gain", 1, 0.0f, 1.0f, kAudioUnitParameterUnit_CustomUnit, "", 0, {}, {});
    std::shared_ptr<AUParameterTree> tree = AUParameterTree::createTreeWithChildren(
        {AUParameterTree::createGroupWithIdentifier("g", "g", {parameter})});
};

TEST(ParameterRealTime, SettingValuesNeitherAllocatesNorLocks) {
    Fixture f;
    std::atomic<int> valueCalls{0};
    std::atomic<int> observerCalls{0};
    f.tree->setImplementorValueObserver([&](AUParameter&, AUValue) { valueCalls.fetch_add(1); });
    const auto token = f.tree->tokenByAddingParameterObserver([&](AUParameterAddress, AUValue) { observerCalls.fetch_add(1); });
    f.tree->tokenByAddingParameterObserver([&](AUParameterAddress, AUValue) { observerCalls.fetch_add(1); });

    auto setValues = [&] {
        f.parameter->setValue(0.1f); // warm-up
        Orvanne::AllocationHook hook;
        for (int i = 0; i < 100; ++i) {
            f.parameter->setValue(static_cast<float>(i) / 100.0f);
            f.parameter->setValue(0.5f, token, 0, AUParameterAutomationEventTypeValue);
            f.parameter->setValue(0.25f, token, 0, AUParameterAutomationEventTypeTouch);
        }
        EXPECT_EQ(f.tree->parameterWithAddress(1), f.parameter);
        EXPECT_EQ(hook.allocations(), 0u);
        EXPECT_EQ(hook.locks(), 0u);
    };
    setValues();                  // on this thread
    std::thread(setValues).join(); // and on another, as a render thread would
    EXPECT_EQ(valueCalls.load(), 2 * (1 + 300));
    // Per round: 2 for the warm-up, then per step 2 + 1 + 1 (the originator is left out twice).
    EXPECT_EQ(observerCalls.load(), 2 * (2 + 100 * (2 + 1 + 1)));
}

// A thread sets values all the time; this thread adds and removes observers meanwhile. Each
// observer counts its calls; once removeParameterObserver has returned, its count must not move.
// One observer adds and removes an observer of its own from inside its notifications, on the
// setting thread, while this thread waits in removals: neither may wait for the other. Run under
// the thread sanitizer this also checks the observer list for data races.
TEST(ParameterRealTime, ObserversComeAndGoWhileValuesAreSet) {
    Fixture f;
    std::atomic<bool> stop{false};
    std::atomic<long> valueCalls{0};
    f.tree->setImplementorValueObserver([&](AUParameter&, AUValue) { valueCalls.fetch_add(1, std::memory_order_relaxed); });

    long churnCalls = 0; // only ever touched on the setting thread
    f.tree->tokenByAddingParameterObserver([&](AUParameterAddress, AUValue) {
        if (++churnCalls % 64 != 0) return;
        const auto token = f.tree->tokenByAddingParameterObserver([](AUParameterAddress, AUValue) {});
        f.tree->removeParameterObserver(token);
    });

    std::thread setter([&] {
        float v = 0.0f;
        while (!stop.load(std::memory_order_relaxed)) {
            f.parameter->setValue(v);
            v = v >= 1.0f ? 0.0f : v + 0.01f;
        }
    });

    // The rounds run while values are being set, however late the setter is scheduled.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (valueCalls.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    if (valueCalls.load() == 0) {
        stop = true;
        setter.join();
        FAIL() << "setting values never reached the value observer";
    }

    struct Counter {
        std::atomic<long> calls{0};
        AUParameterObserverToken token = nullptr;
    };
    constexpr int kRounds = 100;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<Counter>> counters;
        for (int i = 0; i < 4; ++i) {
            auto counter = std::make_unique<Counter>();
            Counter* c = counter.get();
            c->token = f.tree->tokenByAddingParameterObserver(
                [c](AUParameterAddress, AUValue) { c->calls.fetch_add(1, std::memory_order_relaxed); });
            ASSERT_NE(c->token, nullptr);
            counters.push_back(std::move(counter));
        }
        // Replacing the value observer goes through the same reclamation.
        if (round % 50 == 0)
            f.tree->setImplementorValueObserver([&](AUParameter&, AUValue) { valueCalls.fetch_add(1, std::memory_order_relaxed); });
        std::this_thread::yield();
        for (auto& counter : counters) {
            f.tree->removeParameterObserver(counter->token);
            const long atRemoval = counter->calls.load();
            // The counter is destroyed at the end of the round: a late call would touch freed
            // memory (caught by the address sanitizer) or move the count.
            std::this_thread::yield();
            EXPECT_EQ(counter->calls.load(), atRemoval);
        }
    }
    stop = true;
    setter.join();
    EXPECT_GT(churnCalls, 0) << "the parameter observers were never told";
}

} // namespace
