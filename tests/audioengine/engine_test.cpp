// The engine as an application uses it: a player, an audio unit and the output, with files of
// known content; rendered offline into files (exact and fast) and on the real-time null device.
#include "enginefixture.h"
#include "logcapture.h"

#include "offlinehost/frequency.h"
#include "offlinehost/levels.h"
#include "platform/mainthread.h"
#include "platform/nsarray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace platform;
using namespace enginetest;
using Orvanne::Mox::estimateFrequency;
using Orvanne::Mox::measureLevels;
using Orvanne::Mox::toDBFS;

namespace {

// ---- Output choice -----------------------------------------------------------------------------------

TEST(AudioOutputChoice, readsTheFiveKindsAndRefusesTheRest) {
    // For a text that is refused, the loop goes on to the next row before it looks at kind, path
    // or deviceName, so in those rows the last three columns are fillers.
    struct Case {
        const char* text;
        bool parses;
        AudioOutputChoice::Kind kind;
        const char* path;
        const char* deviceName;
    };
    using Kind = AudioOutputChoice::Kind;
    // The rows pin down how a text is cut: the first colon ends the kind and the rest is taken as
    // it stands. A device name keeps its later colons and its leading space, so "device: file:x"
    // is a device called " file:x" and not a file. A kind that needs a name or path is refused
    // without one, and case counts: "Null" is not "null".
    for (const Case& c : {Case{"default", true, Kind::systemDefault, "", ""}, Case{"null", true, Kind::null, "", ""},
                          Case{"file:/tmp/out put.m4a", true, Kind::file, "/tmp/out put.m4a", ""},
                          Case{"device:HDA Intel PCH: ALC892 Analog (hw:0,0)", true, Kind::device, "",
                               "HDA Intel PCH: ALC892 Analog (hw:0,0)"},
                          Case{"device: file:x", true, Kind::device, "", " file:x"},
                          Case{"record:/tmp/take 1.wav", true, Kind::record, "/tmp/take 1.wav", ""},
                          Case{"record:", false, {}, "", ""},
                          Case{"file:", false, {}, "", ""}, Case{"device:", false, {}, "", ""}, Case{"", false, {}, "", ""},
                          Case{"speakers", false, {}, "", ""}, Case{"Null", false, {}, "", ""}}) {
        SCOPED_TRACE(c.text);
        std::string reason;
        const auto choice = AudioOutputChoice::fromText(c.text, reason);
        // An ASSERT here ends the whole test and not just this row, which keeps the lines below
        // from reading a choice that is not there.
        ASSERT_EQ(c.parses, choice.has_value());
        if (!choice) {
            EXPECT_NE(std::string::npos, reason.find("none of default, null, device:<name>, record:<path>, file:<path>"))
                << reason;
            continue;
        }
        EXPECT_EQ(c.kind, choice->kind);
        EXPECT_EQ(c.path, choice->path);
        EXPECT_EQ(c.deviceName, choice->deviceName);
        // The way back: text() has to give the very text that was parsed, so a choice can be
        // written out and read in again without change.
        EXPECT_EQ(c.text, choice->text());
    }
}

// The environment names a device as it names the other kinds; what does not parse is the default.
TEST(AudioOutputChoice, isReadFromTheEnvironment) {
    // The value is copied into a string before the first setenv, because the pointer from getenv
    // may no longer hold the old value once the variable is set again.
    const std::string before = std::getenv("MOX3_AUDIO_OUTPUT") ? std::getenv("MOX3_AUDIO_OUTPUT") : "";
    ::setenv("MOX3_AUDIO_OUTPUT", "device:USB Audio", 1);
    // Both choices are read first and compared only after the variable has its earlier value back,
    // so the checks never run under the test's setting.
    const AudioOutputChoice named = AudioOutputChoice::fromEnvironment();
    ::setenv("MOX3_AUDIO_OUTPUT", "device:", 1);
    // A device without a name does not parse. Unlike fromText, this way of reading gives no reason
    // to the caller: the result is simply the system default.
    const AudioOutputChoice unnamed = AudioOutputChoice::fromEnvironment();
    ::setenv("MOX3_AUDIO_OUTPUT", before.c_str(), 1);
    EXPECT_EQ(AudioOutputChoice::Kind::device, named.kind);
    EXPECT_EQ("USB Audio", named.deviceName);
    EXPECT_EQ(AudioOutputChoice::Kind::systemDefault, unnamed.kind);
}

// ---- Offline into a file -------------------------------------------------------------------------------

class EngineIntoFile : public EngineFixture {
protected:
    // player → gain unit → output into out (seconds long), the file scheduled and playing from the
    // start; answers the output read back.
    DecodedFile render(const std::shared_ptr<AVAudioFile>& file, const std::filesystem::path& out, double seconds,
                       double outputRate = 0, float gain = 1.0f, std::shared_ptr<NSArray> capabilities = nullptr) {
        auto engine = engineWith(fileOutput(out, seconds, outputRate));
        // The capabilities go in through a static because instantiate makes the unit, so they must
        // be set before that call. The gain is set afterwards, on the probe of the unit that then
        // exists.
        GainUnit::nextCapabilities = std::move(capabilities);
        auto unit = instantiate(GainUnit::description);
        // The cast is unchecked. It holds because the unit was instantiated from GainUnit's own
        // description; with another description it would be undefined behaviour.
        std::static_pointer_cast<GainUnit>(unit->AUAudioUnit())->probe->gain = gain;
        auto player = AVAudioPlayerNode::init();
        engine->attachNode(unit);
        engine->attachNode(player);
        // Both connections carry the file's format, even where outputRate or the unit's channel
        // capabilities differ from it. The conversions are left to the engine, and that is what
        // the rate and channel tests rely on. The checks are EXPECT because an ASSERT cannot be
        // used in a function that returns a value; callers check the returned file instead.
        EXPECT_TRUE(engine->connect(unit, engine->outputNode(), file->processingFormat()));
        EXPECT_TRUE(engine->connect(player, unit, file->processingFormat()));
        EXPECT_TRUE(player->scheduleFile(file, nullptr, nullptr));
        // The player is set playing before the engine starts. An offline output does not wait for
        // the clock, so a player started later would miss an unknown number of frames, and the
        // tests that compare single frames by number would fail.
        player->play();
        NSError error;
        EXPECT_TRUE(engine->startAndReturnError(&error)) << error.description();
        EXPECT_EQ(AudioOutputChoice::Kind::file, engine->outputKind());
        // The output counts as finished once it holds the asked seconds. The file is read back
        // only after that and after the stop, so that it is complete when it is opened.
        EXPECT_TRUE(waitFor([&] { return engine->outputFinished(); }));
        engine->stop();
        return readWhole(out);
    }
};

TEST_F(EngineIntoFile, rendersThePlayerThroughTheAudioUnitFromItsFirstFrame) {
    auto file = open(writeAudioFile(folder / "in.wav", 48000, 2, 48000));
    const DecodedFile out = render(file, folder / "out.wav", 0.5, 0, 0.5f);
    ASSERT_NE(nullptr, out.file) << out.error.description();
    // The length comes from the output choice and not from the input: 0.5 s at 48000 Hz is 24000
    // frames, although the file has 48000.
    EXPECT_EQ(24000, out.file->length());
    EXPECT_EQ(48000, out.file->processingFormat()->sampleRate());
    ASSERT_EQ(2u, out.file->processingFormat()->channelCount());
    // Half the gain is 6 dB down; the impulse arrives at its own frame, at half its height.
    EXPECT_NEAR(toDBFS(0.5 / std::sqrt(2.0)) + 20 * std::log10(0.5), measureLevels(out.channels[0].data(), 24000).rmsDBFS(), 0.05);
    // The impulse is 0.9 high in the file, so 0.45 after the gain. Channel 1 carries it and
    // channel 0 the sine, so swapped channels would show here as well.
    EXPECT_NEAR(0.45f, out.channels[1][KnownContent::impulseFrame], 1e-3);
    // Comparing one frame with the same frame of the source catches a delay that the level over
    // the whole length would not show.
    EXPECT_NEAR(0.5f * KnownContent::sample(0, 1234, 48000), out.channels[0][1234], 1e-3);
}

TEST_F(EngineIntoFile, keepsAFilesPitchAndTimingAtAnotherRate) {
    auto file = open(writeAudioFile(folder / "in44.wav", 44100, 2, 44100));
    const DecodedFile out = render(file, folder / "out48.wav", 0.5, 48000);
    ASSERT_NE(nullptr, out.file) << out.error.description();
    EXPECT_EQ(48000, out.file->processingFormat()->sampleRate());
    // The first 1000 frames are left out so that the start of the rate conversion does not weigh
    // on the measurement. The window ends at frame 21000, inside the 24000 that are rendered.
    const auto frequency = estimateFrequency(out.channels[0].data() + 1000, 20000, 48000);
    ASSERT_TRUE(frequency.has_value());
    EXPECT_NEAR(440.0, *frequency, 0.1);
    EXPECT_NEAR(toDBFS(0.5 / std::sqrt(2.0)), measureLevels(out.channels[0].data() + 1000, 20000).rmsDBFS(), 0.1);
    // The impulse at the same moment: frame 7000 of 44.1 kHz is frame 7619 of 48 kHz.
    const auto& impulse = out.channels[1];
    // Rate conversion spreads the impulse over several frames, so its place is taken from the
    // highest sample. 7000 × 48000 / 44100 is 7619.05, and two frames either way are allowed.
    const auto peak = std::max_element(impulse.begin(), impulse.end());
    EXPECT_NEAR(7619.0, static_cast<double>(peak - impulse.begin()), 2.0);
}

// An encoded file type as output: the input's own.
TEST_F(EngineIntoFile, writesTheTypeItsNameSays) {
    auto file = open(writeAudioFile(folder / "in.m4a", 48000, 2, 24000));
    const DecodedFile out = render(file, folder / "out.m4a", 0.25);
    ASSERT_NE(nullptr, out.file) << out.error.description();
    EXPECT_NE(std::string::npos, out.file->typeDescription().find("aac"));
    // Exactly 0.25 s at 48000 Hz. An AAC stream is coded in whole packets, so this also checks
    // that the padding is not counted in the length.
    EXPECT_EQ(12000, out.file->length());
    // AAC is lossy, so the level may be off by 0.3 dB, against 0.05 dB for the WAV file above, and
    // the first 2048 frames are left out as the codec's start.
    EXPECT_NEAR(toDBFS(0.5 / std::sqrt(2.0)), measureLevels(out.channels[0].data() + 2048, 8000).rmsDBFS(), 0.3);
}

// A mono file into an effect that takes only stereo plays on both channels at its own level; six
// channels are mixed down to the two.
TEST_F(EngineIntoFile, mapsFileChannelsOntoTheAudioUnitsInput) {
    // Channel capabilities are pairs of input and output counts, so this single pair means two in
    // and two out and nothing else.
    auto stereoOnly = NSArray::arrayWithObjects({Value(2), Value(2)});
    auto mono = open(writeAudioFile(folder / "mono.wav", 48000, 1, 24000));
    // The mono format is used for both connections in render, so connect has to accept one channel
    // for a unit that takes only two, and the output file still has two.
    const DecodedFile fromMono = render(mono, folder / "from-mono.wav", 0.25, 0, 1.0f, stereoOnly);
    ASSERT_NE(nullptr, fromMono.file) << fromMono.error.description();
    ASSERT_EQ(2u, fromMono.file->processingFormat()->channelCount());
    for (std::uint32_t c = 0; c < 2; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        // Both channels must equal the file's one channel at full level: a mapping that shared the
        // signal out, at half or at 3 dB down, would fail here and in the level below.
        EXPECT_NEAR(KnownContent::sample(0, 5000, 48000), fromMono.channels[c][5000], 1e-3);
        EXPECT_NEAR(toDBFS(0.5 / std::sqrt(2.0)), measureLevels(fromMono.channels[c].data(), 12000).rmsDBFS(), 0.05);
    }

    auto six = open(writeAudioFile(folder / "six.wav", 48000, 6, 24000));
    const DecodedFile fromSix = render(six, folder / "from-six.wav", 0.25, 0, 1.0f, stereoOnly);
    ASSERT_NE(nullptr, fromSix.file) << fromSix.error.description();
    ASSERT_EQ(2u, fromSix.file->processingFormat()->channelCount());
    for (std::uint32_t c = 0; c < 2; ++c) {
        // How strongly the six channels go into the two is left open. The bounds ask only that
        // both sides carry a clear signal and stay below full scale.
        const double level = measureLevels(fromSix.channels[c].data(), 12000).rmsDBFS();
        EXPECT_GT(level, -30.0) << "channel " << c;
        EXPECT_LT(level, 0.0) << "channel " << c;
    }
}

// ---- Loops ---------------------------------------------------------------------------------------

// A ramp over the file's frames: any frame lost or doubled at the seam shows.
float ramp(std::uint32_t, std::int64_t frame, double) { return -0.5f + static_cast<float>(frame % 3000) / 3000.0f; }

// The parameter is just the kind of output, so one test body covers the loop both rendered as fast
// as possible and at the pace of a real-time device.
class Loop : public EngineFixture, public ::testing::WithParamInterface<AudioOutputChoice::Kind> {};

TEST_P(Loop, isSampleContinuousAcrossTheFilesEnd) {
    constexpr std::size_t recorded = 24000; // eight times the file
    auto file = open(writeAudioFile(folder / "ramp.wav", 48000, 1, 3000, &ramp));
    const bool offline = GetParam() == AudioOutputChoice::Kind::file;
    // The offline output is 48000 frames long, twice what the probe records, so the recording is
    // full before the output ends. With blocks of 128 frames the seam falls inside a block: 3000
    // is 23 blocks and 56 frames.
    auto engine = engineWith(offline ? fileOutput(folder / "loop.wav", 1.0) : nullOutput(128));
    // The probe is handed over before instantiate, with its room fixed at 24000 frames of one
    // channel, so recording needs no more memory during the render.
    GainUnit::nextProbe = std::make_shared<UnitProbe>(recorded, 1);
    auto unit = instantiate(GainUnit::description);
    auto probe = std::static_pointer_cast<GainUnit>(unit->AUAudioUnit())->probe;
    auto player = AVAudioPlayerNode::init();
    engine->attachNode(unit);
    engine->attachNode(player);
    ASSERT_TRUE(engine->connect(unit, engine->outputNode(), file->processingFormat()));
    ASSERT_TRUE(engine->connect(player, unit, file->processingFormat()));
    auto looper = std::make_shared<Looper>(player, file);
    // The first pass is scheduled before play and start, for the same reason as in render: the
    // offline run begins at full speed and would otherwise begin with silence.
    looper->schedule();
    player->play();
    NSError error;
    ASSERT_TRUE(engine->startAndReturnError(&error)) << error.description();
    // The wait ends only if the count comes to rest at exactly this number. 24000 is 187.5 blocks
    // of 128, so the last block must be recorded in part.
    ASSERT_TRUE(waitFor([&] { return probe->recordedFrames.load() == recorded; }));
    player->stop();
    engine->stop();

    // The real-time device may start before the first frames are decoded: the loop starts at the
    // first sound.
    const auto& samples = probe->recorded[0];
    // The ramp begins at -0.5 and not at 0, so the first sample that is not zero is the file's
    // frame 0, and i - first is a position in the loop.
    std::size_t first = 0;
    while (first < samples.size() && samples[first] == 0.0f) ++first;
    ASSERT_LT(first, 2048u);
    // Neighbouring frames of the ramp differ by 1/3000, about 0.00033, so the tolerance of 0.0001
    // is tight enough to show a shift of a single frame. A shift makes almost all later frames
    // wrong: wrong counts them all, but only the first five are reported.
    int wrong = 0;
    for (std::size_t i = first; i < samples.size(); ++i)
        if (std::fabs(samples[i] - ramp(0, static_cast<std::int64_t>(i - first), 48000)) > 1e-4 && wrong++ < 5)
            ADD_FAILURE() << "frame " << i - first << " of the loop: " << samples[i];
    // Eight passes fit into the recording if it starts at once. With the latest start allowed
    // above, 21953 frames remain, which is still seven whole passes.
    EXPECT_GE(looper->completions.load(), 7);
}

// The last argument names the two runs "file" and "null" in the test output instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(OfflineAndRealTime, Loop,
                         ::testing::Values(AudioOutputChoice::Kind::file, AudioOutputChoice::Kind::null),
                         [](const auto& info) { return info.param == AudioOutputChoice::Kind::file ? "file" : "null"; });

