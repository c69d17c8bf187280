// The call log's views of its entries and its behaviour when full.
#include "testsupport/calllog.h"

#include <gtest/gtest.h>

#include <thread>

using namespace testsupport;
using Names = std::vector<std::string>;

TEST(CallLog, QueriesShowOnlyInTheFullViewAndFilterKeepsOrderAndRepeats) {
    CallLog log;
    log.record("component", "startUp");
    log.record("controller", "queryInterface", "IMidiMapping");
    log.record("controller", "startUp");
    log.record("component", "startUp");

    // names() leaves the interface query out, while allNames() shows it with the interface in
    // brackets.
    EXPECT_EQ(log.names(), (Names{"component.startUp", "controller.startUp", "component.startUp"}));
    EXPECT_EQ(log.allNames(), (Names{"component.startUp", "controller.queryInterface(IMidiMapping)",
                                     "controller.startUp", "component.startUp"}));
    EXPECT_EQ(log.namesAmong({"component.startUp"}), (Names{"component.startUp", "component.startUp"}));
    // count() matches the full text of an entry, detail included, so it finds queries as well.
    EXPECT_EQ(log.count("controller.queryInterface(IMidiMapping)"), 1u);
    EXPECT_EQ(log.count("component.startUp"), 2u);
}

TEST(CallLog, AFullLogCountsWhatItDropsAndClearStartsOver) {
    // With room for three entries, five calls leave three stored and two counted as dropped.
    CallLog log(3);
    for (int i = 0; i < 5; ++i) log.record("component", "processBlock");
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(log.dropped(), 2u);
    log.clear();
    log.record("view", "attachToParent");
    EXPECT_EQ(log.names(), Names{"view.attachToParent"});
    // clear() has to reset the drop count along with the entries.
    EXPECT_EQ(log.dropped(), 0u);
}

// Two threads record at once (render thread and main thread): nothing is lost or torn.
TEST(CallLog, ConcurrentRecordingKeepsEveryEntry) {
    // The capacity is exactly the 2000 + 2000 calls made below, so an entry recorded twice would
    // show as a drop.
    CallLog log(4000);
    std::thread render([&] {
        for (int i = 0; i < 2000; ++i) log.record("component", "processBlock");
    });
    for (int i = 0; i < 2000; ++i) log.record("controller", "performEdit");
    // The counts are final once the other thread has ended, and destroying a thread that was not
    // joined would terminate the program.
    render.join();
    EXPECT_EQ(log.count("component.processBlock"), 2000u);
    EXPECT_EQ(log.count("controller.performEdit"), 2000u);
    EXPECT_EQ(log.dropped(), 0u);
}
