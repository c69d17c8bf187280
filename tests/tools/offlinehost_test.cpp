// OfflineHost over a real module in a bundle assembled by the build: the module hands out the mock
// plug-in the current test chose (as in the wrapper tests).
#include "offlinehost/frequency.h"
#include "offlinehost/levels.h"
#include "offlinehost/offlinehost.h"
#include "offlinehost/renderschedule.h"
#include "testsupport/wrappertestseam.h"
#include "offlinehost/testsignal.h"

#include "platform/nsbundle.h"
#include "platform/nsrunloop.h"
#include "rtcheck/allocationhook.h"
#include "testsupport/mockcomponent.h"
#include "testsupport/mockplugin.h"
#include "testsupport/mockpresets.h"
#include "wrapper/moxbundle.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace {

// Renders mock plug-ins through OfflineHost and compares the samples, events and statuses that
// come back. A test picks its plug-in with makeHost(), which stores it in hostedPlugin; the module
// loaded from the test bundle then reaches it through testHostPluginFactory(). That variable is
// shared by the fixture and the factory function and is accessed under hostedMutex. In each
// fixture test the order is makeHost(), prepare(), then rendering, and TearDown() clears the
// shared plug-in again for the next test.
std::mutex hostedMutex;
// Null until makeHost() sets it and again after TearDown(); the factory function then answers
// null.
std::shared_ptr<testsupport::MockPlugin> hostedPlugin;

// The module is loaded once per process, from the bundle the build assembled.
class ModuleEnvironment : public testing::Environment {
public:
    // The main bundle is set before MOXBundle::shared() is asked whether it loaded. A fatal
    // failure in a global environment makes GoogleTest skip the tests, so a module that did not
    // load gives one clear message.
    void SetUp() override {
        platform::NSBundle::setMainBundle(platform::NSBundle::bundleWithURL(platform::NSURL::fileURLWithPath(TEST_BUNDLE_BOTH)));
        ASSERT_TRUE(MOXBundle::shared().isLoaded) << "the test module did not load from " << TEST_BUNDLE_BOTH;
    }
};

// The initializer registers the environment before main runs, and GoogleTest takes ownership of
// the object. The variable itself is never read, hence the attribute.
[[maybe_unused]] testing::Environment* const moduleEnvironment = testing::AddGlobalTestEnvironment(new ModuleEnvironment);

} // namespace

// What the test module's GetPluginFactory forwards to.
extern "C" __attribute__((visibility("default"))) FUnknown* testHostPluginFactory() {
    // Has C linkage and default visibility so that the separately loaded module can find it by its
    // plain name.
    std::lock_guard<std::mutex> lock(hostedMutex);
    return hostedPlugin ? testsupport::makeMockFactory(hostedPlugin) : nullptr;
}

namespace {

class OfflineHostTest : public testing::Test {
protected:
    // Drops the host first, while the plug-in it uses is still held, then the shared pointer, and
    // last runs what is pending on the main run loop so that it does not spill into the next test.
    void TearDown() override {
        host.reset();
        std::lock_guard<std::mutex> lock(hostedMutex);
        hostedPlugin = nullptr;
        platform::NSRunLoop::mainRunLoop().processPending();
    }

    // Keeps a second reference to the mock in plugin, through which a test can inspect what the
    // component received.
    void makeHost(testsupport::PluginConfig config) {
        plugin = testsupport::MockPlugin::create(std::move(config));
        {
            // The inner scope releases the mutex before the host is created: the factory function
            // locks the same mutex, and std::mutex must not be locked twice by one thread.
            std::lock_guard<std::mutex> lock(hostedMutex);
            hostedPlugin = plugin;
        }
        std::string error;
        host = OfflineHost::create(error);
        ASSERT_NE(host, nullptr) << error;
        // Success must leave the message empty.
        EXPECT_EQ(error, "");
    }

    // The output equals the input, so a test can predict rendered samples from what it fed in.
    static testsupport::PluginConfig passThroughEffect() {
        auto config = testsupport::stereoEffectConfig();
        config.component.onProcess = testsupport::passThrough();
        return config;
    }