// ---- Players ---------------------------------------------------------------------------------------

TEST_F(EngineFixture, stoppingAPlayerDropsWhatIsScheduledAndRunsTheHandlersOffTheMainThread) {
    // One file lasts 2 s and three are scheduled, 6 s in all, while the stop comes after about 0.1
    // s. The three handlers therefore run because of the stop and not because a file reached its
    // end.
    auto file = open(writeAudioFile(folder / "long.wav", 48000, 2, 96000));
    auto engine = engineWith(nullOutput());
    auto player = AVAudioPlayerNode::init();
    engine->attachNode(player);
    ASSERT_TRUE(engine->connect(player, engine->outputNode(), file->processingFormat()));
    // The handlers run on another thread, so the counters are atomic. They are captured by
    // reference, which is why the test waits for all three calls before it goes on.
    std::atomic<int> handled{0}, onMain{0};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(player->scheduleFile(file, nullptr, [&] {
            ++handled;
            if (isMainThread()) ++onMain;
        }));
    player->play();
    // isPlaying tells what was asked of the player: it is already true here, before the engine has
    // started.
    EXPECT_TRUE(player->isPlaying());
    NSError error;
    ASSERT_TRUE(engine->startAndReturnError(&error)) << error.description();
    ASSERT_TRUE(waitFor([&] { return engine->renderedFrames() > 4800; }));
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    // stop may return before the handlers have run, so their number is waited for and not checked
    // at once.
    EXPECT_TRUE(waitFor([&] { return handled.load() == 3; }));
    EXPECT_EQ(0, onMain.load());
    engine->stop();
}

