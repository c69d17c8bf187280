// The engine's render thread: thousands of blocks with a player looping a file through an audio
// unit on the null device, metered, under the allocation hook; and engines torn down while they render
// (run under ThreadSanitizer).
#include "enginefixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace platform;
using namespace enginetest;

namespace {

TEST_F(EngineFixture, theRenderThreadNeitherAllocatesNorLocks) {
    // A short file, so that its completions and re-schedulings fall inside the watched blocks.
    auto file = open(writeAudioFile(folder / "short.mp3", 44100, 1, 4410));
    AudioOutputChoice choice = nullOutput(32);
    choice.sampleRate = 48000; // the feeder resamples too
    auto engine = engineWith(choice);
    GainUnit::nextProbe = std::make_shared<UnitProbe>();
    auto unit = instantiate(GainUnit::description);
    auto probe = std::static_pointer_cast<GainUnit>(unit->AUAudioUnit())->probe;
    auto player = AVAudioPlayerNode::init();
    engine->attachNode(unit);
    engine->attachNode(player);
    ASSERT_TRUE(engine->connect(unit, engine->outputNode(), file->processingFormat()));
    ASSERT_TRUE(engine->connect(player, unit, file->processingFormat()));
    auto looper = std::make_shared<Looper>(player, file);
    looper->schedule();
    player->play();
    NSError error;
    ASSERT_TRUE(engine->startAndReturnError(&error)) << error.description();
    const int firstCompletions = looper->completions.load();

    constexpr int blocks = 3000; // two seconds of 32-frame blocks
    probe->blocksToWatch = blocks;
    // The level meter measures every block on the render thread while the main thread reads it.
    float loudest = 0;
    ASSERT_TRUE(waitFor([&] {
        for (const AudioChannelLevel& level : engine->outputLevels()) loudest = std::max(loudest, level.peak);
        return probe->watched.load();
    }, 60));
    EXPECT_EQ(0u, probe->allocations.load());
    EXPECT_EQ(0u, probe->locks.load());
    EXPECT_GT(loudest, 0.4f) << "the meter measured the file's sine";
    EXPECT_GE(looper->completions.load() - firstCompletions, 10) << "the file looped while the blocks were watched";
    player->stop();
    engine->stop();
}

// Engines, players and units let go in every order while the render and feeder threads run.
TEST_F(EngineFixture, isTornDownWhileRenderingInAnyOrder) {
    auto file = open(writeAudioFile(folder / "in.wav", 48000, 2, 4800));
    for (int order = 0; order < 4; ++order) {
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE("order " + std::to_string(order) + ", round " + std::to_string(round));
            auto engine = engineWith(nullOutput(64));
            auto unit = instantiate(GainUnit::description);
            auto player = AVAudioPlayerNode::init();
            engine->attachNode(unit);
            engine->attachNode(player);
            ASSERT_TRUE(engine->connect(unit, engine->outputNode(), file->processingFormat()));
            ASSERT_TRUE(engine->connect(player, unit, file->processingFormat()));
            auto looper = std::make_shared<Looper>(player, file);
            looper->schedule();
            player->play();
            NSError error;
            ASSERT_TRUE(engine->startAndReturnError(&error)) << error.description();
            ASSERT_TRUE(waitFor([&] { return engine->renderedFrames() > 64u * (1 + round); }));
            switch (order) {
            case 0: // the engine first, while everything plays
                engine.reset();
                looper.reset();
                player.reset();
                break;
            case 1: // the player first: the engine's plan still holds its feed
                looper.reset();
                player.reset();
                engine.reset();
                break;
            case 2: // the unit detached while rendering, then everything
                engine->detachNode(unit);
                EXPECT_TRUE(engine->isRunning());
                unit.reset();
                engine.reset();
                break;
            case 3: // stopped from the player's own completion handler's thread
                player->stop();
                engine->stop();
                engine.reset();
                break;
            }
        }
    }
}

} // namespace