    std::shared_ptr<testsupport::MockPlugin> plugin;
    std::unique_ptr<OfflineHost> host;
};

TEST_F(OfflineHostTest, AnEffectRendersItsInputInBlocksAtTheChosenRate) {
    makeHost(passThroughEffect());
    RenderSetup setup;
    setup.sampleRate = 44100;
    setup.maxFrames = 300;
    std::string error;
    ASSERT_TRUE(host->prepare(setup, error)) << error;
    EXPECT_EQ(AUv3WrapperTestSeam::engine(*host->unit()).sampleRate(), 44100.0);
    EXPECT_EQ(host->outputChannelCount(), 2u);
    EXPECT_EQ(host->inputChannelCount(0), 2u);
    // A bus index past the last one gives 0 channels instead of an error.
    EXPECT_EQ(host->inputChannelCount(1), 0u);

    const SineSource sine(440, setup.sampleRate, fromDBFS(-12));
    host->setInput(sine.source());
    const uint64 total = 22050; // 0.5 s: 73 full blocks and one of 150 frames
    std::vector<float> left(total), right(total);
    for (uint64 position = 0; position < total; position += setup.maxFrames) {
        // Cuts the last block to what is left: after 73 blocks of 300 the position is 21900, and
        // 22050 - 21900 leaves 150 frames.
        const auto frames = static_cast<uint32>(std::min<uint64>(setup.maxFrames, total - position));
        ASSERT_EQ(host->renderBlock(frames), platform::noErr);
        // Each block is copied out at once, because output() shows the latest block and the next
        // render replaces it.
        std::copy_n(host->output(0), frames, left.begin() + static_cast<std::ptrdiff_t>(position));
        std::copy_n(host->output(1), frames, right.begin() + static_cast<std::ptrdiff_t>(position));
    }
    EXPECT_EQ(host->position(), total);
    // Channels 0 and 1 exist; asking for one past them gives null.
    EXPECT_EQ(host->output(2), nullptr);

    const ChannelLevels levels = measureLevels(left.data(), left.size());
    EXPECT_NEAR(levels.peakDBFS(), -12.0, 0.01);
    EXPECT_NEAR(levels.rmsDBFS(), -15.0103, 0.001); // a sine's RMS is 3.01 dB under its peak
    // The source feeds the same sine to both channels, so they must be identical sample for
    // sample.
    EXPECT_EQ(left, right);
    const auto frequency = estimateFrequency(left.data(), left.size(), setup.sampleRate);
    ASSERT_TRUE(frequency.has_value());
    EXPECT_NEAR(*frequency, 440.0, 0.01);
    // Blocks join without a seam: every sample is the sine's at its position.
    for (uint64 f = 0; f < total; f += 97) ASSERT_EQ(left[f], sine.sampleAt(f)) << f;

    const auto& record = plugin->component()->lastProcessRecord();
    // The plug-in itself must see the short last block, not one padded to 300 frames.
    EXPECT_EQ(record.numSamples, 150);
}

TEST_F(OfflineHostTest, PrepareAgainRewindsAndTakesTheNewSetup) {
    makeHost(passThroughEffect());
    std::string error;
    RenderSetup setup;
    ASSERT_TRUE(host->prepare(setup, error)) << error;
    // Moves the position away from 0, otherwise the rewind checked below would prove nothing.
    ASSERT_EQ(host->renderBlock(512), platform::noErr);
    setup.sampleRate = 96000;
    setup.maxFrames = 1024;
    setup.inputChannels = {1};
    setup.outputChannels = {1};
    ASSERT_FALSE(host->prepare(setup, error)); // 1 in, 1 out is no pair of "22"
    // A refused prepare does not fall back to the earlier setup: the host is unprepared and
    // rendering is refused until a prepare succeeds.
    EXPECT_FALSE(host->isPrepared());
    EXPECT_EQ(host->renderBlock(16), platform::kAudioUnitErr_Uninitialized);
    setup.inputChannels = {2};
    setup.outputChannels = {2};
    ASSERT_TRUE(host->prepare(setup, error)) << error;
    EXPECT_EQ(host->position(), 0u);
    EXPECT_EQ(host->unit()->maximumFramesToRender(), 1024u);
    EXPECT_EQ(host->unit()->outputBusses()->objectAtIndexedSubscript(0)->format()->sampleRate(), 96000.0);
    EXPECT_EQ(host->renderBlock(1024), platform::noErr);
    // The limit is inclusive: 1024 frames render and 1025 are refused.
    EXPECT_EQ(host->renderBlock(1025), platform::kAudioUnitErr_TooManyFramesToProcess);
}

TEST_F(OfflineHostTest, PrepareSaysWhatIsRefused) {
    struct Case {
        const char* what;
        std::vector<uint32> inputs;
        std::vector<uint32> outputs;
        uint32 outputBus;
        uint32 maxFrames;
        const char* message;
    };
    // An empty channel list requests no particular counts, so each row goes wrong in one respect
    // only. In the last row each bus accepts its own count, and the pair is refused later, when
    // resources are allocated.
    const Case cases[] = {
        {"more channels than the bus has", {}, {4}, 0, 512, "output bus 0 \"Stereo Out\" refuses 4 channels at 48000 Hz: kAudioUnitErr_FormatNotSupported (-10868)"},
        {"a bus the unit lacks", {2, 2}, {}, 0, 512, "the audio unit has 1 input bus, not 2"},
        {"an output bus the unit lacks", {}, {}, 1, 512, "the audio unit has no output bus 1 to render (it has 1)"},
        {"no frames", {}, {}, 0, 0, "the block size must be at least 1 frame"},
        {"a pair the capabilities refuse", {1}, {2}, 0, 512,
         "allocating render resources failed: kAudioUnitErr_FormatNotSupported (-10868); the channel counts are not "
         "among the bundle's \"SupportedNumChannels\" pairs"},
    };
    makeHost(passThroughEffect());
    // One host goes through all rows, which also shows that a refused setup does not block the
    // next attempt.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderSetup setup;
        setup.inputChannels = c.inputs;
        setup.outputChannels = c.outputs;
        setup.outputBus = c.outputBus;
        setup.maxFrames = c.maxFrames;
        std::string error;
        EXPECT_FALSE(host->prepare(setup, error));
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(host->renderBlock(1), platform::kAudioUnitErr_Uninitialized);
    }
}