TEST_F(EngineFixture, refusesChannelsThatCannotPlayIntoTheAudioUnit) {
    auto engine = engineWith(nullOutput());
    // Both settings describe the next unit and must come before instantiate: four channels in and
    // out, and four as the unit's own format.
    GainUnit::nextCapabilities = NSArray::arrayWithObjects({Value(4), Value(4)});
    GainUnit::nextChannels = 4;
    auto unit = instantiate(GainUnit::description);
    auto player = AVAudioPlayerNode::init();
    engine->attachNode(unit);
    engine->attachNode(player);
    NSError error;
    EXPECT_FALSE(engine->connect(player, unit, AVAudioFormat::initStandardFormatWithSampleRate(48000, 8), &error));
    EXPECT_NE(std::string::npos, error.localizedDescription().find("8 channels cannot play into 4")) << error.description();

    // The refused connection leaves both nodes usable. Without a format the connection takes the
    // unit's own, so the channel check now falls to scheduleFile.
    ASSERT_TRUE(engine->connect(player, unit, nullptr));
    auto eight = open(writeAudioFile(folder / "eight.wav", 48000, 8, 4800));
    // Eight channels into four are refused when the file is scheduled and not later during the
    // render, and the error names the file. The stereo file after it shows that the refusal does
    // not block the player, and that two channels can play into four.
    EXPECT_FALSE(player->scheduleFile(eight, nullptr, nullptr, &error));
    EXPECT_NE(std::string::npos, error.localizedDescription().find("eight.wav")) << error.description();
    auto stereo = open(writeAudioFile(folder / "stereo.wav", 48000, 2, 4800));
    EXPECT_TRUE(player->scheduleFile(stereo, nullptr, nullptr, &error));
}

