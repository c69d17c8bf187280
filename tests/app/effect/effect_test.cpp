// The example effect played by AUv3AudioEngine as the container application plays it: the wrapper
// registered in-process as "Local AUv3", a file looping through it on the null device in real
// time, and the effect's own output meter reading the level its Gain sets.
#include "app/auv3audioengine.h"
#include "testaudio.h"

#include "examples/effect/parameters.h"
#include "platform/auparameter.h"
#include "platform/auparametertree.h"
#include "platform/nsrunloop.h"
#include "wrapper/auv3wrapper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using namespace platform;
using namespace enginetest;
using namespace Orvanne::Examples::Effect;
using Orvanne::Mox::AUv3AudioEngine;

namespace {

const AudioComponentDescription localDescription{UTGetOSTypeFromString("aufx"), UTGetOSTypeFromString("zirk"),
                                                 UTGetOSTypeFromString("Tqmo"), 0, 0};

TEST(ExampleEffectInTheApplicationsEngine, itsMeterReadsTheLevelOfTheLoopedFileAtItsGain) {
    AUAudioUnit::registerSubclass<Orvanne::Mox::AUv3Wrapper>(localDescription, "Orvanne: Local AUv3", 0xFFFFFFFF);
    TempFolder folder;
    auto engine = AUv3AudioEngine::initWithComponentType(localDescription.componentType);
    AudioOutputChoice nullDevice;
    nullDevice.kind = AudioOutputChoice::Kind::null;
    engine->audioEngine()->setOutputChoice(nullDevice);
    bool loaded = false;
    engine->loadAudioUnitWithComponentDescription(localDescription, [&] { loaded = true; });
    ASSERT_TRUE(loaded);
    ASSERT_EQ("Local AUv3", engine->currentAudioUnit()->audioUnitName());
    const auto tree = engine->currentAudioUnit()->parameterTree();
    tree->parameterWithAddress(mixId)->setValue(static_cast<float>(mixNormalized(100)));
    tree->parameterWithAddress(gainId)->setValue(static_cast<float>(gainNormalized(-6)));

    // A mono 440 Hz sine of peak 0.5 (-6 dBFS), 0.1 s long, looped: the meter's peak follows.
    const auto file = writeAudioFile(folder / "sine.wav", 48000, 1, 4800);
    const auto error = engine->loadAudioFile(NSURL::fileURLWithPath(file.string()));
    ASSERT_FALSE(error.has_value()) << error->description();
    ASSERT_TRUE(engine->startStop());
    const auto meterDB = [&] { return toPlain(outputLevelIndex, tree->parameterWithAddress(outputLevelId)->value()); };
    // The tree takes the meter on the main thread: run it for a while.
    const bool settled = NSRunLoop::mainRunLoop().runUntil([&] { return std::abs(meterDB() - -12.0) < 1.0; },
                                                            NSRunLoop::Clock::now() + std::chrono::seconds(10));
    EXPECT_TRUE(settled) << "the meter reads " << meterDB() << " dB";
    NSRunLoop::mainRunLoop().runUntilDate(NSRunLoop::Clock::now() + std::chrono::milliseconds(300));
    EXPECT_NEAR(-12.0, meterDB(), 1.0) << "and stays there while the file loops";
    EXPECT_FALSE(engine->startStop());
    engine->shutdown();
}

} // namespace