TEST_F(OfflineHostTest, TheInputSourceSeesEachBlocksPositionAndBus) {
    auto config = passThroughEffect();
    // Adds a second input bus, so the source is asked for bus 0 and bus 1 in each block.
    config.component.audioInputs.push_back({"Side", Orvanne::Mox::arrangementStereo});
    makeHost(config);
    std::string error;
    RenderSetup setup;
    setup.maxFrames = 64;
    ASSERT_TRUE(host->prepare(setup, error)) << error;
    std::array<int, 2> calls{};
    // Encodes the frame in the whole part and the channel in the fraction: frame 137 of channel 1
    // becomes 137.5. A wrong position or swapped channels would therefore show in the value.
    host->setInput([&calls](uint32 bus, uint64 position, uint32 frames, float* const* channels, uint32 count) {
        ++calls[bus];
        for (uint32 c = 0; c < count; ++c)
            for (uint32 f = 0; f < frames; ++f) channels[c][f] = static_cast<float>(position + f) + 0.5f * static_cast<float>(c);
    });
    // Blocks of 64, 64 and 10 frames, so the last one starts at 128.
    for (int block = 0; block < 3; ++block) ASSERT_EQ(host->renderBlock(block == 2 ? 10 : 64), platform::noErr);
    EXPECT_EQ(calls, (std::array<int, 2>{3, 3}));
    EXPECT_EQ(host->inputChannelCount(1), 2u);
    // The last block: frames 128 .. 137, passed through on bus 0.
    EXPECT_EQ(host->output(0)[0], 128.0f);
    EXPECT_EQ(host->output(0)[9], 137.0f);
    EXPECT_EQ(host->output(1)[9], 137.5f);

    host->setInput(nullptr); // silence
    ASSERT_EQ(host->renderBlock(64), platform::noErr);
    EXPECT_EQ(measureLevels(host->output(0), 64).peak, 0.0);
}

TEST_F(OfflineHostTest, RenderFramesPlaysBuffersThroughInBlocksAndAppends) {
    makeHost(passThroughEffect());
    std::string error;
    RenderSetup setup;
    setup.maxFrames = 128;
    ASSERT_TRUE(host->prepare(setup, error)) << error;
    std::vector<std::vector<float>> played{std::vector<float>(700), std::vector<float>(700)};
    for (std::size_t f = 0; f < 700; ++f) {
        // Dividing by a power of two keeps these values exact in a float, which allows the
        // comparisons for equality below. The second channel is negated so that a swap would be
        // noticed.
        played[0][f] = static_cast<float>(f) / 1024;
        played[1][f] = -static_cast<float>(f) / 1024;
    }
    host->setInput(bufferInput(played));
    std::vector<std::vector<float>> rendered;
    ASSERT_EQ(host->renderFrames(500, nullptr, rendered), platform::noErr); // 3 calls of 128, one of 116
    // Covers frames 500 to 799, of which the buffers supply 200; the remaining 100 must be
    // silence.
    ASSERT_EQ(host->renderFrames(300, nullptr, rendered), platform::noErr); // past the buffers' end
    EXPECT_EQ(host->position(), 800u);
    ASSERT_EQ(rendered.size(), 2u);
    std::vector<float> expected = played[1];
    // Pads the 700 played frames with 100 zeros to the 800 that were rendered.
    expected.resize(800, 0.0f);
    EXPECT_EQ(rendered[1], expected);
    EXPECT_EQ(std::vector<float>(rendered[0].begin(), rendered[0].begin() + 700), played[0]);

    // A failing call leaves the position where it started and the output without its frames.
    host->unit()->deallocateRenderResources();
    EXPECT_EQ(host->renderFrames(300, nullptr, rendered), platform::kAudioUnitErr_Uninitialized);
    EXPECT_EQ(host->position(), 800u);
    EXPECT_EQ(rendered[0].size(), 800u);
}