// ---- Starting ------------------------------------------------------------------------------------

AudioOutputChoice withRate(AudioOutputChoice choice, double rate) {
    // The choice is taken by value, so the table below can change the rate of a choice made in the
    // same expression.
    choice.sampleRate = rate;
    return choice;
}

TEST_F(EngineFixture, aFailedStartIsAnErrorAndLeavesNothingRunning) {
    struct Case {
        const char* name;
        AudioOutputChoice choice;
        bool refusingUnit;
        const char* reason;
    };
    // The reasons are parts of the error text, enough to tell which check failed. The block
    // lengths 0 and 4097 lie just outside the range of 1 to 4096, and the rate of 5e6 must be
    // written out as 5000000.
    const Case cases[] = {
        {"unwritable file", fileOutput(folder / "no" / "such" / "folder.wav", 1), false, "folder.wav"},
        {"unknown file type", fileOutput(folder / "out.ogg", 1), false, "extension"},
        {"unit refusing its resources", nullOutput(), true, "Tests: Gain"},
        {"a rate above any device's", withRate(nullOutput(), 5e6), false, "the output's sample rate 5000000 Hz is outside 1000 to 768000 Hz"},
        {"a negative rate", withRate(fileOutput(folder / "out.wav", 1), -48000), false, "-48000 Hz is outside"},
        {"no frames a block", nullOutput(0), false, "the output's block of 0 frames is outside 1 to 4096 frames"},
        {"a block too long", nullOutput(4097), false, "block of 4097 frames is outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = engineWith(c.choice);
        // This is set on every pass and not just for the refusing unit, so the true of one row
        // cannot carry over into the next.
        GainUnit::nextRefusesResources = c.refusingUnit;
        auto unit = instantiate(GainUnit::description);
        engine->attachNode(unit);
        ASSERT_TRUE(engine->connect(unit, engine->outputNode(), nullptr));
        NSError error;
        EXPECT_FALSE(engine->startAndReturnError(&error));
        EXPECT_FALSE(engine->isRunning());
        EXPECT_NE(std::string::npos, error.localizedDescription().find(c.reason)) << error.description();
        // Whether the unit or the output is what fails, the unit must not keep its render
        // resources, and the engine must not describe an output it does not have.
        EXPECT_FALSE(unit->AUAudioUnit()->renderResourcesAllocated());
        EXPECT_EQ("", engine->outputDescription());
    }
}

TEST_F(EngineFixture, theDefaultOutputFallsBackToTheNullDeviceAndSaysSo) {
    // The capture has to exist before the start, since the messages it looks for are logged while
    // the output is being opened.
    platformtest::LogCapture log;
    AudioOutputChoice choice;
    auto engine = engineWith(choice);
    NSError error;
    ASSERT_TRUE(engine->startAndReturnError(&error)) << error.description();
    // These machines have no sound device; one that has plays on it.
    if (engine->outputKind() == AudioOutputChoice::Kind::null) {
        bool said = false;
        for (const auto& message : log.messages()) said = said || message.find("using the null device") != std::string::npos;
        EXPECT_TRUE(said);
    }
    // This holds for a real device too: the log must contain the description word for word,
    // whichever output was taken.
    bool named = false;
    for (const auto& message : log.messages()) named = named || message == "audio output: " + engine->outputDescription();
    EXPECT_TRUE(named);
    // Nothing is connected to the output here; the engine must still render.
    EXPECT_TRUE(waitFor([&] { return engine->renderedFrames() > 0; }));
    engine->stop();
    EXPECT_FALSE(engine->isRunning());
}

// The null device keeps real time: it never renders ahead of the clock (an ALSA "null" device
// renders thousands of times faster), yet it renders. Only the bound that a busy machine cannot
// break is asserted: being late is not a fault of the device.
TEST_F(EngineFixture, theNullDeviceNeverRunsAheadOfRealTime) {
    auto engine = engineWith(nullOutput(480));
    NSError error;
    // The clock is read before the start and again after the frames are counted, so the measured
    // time is never shorter than the time the device had. A pause of the test between these steps
    // can only loosen the bound.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(engine->startAndReturnError(&error)) << error.description();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::uint64_t frames = engine->renderedFrames();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    engine->stop();
    EXPECT_GT(frames, 0u);
    // The first block is rendered at once, each next one at its deadline.
    EXPECT_LE(static_cast<double>(frames), seconds * 48000 + 480);
}

// The recording device plays in real time as the null device does, and its file holds exactly what
// it played: the scheduled file, then silence, finished when the engine stops.
TEST_F(EngineFixture, theRecordingDeviceKeepsRealTimeAndWritesWhatItPlayed) {
    const auto recording = folder / "take.wav";
    // The recording takes its block length and other settings from the null output; only the kind
    // and the path are changed.
    AudioOutputChoice choice = nullOutput(480);
    choice.kind = AudioOutputChoice::Kind::record;
    choice.path = recording.string();
    auto engine = engineWith(choice);
    auto unit = instantiate(GainUnit::description);
    auto file = open(writeAudioFile(folder / "tone.wav", 48000, 2, 4800));
    auto player = AVAudioPlayerNode::init();
    engine->attachNode(unit);
    engine->attachNode(player);
    ASSERT_TRUE(engine->connect(unit, engine->outputNode(), file->processingFormat()));
    ASSERT_TRUE(engine->connect(player, unit, file->processingFormat()));
    ASSERT_TRUE(player->scheduleFile(file, nullptr, nullptr));
    player->play();
    NSError error;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(engine->startAndReturnError(&error)) << error.description();
    EXPECT_NE(std::string::npos, engine->outputDescription().find("recording into \"" + recording.string() + "\""))
        << engine->outputDescription();
    // 9600 frames are twice the file's length, so the recording holds the whole file and silence
    // after it even when the file begins a few blocks late.
    ASSERT_TRUE(waitFor([&] { return engine->renderedFrames() >= 9600; }));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::uint64_t frames = engine->renderedFrames();
    EXPECT_LE(static_cast<double>(frames), seconds * 48000 + 480) << "real time, not as fast as it can";
    engine->stop();

    const DecodedFile taken = readWhole(recording);
    ASSERT_NE(nullptr, taken.file) << taken.error.description();
    ASSERT_EQ(2u, taken.channels.size());
    ASSERT_GE(taken.channels[0].size(), 9600u);
    // A real-time device does not wait for the decoder: the file may begin a few blocks in, when
    // the machine is busy. From there it is whole, then silence.
    const auto& left = taken.channels[0];
    const auto onset = static_cast<std::size_t>(
        std::find_if(left.begin(), left.end(), [](float sample) { return sample != 0.0f; }) - left.begin());
    ASSERT_LE(onset, 4u * 480u) << "the file began " << onset << " frames in";
    for (std::size_t frame = onset; frame < left.size(); ++frame) {
        // Because the sine begins with a 0, the first sample that is not zero is the file's frame
        // 1, hence the added 1. With an onset of 1, frame 4799 of the recording is the file's last
        // and silence is expected from frame 4800.
        const auto position = static_cast<std::int64_t>(frame - onset) + 1; // the sine's first sample is 0
        const float expected = position < 4800 ? KnownContent::sample(0, position, 48000) : 0.0f;
        ASSERT_NEAR(expected, left[frame], 1e-4f) << "frame " << frame << ", the file began at " << onset;
    }

    // A recording that cannot be written fails the start; nothing plays.
    choice.path = (folder / "no such folder" / "take.wav").string();
    // Only the path differs from the choice that worked above, so the refusal can come from
    // nothing but the missing folder.
    auto refused = engineWith(choice);
    EXPECT_FALSE(refused->startAndReturnError(&error));
    EXPECT_FALSE(refused->isRunning());
    EXPECT_NE(std::string::npos, error.localizedDescription().find("no such folder")) << error.description();
}

// A unit that gives NaN (a gain that is not a number): the file and recording outputs write 0 there,
// never a NaN or a full-scale sample, the meter reads silence, and the run ends with one log line.
TEST_F(EngineFixture, everyOutputWritesSilenceWhereAUnitGivesSamplesThatAreNotNumbers) {
    auto file = open(writeAudioFile(folder / "tone.wav", 48000, 2, 4800));
    AudioOutputChoice recording = nullOutput(480);
    recording.kind = AudioOutputChoice::Kind::record;
    recording.path = (folder / "recorded.wav").string();
    // The file output ends by itself after 0.1 s, which is 4800 frames; the recording runs until
    // the stop. Both must treat the bad samples alike.
    for (const AudioOutputChoice& choice : {fileOutput(folder / "rendered.wav", 0.1), recording}) {
        SCOPED_TRACE(choice.text());
        // A capture for each output, so the count of log lines below belongs to one run.
        platformtest::LogCapture log;
        auto engine = engineWith(choice);
        auto unit = instantiate(GainUnit::description);
        // NaN times any number is NaN, zero included, so the gain spoils the silence after the
        // file as well as the tone.
        std::static_pointer_cast<GainUnit>(unit->AUAudioUnit())->probe->gain = std::numeric_limits<float>::quiet_NaN();
        auto player = AVAudioPlayerNode::init();
        engine->attachNode(unit);
        engine->attachNode(player);
        ASSERT_TRUE(engine->connect(unit, engine->outputNode(), file->processingFormat()));
        ASSERT_TRUE(engine->connect(player, unit, file->processingFormat()));
        ASSERT_TRUE(player->scheduleFile(file, nullptr, nullptr));
        player->play();
        NSError error;
        ASSERT_TRUE(engine->startAndReturnError(&error)) << error.description();
        ASSERT_TRUE(waitFor([&] { return engine->renderedFrames() >= 4800; }));
        // A comparison with NaN is false, so this fails for a NaN in the meter as well as for a
        // level above 0.
        for (const AudioChannelLevel& level : engine->outputLevels()) EXPECT_EQ(0.0f, level.peak);
        engine->stop();

        const DecodedFile out = readWhole(choice.path);
        ASSERT_NE(nullptr, out.file) << out.error.description();
        ASSERT_EQ(2u, out.channels.size());
        ASSERT_GE(out.channels[0].size(), 4800u);
        for (const auto& channel : out.channels)
            EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](float sample) { return sample == 0.0f; }));
        // Thousands of samples are bad but one line is expected. It is counted after the stop,
        // when the run has ended.
        std::size_t said = 0;
        for (const auto& message : log.messages())
            said += message.find("output samples were not a number or infinite and played as silence") != std::string::npos;
        EXPECT_EQ(1u, said);
    }
}

