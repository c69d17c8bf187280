// The example effect, wrapped and registered in-process as "Local AUv3", instantiated through
// AVAudioUnit and played by the engine from a mono file into a file output: the effect takes only
// stereo, so the file plays on both channels, at the level its Gain parameter sets.
#include "../testaudio.h"

#include "examples/effect/parameters.h"
#include "offlinehost/levels.h"
#include "platform/auparameter.h"
#include "platform/auparametertree.h"
#include "platform/avaudioengine.h"
#include "platform/avaudioplayernode.h"
#include "platform/avaudiounit.h"
#include "wrapper/auv3wrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

using namespace platform;
using namespace enginetest;
using namespace Orvanne::Examples::Effect;
using Orvanne::Mox::measureLevels;
using Orvanne::Mox::toDBFS;

namespace {

const AudioComponentDescription localDescription{UTGetOSTypeFromString("aufx"), UTGetOSTypeFromString("Locl"),
                                                 UTGetOSTypeFromString("Orvn"), 0, 0};

// Renders a quarter second of file through the effect at gainDB into out; answers it read back.
DecodedFile playThroughEffect(const std::shared_ptr<AVAudioFile>& file, const std::filesystem::path& out, double gainDB) {
    static const bool registered = [] {
        AUAudioUnit::registerSubclass<Orvanne::Mox::AUv3Wrapper>(localDescription, "Orvanne: Local AUv3", 1);
        return true;
    }();
    (void)registered;
    std::shared_ptr<AVAudioUnit> node;
    AVAudioUnit::instantiateWithComponentDescription(localDescription, 0, [&](auto made, const NSError* error) {
        node = made;
        if (!node) ADD_FAILURE() << (error ? error->description() : "no error");
    });
    if (!node) return {};
    EXPECT_EQ("Local AUv3", node->AUAudioUnit()->audioUnitName());
    node->AUAudioUnit()->parameterTree()->parameterWithAddress(gainId)->setValue(static_cast<float>(gainNormalized(gainDB)));

    auto engine = AVAudioEngine::init();
    AudioOutputChoice choice;
    choice.kind = AudioOutputChoice::Kind::file;
    choice.path = out.string();
    choice.maximumSeconds = 0.25;
    engine->setOutputChoice(choice);
    auto player = AVAudioPlayerNode::init();
    engine->attachNode(node);
    engine->attachNode(player);
    EXPECT_TRUE(engine->connect(node, engine->outputNode(), file->processingFormat()));
    EXPECT_TRUE(engine->connect(player, node, file->processingFormat()));
    EXPECT_TRUE(player->scheduleFile(file, nullptr, nullptr));
    player->play();
    NSError error;
    EXPECT_TRUE(engine->startAndReturnError(&error)) << error.description();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!engine->outputFinished() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(engine->outputFinished());
    engine->stop();
    return readWhole(out);
}

TEST(ExampleEffectThroughTheEngine, playsAMonoFileOnBothChannelsAtItsGain) {
    TempFolder folder;
    NSError error;
    auto file = AVAudioFile::initForReading(
        NSURL::fileURLWithPath(writeAudioFile(folder / "mono.wav", 48000, 1, 24000).string()), &error);
    ASSERT_NE(nullptr, file) << error.description();
    const double inputDB = toDBFS(0.5 / std::sqrt(2.0));
    for (const double gainDB : {0.0, -6.0, -12.0}) {
        SCOPED_TRACE("gain " + std::to_string(gainDB) + " dB");
        const DecodedFile out = playThroughEffect(file, folder / "out.wav", gainDB);
        ASSERT_NE(nullptr, out.file) << out.error.description();
        ASSERT_EQ(2u, out.file->processingFormat()->channelCount());
        EXPECT_EQ(12000, out.file->length());
        for (std::uint32_t c = 0; c < 2; ++c)
            EXPECT_NEAR(inputDB + gainDB, measureLevels(out.channels[c].data() + 4000, 8000).rmsDBFS(), 0.2)
                << "channel " << c;
    }
}

// A float file holding a NaN and an infinity, as a damaged or badly made file can: the output stays
// finite and below full scale, and the file's signal plays on after the bad samples at its level.
float sineWithBadSamples(std::uint32_t, std::int64_t frame, double rate) {
    if (frame == 3000) return std::numeric_limits<float>::quiet_NaN();
    if (frame == 4000) return std::numeric_limits<float>::infinity();
    return KnownContent::sample(0, frame, rate);
}

TEST(ExampleEffectThroughTheEngine, playsOnAfterSamplesThatAreNotFiniteNumbers) {
    TempFolder folder;
    NSError error;
    auto file = AVAudioFile::initForReading(
        NSURL::fileURLWithPath(writeAudioFile(folder / "bad.wav", 48000, 1, 24000, &sineWithBadSamples, true).string()),
        &error);
    ASSERT_NE(nullptr, file) << error.description();
    // The output file holds 16-bit samples: a NaN or an infinity written there reads as full scale.
    const DecodedFile out = playThroughEffect(file, folder / "out.wav", 0.0);
    ASSERT_NE(nullptr, out.file) << out.error.description();
    ASSERT_EQ(2u, out.channels.size());
    for (std::uint32_t c = 0; c < 2; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        const auto& samples = out.channels[c];
        ASSERT_EQ(12000u, samples.size());
        const auto loudest = std::max_element(samples.begin(), samples.end(),
                                              [](float a, float b) { return std::abs(a) < std::abs(b); });
        EXPECT_LT(std::abs(*loudest), 0.6f) << "at frame " << (loudest - samples.begin());
        EXPECT_NEAR(toDBFS(0.5 / std::sqrt(2.0)), measureLevels(samples.data() + 5000, 6000).rmsDBFS(), 0.2);
    }
}

} // namespace