// Note-ons the plug-in received, at their positions in the render (render-safe recording).
struct NoteLog {
    // Fixed storage, so recording in the render callback allocates nothing; notes past the 64th
    // are counted but not kept.
    std::array<std::pair<uint64, int>, 64> notes{};
    std::atomic<std::size_t> count{0};
    // Frames rendered before the current block; the callback adds them to an event's offset.
    uint64 rendered = 0;
};

TEST_F(OfflineHostTest, AnInstrumentReceivesTheScheduledNotesAtTheirPositions) {
    NoteLog log;
    auto config = testsupport::instrumentConfig();
    config.component.onProcess = [&log](ProcessData& data) -> ResultCode {
        // The event list may be null, which counts as no events.
        const int32 events = data.inputEvents ? data.inputEvents->getEventCount() : 0;
        for (int32 i = 0; i < events; ++i) {
            Event event{};
            if (data.inputEvents->getEvent(i, event) != resultOk || event.type != Event::noteOnEvent) continue;
            const std::size_t at = log.count.load();
            if (at < log.notes.size()) log.notes[at] = {log.rendered + static_cast<uint64>(event.sampleOffset), event.noteOn.pitch};
            // The offset is relative to the block: offset 25 in the block starting at 11000 is
            // logged as 11025. The count goes up after the entry is written, so a reader of the
            // count finds the entry filled.
            log.count.store(at + 1);
        }
        // Advances after the events are logged; doing it earlier would shift their positions by
        // one block.
        log.rendered += static_cast<uint64>(data.numSamples);
        return resultOk;
    };
    makeHost(config);
    std::string error;
    RenderSetup setup;
    setup.sampleRate = 44100;
    setup.maxFrames = 1000;
    ASSERT_TRUE(host->prepare(setup, error)) << error;
    EXPECT_EQ(host->inputChannelCount(0), 0u); // no input bus

    RenderSchedule schedule;
    // Four notes a quarter of a second apart, 11025 frames at this rate, so the later ones fall
    // inside blocks of 1000 rather than on their borders.
    ASSERT_EQ(addTestPhrase(schedule, setup.sampleRate, 44100), 4u);
    for (uint64 position = 0; position < 44100; position += 1000) {
        const auto frames = static_cast<uint32>(std::min<uint64>(1000, 44100 - position));
        ASSERT_EQ(host->renderBlock(frames, schedule.eventsForBlock(position, frames)), platform::noErr);
    }
    // Fatal, because the comparison below reads four entries.
    ASSERT_EQ(log.count.load(), 4u);
    EXPECT_EQ(std::vector(log.notes.begin(), log.notes.begin() + 4),
              (std::vector<std::pair<uint64, int>>{{0, 60}, {11025, 64}, {22050, 67}, {33075, 72}}));
}

TEST_F(OfflineHostTest, RenderingAllocatesAndLocksNothing) {
    makeHost(passThroughEffect());
    std::string error;
    RenderSetup setup;
    setup.maxFrames = 256;
    ASSERT_TRUE(host->prepare(setup, error)) << error;
    const SineSource sine(440, setup.sampleRate, 0.25);
    host->setInput(sine.source());
    RenderSchedule schedule;
    addTestPhrase(schedule, setup.sampleRate, 48000);
    for (uint64 position = 0; position < 48000; position += 4800) schedule.parameter(position, 100, 0.25f);
    // Rendered before the hook exists, so work done once in the first block is not counted.
    ASSERT_EQ(host->renderBlock(256, schedule.eventsForBlock(0, 256)), platform::noErr); // the first block
    Orvanne::AllocationHook hook;
    // Collects the result in a flag, which keeps GoogleTest's assertions, and whatever they
    // allocate, out of the measured loop.
    bool allRendered = true;
    for (uint64 position = 256; position + 256 <= 48000; position += 256)
        allRendered = host->renderBlock(256, schedule.eventsForBlock(position, 256)) == platform::noErr && allRendered;
    EXPECT_EQ(hook.allocations(), 0u);
    EXPECT_EQ(hook.locks(), 0u);
    EXPECT_TRUE(allRendered);
}

TEST(RenderStatusText, NamesTheStatusAndItsNumber) {
    EXPECT_EQ(renderStatusText(platform::kAudioUnitErr_Uninitialized), "kAudioUnitErr_Uninitialized (-10867)");
    EXPECT_EQ(renderStatusText(platform::noErr), "noErr (0)");
    // A number without a known name falls back to the word "status".
    EXPECT_EQ(renderStatusText(-1), "status (-1)");
}

} // namespace