// ---- Instruments and MIDI ----------------------------------------------------------------------------

TEST_F(EngineFixture, midiReachesAnInstrumentThroughItsScheduleBlockWhileRendering) {
    auto engine = engineWith(nullOutput(64));
    // Room for one second in two channels: long enough to hold silence before the note and the
    // tone after it.
    ToneUnit::nextProbe = std::make_shared<UnitProbe>(48000, 2);
    auto instrument = instantiate(ToneUnit::description);
    auto probe = std::static_pointer_cast<ToneUnit>(instrument->AUAudioUnit())->probe;
    engine->attachNode(instrument);
    EXPECT_EQ(0u, instrument->numberOfInputs());
    ASSERT_TRUE(engine->connect(instrument, engine->outputNode(), nullptr));
    NSError error;
    ASSERT_TRUE(engine->startAndReturnError(&error)) << error.description();
    // The note is sent only after 4800 frames have been recorded, so the recording must begin in
    // silence and the event must reach a unit that is already rendering.
    ASSERT_TRUE(waitFor([&] { return probe->recordedFrames.load() > 4800; }));
    const auto midi = instrument->AUAudioUnit()->scheduleMIDIEventBlock();
    // A note-on for the first MIDI channel: note 60 at velocity 100. The immediate sample time
    // asks for it as soon as possible and not at a given frame.
    const std::uint8_t noteOn[] = {0x90, 60, 100};
    (*midi)(AUEventSampleTimeImmediate, 0, 3, noteOn);
    ASSERT_TRUE(waitFor([&] { return probe->recordedFrames.load() == 48000; }));
    engine->stop();
    const auto& left = probe->recorded[0];
    EXPECT_EQ(0.0f, left[0]);
    // No note-off is sent, so the tone is still held at the last recorded frame.
    EXPECT_EQ(0.25f, left.back());
    EXPECT_EQ(2u, probe->renderedChannels.load());
}

