// Key-value change notifications and the object's own lock.
#include "platform/nsobject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace platform;

namespace {

using Heard = std::vector<std::pair<std::string, NSKeyValueChangeTiming>>;

// The returned callback keeps a reference to `heard`, so the vector has to stay alive for as long
// as the observer can be called. Entries are appended in call order, so comparing whole vectors
// also checks the order of the two timings.
NSObject::KeyValueObserver recorder(Heard& heard) {
    return [&heard](const std::string& key, NSKeyValueChangeTiming timing) { heard.emplace_back(key, timing); };
}

} // namespace

TEST(KeyValueObservingTest, ObserversHearTheirKeyBeforeAndAfterTheChange) {
    NSObject unit;
    Heard latency, tree, removed;
    unit.addObserver("latency", recorder(latency));
    unit.addObserver("parameterTree", recorder(tree));
    // A second observer of the same key, gone before any change is posted: `removed` staying empty
    // while `latency` fills shows that a token takes out its own registration and not the whole
    // key.
    const auto token = unit.addObserver("latency", recorder(removed));
    EXPECT_NE(token, 0u);
    unit.removeObserver(token);
    unit.removeObserver(token);  // twice is harmless
    unit.removeObserver(999999); // so is a token never given

    unit.willChangeValueForKey("latency");
    unit.didChangeValueForKey("latency");

    EXPECT_EQ(latency, (Heard{{"latency", NSKeyValueChangeTiming::willChange}, {"latency", NSKeyValueChangeTiming::didChange}}));
    EXPECT_EQ(tree, Heard{});
    EXPECT_EQ(removed, Heard{});
    // A null callback is refused with 0, which is why a real token is checked above to differ from
    // 0.
    EXPECT_EQ(unit.addObserver("latency", nullptr), 0u);
}

TEST(KeyValueObservingTest, AnObserverRemovedDuringANotificationIsNotCalled) {
    NSObject unit;
    Heard second;
    // Captured by reference, because the observer that uses it is registered before the token
    // exists. It must be filled before the first notification.
    NSObject::KeyValueObserverToken secondToken = 0;
    // This works only if observers are called in the order they were added: the first one removes
    // the second while the second is still waiting for its turn in the same pass.
    unit.addObserver("latency", [&](const std::string&, NSKeyValueChangeTiming) { unit.removeObserver(secondToken); });
    secondToken = unit.addObserver("latency", recorder(second));
    Heard added;
    unit.addObserver("latency", [&](const std::string&, NSKeyValueChangeTiming) {
        // `added` is still empty when this runs in the second pass, so another recorder is
        // registered then. Only the one from the first pass hears that change, which leaves
        // exactly one entry.
        if (added.empty()) unit.addObserver("latency", recorder(added)); // heard from the next notification on
    });

    unit.didChangeValueForKey("latency");
    EXPECT_EQ(second, Heard{});
    EXPECT_EQ(added, Heard{});
    unit.didChangeValueForKey("latency");
    EXPECT_EQ(added, (Heard{{"latency", NSKeyValueChangeTiming::didChange}}));
}

TEST(KeyValueObservingTest, ObserversComeAndGoWhileAnotherThreadPosts) {
    NSObject unit;
    std::atomic<int> heard = 0;
    unit.addObserver("latency", [&](const std::string&, NSKeyValueChangeTiming timing) {
        // Each round posts both timings. Counting just the second makes 2000 rounds give 2000, not
        // 4000.
        if (timing == NSKeyValueChangeTiming::didChange) ++heard;
    });
    std::atomic<bool> stop = false;
    std::vector<std::thread> churners;
    for (int t = 0; t < 3; ++t)
        churners.emplace_back([&] {
            while (!stop) unit.removeObserver(unit.addObserver("latency", [](const std::string&, NSKeyValueChangeTiming) {}));
        });
    for (int i = 0; i < 2000; ++i) {
        unit.willChangeValueForKey("latency");
        unit.didChangeValueForKey("latency");
    }
    // Set before the joins, as the threads loop until they see it. They also use `unit` and `stop`
    // by reference, so they must end before this scope does.
    stop = true;
    for (auto& thread : churners) thread.join();
    EXPECT_EQ(heard.load(), 2000);
}

TEST(ObjectLockTest, IsRecursiveAndExcludesOtherThreads) {
    NSObject object;
    auto outer = object.synchronized();
    auto inner = object.synchronized(); // the same thread may take it again
    // Starts as true so that the check below fails unless the other thread really ran and was
    // turned away.
    bool otherGotIt = true;
    std::thread([&] {
        // A blocking lock would never return here: this thread holds the mutex until the end of
        // the test and is itself waiting in join().
        std::unique_lock attempt(*outer.mutex(), std::try_to_lock);
        otherGotIt = attempt.owns_lock();
    }).join();
    EXPECT_EQ(otherGotIt, false);
}
