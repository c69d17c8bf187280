// The file loop on its own: a pass scheduled before a stop or a change of player, completing after
// it, must not schedule again beside the loop that the restart began.
#include "fileloop.h"

#include "enginefixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace platform;
using namespace enginetest;
using Orvanne::Mox::FileLoop;

namespace {

class FileLoopTest : public EngineFixture {};

TEST_F(FileLoopTest, aPassOfAnEarlierGenerationCompletesWithoutSchedulingAgain) {
    auto engine = engineWith(nullOutput());
    auto unit = instantiate(GainUnit::description);
    auto file = open(writeAudioFile(folder / "short.wav", 48000, 2, 480));
    ASSERT_NE(nullptr, unit);
    ASSERT_NE(nullptr, file);
    auto player = AVAudioPlayerNode::init();
    engine->attachNode(unit);
    engine->attachNode(player);
    ASSERT_TRUE(engine->connect(unit, engine->outputNode(), file->processingFormat()));
    ASSERT_TRUE(engine->connect(player, unit, file->processingFormat()));

    auto loop = FileLoop::make();
    loop->retarget(player, file);
    ASSERT_TRUE(loop->scheduleNext()); // a pass of the first generation, still waiting...
    loop->cancel();                    // ...when playback is switched off and on again
    ASSERT_TRUE(loop->scheduleNext());
    player->play();
    NSError error;
    ASSERT_TRUE(engine->startAndReturnError(&error)) << error.description();

    // 10 ms passes: within half a second dozens complete. One loop keeps one pass beyond those
    // completed; the first generation's pass rescheduling as well would keep two.
    ASSERT_TRUE(waitFor([&] { return loop->passes().second >= 10; }, 10));
    for (int sample = 0; sample < 20; ++sample) {
        const auto [scheduled, completed] = loop->passes();
        ASSERT_LE(scheduled, completed + 1) << "sample " << sample;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    loop->cancel();
    player->stop();
    engine->stop();
    ASSERT_TRUE(waitFor([&] {
        const auto [scheduled, completed] = loop->passes();
        return scheduled == completed;
    })) << "a stop completes every pass";
}

TEST_F(FileLoopTest, schedulesNothingWithoutAPlayerOrFileAndNothingForAPlayerThatIsGone) {
    auto loop = FileLoop::make();
    EXPECT_FALSE(loop->scheduleNext());
    auto player = AVAudioPlayerNode::init();
    loop->retarget(player, nullptr);
    EXPECT_FALSE(loop->scheduleNext());
    loop->retarget(player, open(writeAudioFile(folder / "short.wav", 48000, 1, 480)));
    player.reset(); // the loop holds it weakly
    EXPECT_FALSE(loop->scheduleNext());
    EXPECT_EQ(0u, loop->passes().first);
}

} // namespace
