// Calls into plug-in code: an exception is the call's failure, logged off the render thread and
// silent (and free of allocation) on it.
#include "hosting/plugincall.h"

#include "platform/nslog.h"
#include "rtcheck/allocationhook.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Orvanne::Mox::callPlugin;
using Orvanne::Mox::tryCallPlugin;

// Collects log lines while it lives. The installed handler holds a pointer to this object, so the
// object must stay where it is until the destructor puts the previous handler back.
class LogLines {
public:
    LogLines() {
        previous = platform::setLogHandler([this](const std::string& line) {
            // The handler runs on whichever thread logs, so adding a line and taking the lines
            // share one lock.
            std::lock_guard lock(mutex);
            lines.push_back(line);
        });
    }
    ~LogLines() { platform::setLogHandler(previous); }
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        // Leaves the list empty, so each call returns only the lines logged since the one before.
        return std::exchange(lines, {});
    }

private:
    std::mutex mutex;
    std::vector<std::string> lines;
    platform::LogHandler previous;
};

TEST(PluginCall, AnExceptionIsTheCallsFailureWithOneLogLineNamingCallAndException) {
    LogLines log;
    // The second argument is the answer for a throwing call. Here the call returns normally, so
    // its own 0 comes back and no line is logged.
    EXPECT_EQ(callPlugin("IComponent::saveState", 4, [] { return 0; }), 0);
    EXPECT_EQ(log.taken(), std::vector<std::string>());

    EXPECT_EQ(callPlugin("IComponent::saveState", 4, []() -> int { throw std::runtime_error("disk on fire"); }), 4);
    EXPECT_EQ(log.taken(), std::vector<std::string>{"plug-in misbehaving: IComponent::saveState threw "
                                                    "std::runtime_error: disk on fire; taken as that call's failure"});

    // Not a std::exception: named by its type. A pointer answer fails as null.
    int object = 0;
    EXPECT_EQ(callPlugin("IEditController::createEditorView", nullptr, []() -> int* { throw 42; }), nullptr);
    EXPECT_EQ(callPlugin("IEditController::createEditorView", nullptr, [&] { return &object; }), &object);
    EXPECT_EQ(log.taken(), std::vector<std::string>{"plug-in misbehaving: IEditController::createEditorView threw "
                                                    "int; taken as that call's failure"});
}

TEST(PluginCall, ACallThatKeepsThrowingIsLoggedAtTheFirstTenthAndHundredthTime) {
    LogLines log;
    // 150 throws go past the hundredth, so all three lines must be there, while the other 147
    // throws stay silent.
    for (int i = 0; i < 150; ++i)
        callPlugin("IEditController::valueToString", 1, []() -> int { throw std::logic_error("x"); });
    const std::vector<std::string> lines = log.taken();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].find("times so far"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("(10 times so far)"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("(100 times so far)"), std::string::npos) << lines[2];
}

TEST(PluginCall, OnTheRenderThreadAThrowIsAnsweredFalseWithoutLogAllocationOrLock) {
    LogLines log;
    int result = 7;
    bool called = false;
    std::size_t allocations = 0;
    std::size_t locks = 0;
    {
        // The counts are copied out inside the scope and checked after it, so that the work of the
        // checks is not measured.
        Orvanne::AllocationHook hook;
        called = tryCallPlugin([] { return 3; }, result);
        allocations = hook.allocations();
        locks = hook.locks();
    }
    EXPECT_TRUE(called);
    EXPECT_EQ(result, 3);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);

    // A throw costs what the plug-in's throw costs (its exception object): measured bare first,
    // the call must add nothing to it.
    const std::runtime_error prepared("render failure");
    const auto throwing = [&]() -> int { throw prepared; };
    std::size_t bareAllocations = 0;
    std::size_t bareLocks = 0;
    {
        Orvanne::AllocationHook hook;
        // Catches the exception by hand, to learn what the throw alone costs. The same throw
        // through tryCallPlugin must give equal counts.
        try {
            throwing();
        } catch (...) {
        }
        bareAllocations = hook.allocations();
        bareLocks = hook.locks();
    }
    {
        Orvanne::AllocationHook hook;
        called = tryCallPlugin(throwing, result);
        allocations = hook.allocations();
        locks = hook.locks();
    }
    EXPECT_EQ(allocations, bareAllocations);
    EXPECT_EQ(locks, bareLocks);
    EXPECT_FALSE(called);
    // Still the 3 of the earlier successful call: a throw leaves the caller's result as it was, so
    // the returned bool has to be checked before the result is used.
    EXPECT_EQ(result, 3);
    EXPECT_EQ(log.taken(), std::vector<std::string>());
}

} // namespace