// ---- Graph changes while running ------------------------------------------------------------------------

TEST_F(EngineFixture, aSecondAudioUnitReplacesTheFirstWhileRunning) {
    auto file = open(writeAudioFile(folder / "in.wav", 48000, 2, 48000));
    auto engine = engineWith(nullOutput(128));
    auto first = instantiate(GainUnit::description);
    auto player = AVAudioPlayerNode::init();
    engine->attachNode(first);
    engine->attachNode(player);
    ASSERT_TRUE(engine->connect(first, engine->outputNode(), file->processingFormat()));
    ASSERT_TRUE(engine->connect(player, first, file->processingFormat()));
    // The looper keeps the player supplied through the whole exchange, so the second unit has
    // something to play without a new schedule or play.
    auto looper = std::make_shared<Looper>(player, file);
    looper->schedule();
    player->play();
    NSError error;
    ASSERT_TRUE(engine->startAndReturnError(&error)) << error.description();
    auto firstProbe = std::static_pointer_cast<GainUnit>(first->AUAudioUnit())->probe;
    // Waiting for some renders makes sure the unit is detached while it is really in use, and not
    // before the device has called it.
    ASSERT_TRUE(waitFor([&] { return firstProbe->renders.load() > 10; }));

    // The detach takes full effect before it returns: the resources are released and the unit no
    // longer knows an engine, although rendering goes on.
    engine->detachNode(first);
    EXPECT_FALSE(first->AUAudioUnit()->renderResourcesAllocated());
    EXPECT_EQ(nullptr, first->engine());
    auto second = instantiate(GainUnit::description);
    engine->attachNode(second);
    ASSERT_TRUE(engine->connect(second, engine->outputNode(), file->processingFormat()));
    // The player's connection went to the detached unit, so it has to be connected again; the
    // player itself stays attached and playing.
    ASSERT_TRUE(engine->connect(player, second, file->processingFormat()));
    EXPECT_TRUE(engine->isRunning());
    auto secondProbe = std::static_pointer_cast<GainUnit>(second->AUAudioUnit())->probe;
    // The count is taken after the detach and compared once the second unit has rendered more than
    // ten times. A first unit still in the graph would have been rendered again in that time.
    const std::uint64_t firstRenders = firstProbe->renders.load();
    ASSERT_TRUE(waitFor([&] { return secondProbe->renders.load() > 10; }));
    EXPECT_EQ(firstRenders, firstProbe->renders.load());
    player->stop();
    engine->stop();
    EXPECT_FALSE(second->AUAudioUnit()->renderResourcesAllocated());
}

} // namespace
