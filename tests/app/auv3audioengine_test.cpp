// AUv3AudioEngine with audio units of the tests' own: playback switched on and off, files looped
// through an effect into a file output, files that cannot play, a failed start, units replaced,
// MIDI from sources, the virtual destination and packet lists of any shape, the test phrase, and
// teardown while MIDI arrives (run these under the thread sanitizer too).
#include "app/auv3audioengine.h"
#include "enginefixture.h"
#include "midirecorder.h"
#include "testaudio.h"

#include "platform/auaudiounitbus.h"
#include "platform/inprocessmidisystem.h"
#include "platform/midisystem.h"
#include "platform/nslog.h"
#include "platform/nsarray.h"
#include "platform/nsrunloop.h"
#include "platform/value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace platform;
using namespace enginetest;
using Orvanne::Mox::AUv3AudioEngine;
using miditest::Packets;
using miditest::packetList;

namespace {

using Bytes = std::vector<std::uint8_t>;

// "" for no error, else the error's description (shown when a check fails).
std::string errorText(const std::optional<NSError>& error) { return error ? error->description() : ""; }

// An instrument that records every call of its MIDI event block (any thread) and every MIDI
// render event (render thread, into memory made beforehand), and plays 0.25 while a note is on.
class RecordingInstrument : public AUAudioUnit {
public:
    static const AudioComponentDescription description;

    // Written by the render block alone, so no lock is needed: a slot is filled before count is
    // raised with release order, and a reader that loads count may read the slots below it. The
    // array is allocated with the log, which keeps the render thread from allocating.
    struct RenderLog {
        static constexpr std::size_t capacity = 4096;
        std::array<std::array<std::uint8_t, 3>, capacity> events{};
        std::atomic<std::size_t> count{0};
        std::atomic<float> level{0.0f};
    };

    bool initWithComponentDescription(const AudioComponentDescription& which, AudioComponentInstantiationOptions options,
                                      NSError* outError) override {
        // The base class must be set up before buses are added. weak_from_this() needs the unit to
        // be owned by a shared_ptr already, so the bus array is made here and not in a
        // constructor, where the pointer would be empty.
        if (!AUAudioUnit::initWithComponentDescription(which, options, outError)) return false;
        auto bus = AUAudioUnitBus::initWithFormat(AVAudioFormat::initStandardFormatWithSampleRate(48000, 2), nullptr);
        outputs = AUAudioUnitBusArray::initWithAudioUnit(weak_from_this(), AUAudioUnitBusTypeOutput, {bus});
        return true;
    }
    std::shared_ptr<AUAudioUnitBusArray> outputBusses() override { return outputs; }

    // Wraps the base class's block: each message is recorded first and then queued for rendering,
    // so whatever shows up in renderLog by this route is already in calls. The block holds calls
    // by shared_ptr, so the record stays valid if the block outlives the unit.
    AUScheduleMIDIEventBlock scheduleMIDIEventBlock() override {
        auto queued = AUAudioUnit::scheduleMIDIEventBlock();
        return makeBlock<AUScheduleMIDIEventBlock>(
            [calls = calls, queued](AUEventSampleTime time, std::uint8_t cable, NSInteger length, const std::uint8_t* bytes) {
                calls->record(time, cable, Bytes(bytes, bytes + length));
                (*queued)(time, cable, length, bytes);
            });
    }

    AUInternalRenderBlock internalRenderBlock() override {
        return makeBlock<AUInternalRenderBlock>(
            [log = renderLog](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount frames, NSInteger,
                              AudioBufferList* output, const AURenderEvent* events, const AURenderPullInputBlock&) {
                // The level carries over from the previous cycle, so a held note keeps sounding
                // through cycles without events. The last note event of a cycle sets the whole
                // buffer: a note on and its note off in the same cycle leave it silent.
                float level = log->level.load(std::memory_order_relaxed);
                for (const AURenderEvent* e = events; e; e = e->head.next) {
                    if (e->head.eventType != AURenderEventMIDI) continue;
                    const std::size_t at = log->count.load(std::memory_order_relaxed);
                    // A full log drops further events, but the level below still follows them.
                    if (at < RenderLog::capacity) {
                        std::copy_n(e->MIDI.data, 3, log->events[at].begin());
                        log->count.store(at + 1, std::memory_order_release);
                    }
                    // The mask removes the channel, so 0x93 counts as 0x90. A note on with
                    // velocity 0 is a note off by MIDI convention. Notes are not counted: any note
                    // off silences the output, even while another note is held.
                    const std::uint8_t status = e->MIDI.data[0] & 0xF0;
                    if (status == 0x90 && e->MIDI.data[2] > 0) level = 0.25f;
                    else if (status == 0x80 || status == 0x90) level = 0.0f;
                }
                log->level.store(level, std::memory_order_relaxed);
                for (std::uint32_t c = 0; c < output->mNumberBuffers; ++c)
                    std::fill_n(static_cast<float*>(output->buffer(c).mData), frames, level);
                return noErr;
            });
    }

    // What reached the MIDI event block, in order.
    struct Calls {
        // Can run on several threads at once, such as a MIDI delivery thread and a test's own
        // thread, hence the lock. wrongTimeOrCable latches: clear() empties the messages but
        // leaves the flag set.
        void record(AUEventSampleTime time, std::uint8_t cable, Bytes bytes) {
            std::lock_guard lock(mutex);
            if (time != AUEventSampleTimeImmediate || cable != 0) wrongTimeOrCable = true;
            messages.push_back(std::move(bytes));
        }
        void clear() {
            std::lock_guard lock(mutex);
            messages.clear();
        }
        std::vector<Bytes> all() const {
            std::lock_guard lock(mutex);
            return messages;
        }
        mutable std::mutex mutex;
        std::vector<Bytes> messages;
        bool wrongTimeOrCable = false;
    };
    const std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    const std::shared_ptr<RenderLog> renderLog = std::make_shared<RenderLog>();

private:
    std::shared_ptr<AUAudioUnitBusArray> outputs;
};

const AudioComponentDescription RecordingInstrument::description{
    UTGetOSTypeFromString("aumu"), UTGetOSTypeFromString("rEcd"), UTGetOSTypeFromString("Tsts"), 0, 0};

class AUv3AudioEngineTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        static std::once_flag once;
        std::call_once(once, [] {
            AUAudioUnit::registerSubclass<RecordingInstrument>(RecordingInstrument::description, "Tests: Recorder", 1);
        });
        ASSERT_TRUE(MIDISystem::install(midiSystem));
        // The handler captures this fixture and may be called from other threads, so lines are
        // added under logMutex, and TearDown puts the previous handler back before the fixture
        // goes.
        previousLog = setLogHandler([this](const std::string& line) {
            std::lock_guard lock(logMutex);
            logLines.push_back(line);
        });
    }
    void TearDown() override {
        // Hand-overs to the main thread (the test phrase's last reference) run before the next test.
        NSRunLoop::mainRunLoop().runUntilDate(NSRunLoop::Clock::now() + std::chrono::milliseconds(20));
        setLogHandler(previousLog);
        // The engines are locals of the test bodies and are gone by now, so a client still
        // registered was left over. The count is taken before the system is uninstalled.
        EXPECT_EQ(0u, midiSystem->clientCount()) << "a MIDI client was left behind";
        MIDISystem::install(nullptr);
    }

    // An engine for description's type with its audio unit loaded (and the completion called).
    static std::shared_ptr<AUv3AudioEngine> loaded(const AudioComponentDescription& description,
                                                   AudioOutputChoice output = nullOutput()) {
        auto engine = AUv3AudioEngine::initWithComponentType(description.componentType);
        engine->audioEngine()->setOutputChoice(std::move(output));
        bool completed = false;
        // The completion writes to a local by reference, so it has to run before this function
        // returns. EXPECT is used because ASSERT needs a function returning void; the engine is
        // returned either way.
        engine->loadAudioUnitWithComponentDescription(description, [&] { completed = true; });
        EXPECT_TRUE(completed);
        return engine;
    }
    // The frame count is seconds times rate, truncated: 0.1 s at 48000 gives 4800 frames, and 0
    // seconds gives a file without frames.
    std::shared_ptr<NSURL> wav(const std::string& name, double seconds, std::uint32_t channels = 1, double rate = 48000,
                               SampleFunction sample = &KnownContent::sample) {
        return NSURL::fileURLWithPath(
            writeAudioFile(folder / name, rate, channels, static_cast<std::int64_t>(seconds * rate), sample).string());
    }
    static std::shared_ptr<RecordingInstrument> recorderOf(const AUv3AudioEngine& engine) {
        return std::dynamic_pointer_cast<RecordingInstrument>(engine.currentAudioUnit());
    }
    std::filesystem::path textFile(const std::string& name) {
        const auto path = folder / name;
        std::ofstream(path) << "These are not the sounds you are looking for.\n";
        return path;
    }
    std::size_t linesContaining(const std::string& text) const {
        std::lock_guard lock(logMutex);
        return static_cast<std::size_t>(std::count_if(logLines.begin(), logLines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }
    void send(MIDIEndpointRef source, const Packets& packets) {
        const auto list = packetList(packets);
        ASSERT_EQ(noErr, midiSystem->sendFromSource(source, list.list(), list.byteSize()));
    }

    const std::shared_ptr<InProcessMIDISystem> midiSystem = std::make_shared<InProcessMIDISystem>();
    mutable std::mutex logMutex;
    std::vector<std::string> logLines;
    LogHandler previousLog;
};

// ================================ playback on and off

TEST_F(AUv3AudioEngineTest, startStopOnAFreshEngineRunsTheEngineWithoutAFileAndStopsItAgain) {
    // startStop() is a toggle that returns the new state: true once playback runs, false once it
    // is stopped or could not start.
    auto engine = loaded(RecordingInstrument::description);
    EXPECT_TRUE(engine->startStop());
    EXPECT_TRUE(engine->isPlaying());
    EXPECT_TRUE(engine->audioEngine()->isRunning());
    EXPECT_FALSE(engine->startStop());
    EXPECT_FALSE(engine->isPlaying());
    EXPECT_FALSE(engine->audioEngine()->isRunning());
}

TEST_F(AUv3AudioEngineTest, aStartThatFailsLeavesPlaybackOffAndSaysWhy) {
    // Set before loaded() creates the unit. The refusal does not show while the file is loaded,
    // which succeeds, but when startStop() starts the engine.
    GainUnit::nextRefusesResources = true;
    auto engine = loaded(GainUnit::description);
    ASSERT_EQ("", errorText(engine->loadAudioFile(wav("tone.wav", 0.1))));
    EXPECT_FALSE(engine->startStop());
    EXPECT_FALSE(engine->isPlaying());
    EXPECT_FALSE(engine->audioEngine()->isRunning());
    EXPECT_EQ(1u, linesContaining("engine failed to start: "));
    // The next press tries again rather than "stopping" what never ran.
    EXPECT_FALSE(engine->startStop());
    EXPECT_EQ(2u, linesContaining("engine failed to start: "));
}

TEST_F(AUv3AudioEngineTest, anEffectGetsNoMIDIInputAndAnInstrumentOneThatIsListening) {
    EXPECT_EQ(nullptr, loaded(GainUnit::description)->midiInput());
    auto instrument = loaded(RecordingInstrument::description);
    ASSERT_NE(nullptr, instrument->midiInput());
    EXPECT_TRUE(instrument->midiInput()->isActive());
}

// ================================ files

TEST_F(AUv3AudioEngineTest, theFileLoopsThroughTheEffectWithoutAGap) {
    const std::filesystem::path out = folder / "out.wav";
    auto engine = loaded(GainUnit::description, fileOutput(out, 0.5));
    // 0.1 s of a sine whose period divides the file: five passes must read as one unbroken sine.
    ASSERT_EQ("", errorText(engine->loadAudioFile(wav("tone.wav", 0.1, 2))));
    ASSERT_TRUE(engine->startStop());
    ASSERT_TRUE(waitFor([&] { return engine->audioEngine()->outputFinished(); }));
    // The finished output has not switched playback off by itself: this call still finds it on and
    // stops it, hence false.
    EXPECT_FALSE(engine->startStop());

    const DecodedFile rendered = readWhole(out);
    ASSERT_NE(nullptr, rendered.file) << rendered.error.description();
    ASSERT_EQ(2u, rendered.channels.size());
    ASSERT_EQ(24000u, rendered.channels[0].size());
    for (std::size_t frame = 0; frame < 24000; ++frame) {
        // The expected position wraps with the file: frame 4800 must equal sample 0 and frame 4801
        // sample 1. A frame lost or added at a seam would shift everything after it and miss the
        // tolerance.
        const float expected = KnownContent::sample(0, static_cast<std::int64_t>(frame % 4800), 48000);
        ASSERT_NEAR(expected, rendered.channels[0][frame], 1e-4f) << "frame " << frame;
    }
}

TEST_F(AUv3AudioEngineTest, aSecondFileWhilePlayingStopsRebuildsAndRestartsOnceAndThenLoops) {
    auto engine = loaded(GainUnit::description);
    ASSERT_EQ("", errorText(engine->loadAudioFile(wav("first.wav", 0.05))));
    ASSERT_TRUE(engine->startStop());
    const auto firstPlayer = engine->playerNode();
    // This log line serves as a count of output starts. One so far is the baseline; two after the
    // second file means a single restart, where three would mean the engine was started twice.
    ASSERT_EQ(1u, linesContaining("audio output: "));

    // The second file differs in channels and rate, stereo at 44100 after mono at 48000, so the
    // graph has to take a new format as well as a new file.
    ASSERT_EQ("", errorText(engine->loadAudioFile(wav("second.wav", 0.05, 2, 44100))));
    EXPECT_TRUE(engine->isPlaying());
    EXPECT_TRUE(engine->audioEngine()->isRunning());
    EXPECT_EQ(2u, linesContaining("audio output: ")) << "one restart";
    // firstPlayer still owns the old node, so its address cannot be reused by the new one and its
    // state can be asked after it left the graph.
    EXPECT_NE(firstPlayer, engine->playerNode());
    EXPECT_EQ(nullptr, firstPlayer->engine()) << "the old player left the graph";
    EXPECT_FALSE(firstPlayer->isPlaying());
    EXPECT_TRUE(engine->playerNode()->isPlaying());
    EXPECT_EQ("second.wav", engine->audioFile()->url()->lastPathComponent());
    const auto attached = engine->audioEngine()->attachedNodes();
    EXPECT_EQ(1, std::count_if(attached.begin(), attached.end(), [](const auto& node) {
                  return std::dynamic_pointer_cast<AVAudioPlayerNode>(node) != nullptr;
              })) << "one player in the graph";
    // 0.05 s passes: within a second the new file has come round many times.
    EXPECT_TRUE(waitFor([&] { return engine->loopPasses().completed >= 5; }, 5));
    engine->startStop();
}

TEST_F(AUv3AudioEngineTest, aFileThatCannotPlayIsAnErrorAndWhatPlayedPlaysOn) {
    // Four channels only: a file of more is refused (one or two would take a mix-down).
    GainUnit::nextCapabilities = NSArray::arrayWithObjects({Value(4), Value(4)});
    GainUnit::nextChannels = 4;
    auto engine = loaded(GainUnit::description);
    ASSERT_EQ("", errorText(engine->loadAudioFile(wav("good.wav", 0.05))));
    ASSERT_TRUE(engine->startStop());
    const auto player = engine->playerNode();
    const auto file = engine->audioFile();

    const auto good = folder / "good.wav";
    const struct {
        const char* what;
        std::shared_ptr<NSURL> url;
    } cases[] = {
        {"no such file", NSURL::fileURLWithPath((folder / "missing.wav").string())},
        {"truncated", NSURL::fileURLWithPath(truncatedCopy(good, 0.5, "cut.wav").string())},
        {"not audio", NSURL::fileURLWithPath(textFile("notes.wav").string())},
        {"no frames", wav("empty.wav", 0)},
        {"more channels than the effect takes", wav("eight.wav", 0.05, 8)},
        {"a folder", NSURL::fileURLWithPath(folder.path().string())},
        {"no url", nullptr},
    };
    // The cases run one after another on the same engine, so the player and file must survive
    // seven refusals in a row. Comparing pointers shows that the very same objects stay, not equal
    // replacements rebuilt after an error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto error = engine->loadAudioFile(c.url);
        ASSERT_TRUE(error.has_value());
        EXPECT_FALSE(error->localizedDescription().empty());
        EXPECT_TRUE(engine->isPlaying());
        EXPECT_EQ(player, engine->playerNode());
        EXPECT_EQ(file, engine->audioFile());
        EXPECT_TRUE(player->isPlaying());
    }
    const auto before = engine->loopPasses().completed;
    EXPECT_TRUE(waitFor([&] { return engine->loopPasses().completed >= before + 3; }, 5)) << "the old file loops on";
    engine->startStop();
}

TEST_F(AUv3AudioEngineTest, aFileBeforeTheAudioUnitIsThereIsAnError) {
    auto engine = AUv3AudioEngine::initWithComponentType(GainUnit::description.componentType);
    const auto error = engine->loadAudioFile(wav("tone.wav", 0.05));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(Orvanne::Mox::AUv3AudioEngineNoAudioUnitError, error->code());
    EXPECT_EQ(nullptr, engine->playerNode());

    // A description nothing is registered for: no node, no completion, still no file.
    bool completed = false;
    // The failure shows in the log and not through the completion, which stays uncalled: code that
    // waits for the completion would not learn of the failure from it.
    engine->loadAudioUnitWithComponentDescription({UTGetOSTypeFromString("aufx"), UTGetOSTypeFromString("nOne"),
                                                   UTGetOSTypeFromString("Tsts"), 0, 0},
                                                  [&] { completed = true; });
    EXPECT_FALSE(completed);
    EXPECT_EQ(1u, linesContaining("could not be instantiated"));
    EXPECT_TRUE(engine->loadAudioFile(wav("tone.wav", 0.05)).has_value());
}

TEST_F(AUv3AudioEngineTest, stoppingAndStartingQuicklyNeverLeavesTwoLoopsRunning) {
    auto engine = loaded(GainUnit::description);
    // 10 ms passes, so that completions of passes dropped by a stop keep arriving while restarting.
    ASSERT_EQ("", errorText(engine->loadAudioFile(wav("short.wav", 0.01))));
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(engine->startStop());
        // Pauses of 0 to 6 ms are shorter than a pass (0.01 s, 480 frames), so stops are asked for
        // at different points within a pass, including right after the start.
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));
        ASSERT_FALSE(engine->startStop());
    }
    ASSERT_TRUE(engine->startStop());
    // The passes the last stop dropped complete on the feeder thread a moment later.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // One loop has at most one pass waiting beyond those completed; two would keep two.
    for (int i = 0; i < 50; ++i) {
        // Both counters come from one call and are compared as a pair: with 7 completed, 8
        // scheduled is the most one loop may show, while a second loop would bring it to 9.
        const auto passes = engine->loopPasses();
        ASSERT_LE(passes.scheduled, passes.completed + 1) << "sample " << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    engine->startStop();
}

// ================================ the audio unit

TEST_F(AUv3AudioEngineTest, aSecondAudioUnitReplacesTheFirstInTheGraphAndTakesTheFile) {
    auto engine = loaded(GainUnit::description);
    ASSERT_EQ("", errorText(engine->loadAudioFile(wav("tone.wav", 0.05))));
    const auto first = engine->avAudioUnit();
    std::weak_ptr<AUAudioUnit> firstUnit = first->AUAudioUnit();

    bool completed = false;
    engine->loadAudioUnitWithComponentDescription(GainUnit::description, [&] { completed = true; });
    ASSERT_TRUE(completed);
    EXPECT_NE(first, engine->avAudioUnit());
    EXPECT_EQ(nullptr, first->engine()) << "the first unit was detached";
    EXPECT_EQ(engine->avAudioUnit()->AUAudioUnit(), engine->currentAudioUnit());
    // The file is not loaded again. Playback starts only after the replacement, so passes that
    // complete here show that the engine connected the player to the new unit.
    ASSERT_TRUE(engine->startStop());
    EXPECT_TRUE(waitFor([&] { return engine->loopPasses().completed >= 2; }, 5)) << "the file plays into the new unit";
    engine->startStop();
    const auto attached = engine->audioEngine()->attachedNodes();
    EXPECT_EQ(1, std::count_if(attached.begin(), attached.end(),
                               [](const auto& node) { return std::dynamic_pointer_cast<AVAudioUnit>(node) != nullptr; }));
}

// ================================ MIDI

TEST_F(AUv3AudioEngineTest, anInstrumentPlaysFromEveryMIDISourceAndFromTheVirtualDestination) {
    const MIDIEndpointRef keyboard = midiSystem->createSource("Keyboard");
    auto engine = loaded(RecordingInstrument::description);
    const auto unit = recorderOf(*engine);
    ASSERT_NE(nullptr, unit);
    ASSERT_TRUE(engine->startStop());

    send(keyboard, {{0x90, 60, 100}});
    // Waiting for the sound puts this note into the render log before the next list is sent by
    // another route; without it the order of events[0] and the others would depend on thread
    // timing.
    ASSERT_TRUE(waitFor([&] { return unit->renderLog->level.load() == 0.25f; }, 5)) << "the note sounds";
    const auto fromOutside = packetList({{0x80, 60, 0}, {0x90, 64, 90}});
    ASSERT_EQ(noErr, midiSystem->sendToDestination(engine->midiInput()->virtualDestination(), fromOutside.list(),
                                                   fromOutside.byteSize()));
    // Once count reads 3 or more, the first three slots are complete and can be read while the
    // render thread goes on.
    ASSERT_TRUE(waitFor([&] { return unit->renderLog->count.load() >= 3; }, 5));
    const auto& events = unit->renderLog->events;
    EXPECT_EQ((std::array<std::uint8_t, 3>{0x90, 60, 100}), events[0]);
    EXPECT_EQ((std::array<std::uint8_t, 3>{0x80, 60, 0}), events[1]);
    EXPECT_EQ((std::array<std::uint8_t, 3>{0x90, 64, 90}), events[2]);
    EXPECT_FALSE(unit->calls->wrongTimeOrCable) << "immediately, on cable 0";
    engine->startStop();
}

TEST_F(AUv3AudioEngineTest, packetListsAreWalkedWithinTheirSizeOnly) {
    auto engine = loaded(RecordingInstrument::description);
    const auto unit = recorderOf(*engine);
    ASSERT_NE(nullptr, unit);
    const auto list = packetList({{0x90, 60, 64}, {0xC0, 5}, {0xF0, 1, 2, 3, 0xF7}});
    const std::size_t whole = list.byteSize();
    // Packets follow each other without padding: the list header, two packet headers and 3 + 2
    // data bytes reach exactly to the end of the second packet.
    const std::size_t firstTwo = kMIDIPacketListHeaderSize + 2 * kMIDIPacketHeaderSize + 5;
    // A packet counts when its header and its data both fit in the size. One byte less than the
    // whole therefore drops the system exclusive message entirely instead of passing on 4 of its 5
    // bytes, and 3 bytes of a header yield nothing.
    const struct {
        const char* what;
        std::size_t byteSize;
        std::vector<Bytes> expected;
    } cases[] = {
        {"whole list", whole, {{0x90, 60, 64}, {0xC0, 5}, {0xF0, 1, 2, 3, 0xF7}}},
        {"last packet cut", whole - 1, {{0x90, 60, 64}, {0xC0, 5}}},
        {"cut after two", firstTwo, {{0x90, 60, 64}, {0xC0, 5}}},
        {"third header cut", firstTwo + 3, {{0x90, 60, 64}, {0xC0, 5}}},
        {"count only", kMIDIPacketListHeaderSize, {}},
        {"not even the count", 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unit->calls->clear();
        // The buffer behind the pointer stays complete and the size alone shrinks, so a walk that
        // went by the packet count would show up as extra messages.
        engine->scheduleMIDIPackets(list.list(), c.byteSize);
        // Compared at once, without waiting: the test relies on the event block having been called
        // before scheduleMIDIPackets returns.
        EXPECT_EQ(c.expected, unit->calls->all());
    }
    // A count far beyond the bytes.
    const auto* wholeBytes = reinterpret_cast<const Byte*>(list.list());
    // The copy holds exactly the bytes of three packets, so a walk by the count would run out of
    // the vector's memory.
    std::vector<Byte> lying(wholeBytes, wholeBytes + whole);
    reinterpret_cast<MIDIPacketList*>(lying.data())->numPackets = 1000000;
    unit->calls->clear();
    engine->scheduleMIDIPackets(reinterpret_cast<const MIDIPacketList*>(lying.data()), lying.size());
    EXPECT_EQ(3u, unit->calls->all().size());
}

TEST_F(AUv3AudioEngineTest, midiBeforeTheAudioUnitIsDropped) {
    auto engine = AUv3AudioEngine::initWithComponentType(RecordingInstrument::description.componentType);
    const auto list = packetList({{0x90, 60, 64}});
    engine->scheduleMIDIPackets(list.list(), list.byteSize()); // nothing to reach, nothing breaks
    EXPECT_EQ(nullptr, engine->currentAudioUnit());
}

TEST_F(AUv3AudioEngineTest, theTestPhraseClimbsInWholeTonesWhilePlayingAndEndsWithAllNotesOff) {
    // Control change 123 with value 0 on the first channel, which is All Notes Off in MIDI.
    const Bytes allNotesOff{0xB0, 0x7B, 0x00};
    {
        SCOPED_TRACE("not playing");
        auto engine = loaded(RecordingInstrument::description);
        const auto unit = recorderOf(*engine);
        engine->loopMIDIsequence();
        ASSERT_TRUE(waitFor([&] { return engine->isDone(); }, 5));
        // With playback off the phrase plays no note: its opening and closing messages follow each
        // other directly.
        EXPECT_EQ((std::vector<Bytes>{allNotesOff, allNotesOff}), unit->calls->all());
    }
    {
        SCOPED_TRACE("playing for a while");
        auto engine = loaded(RecordingInstrument::description);
        const auto unit = recorderOf(*engine);
        ASSERT_TRUE(engine->startStop());
        engine->loopMIDIsequence();
        // All notes off, 0.2 s of settling, then 0.2 s notes: wait for the fourth note to begin.
        ASSERT_TRUE(waitFor([&] { return unit->calls->all().size() >= 8; }, 5));
        engine->startStop();
        ASSERT_TRUE(waitFor([&] { return engine->isDone(); }, 5));
        const auto messages = unit->calls->all();
        // The eight messages waited for are the opening one, three pairs and the fourth note on.
        // That note still gets its note off and the closing message follows, so there are at least
        // 10.
        ASSERT_GE(messages.size(), 10u);
        EXPECT_EQ(allNotesOff, messages.front());
        EXPECT_EQ(allNotesOff, messages.back());
        // Message 0 is the opening, then pairs start at odd places: i = 1 gives note 60, i = 3
        // gives 62, i = 5 gives 64. With 10 messages the last pair is 7 and 8, and the condition
        // leaves out the closing message 9.
        for (std::size_t i = 1; i + 1 < messages.size(); i += 2) {
            const auto note = static_cast<std::uint8_t>(60 + (i - 1));
            EXPECT_EQ((Bytes{0x90, note, 0x40}), messages[i]) << "message " << i;
            EXPECT_EQ((Bytes{0x80, note, 0x00}), messages[i + 1]) << "message " << i + 1;
        }
    }
}

TEST_F(AUv3AudioEngineTest, replacingTheUnitOrDestroyingTheEngineWhileMIDIArrivesIsSafe) {
    const MIDIEndpointRef keyboard = midiSystem->createSource("Keyboard");
    auto engine = loaded(RecordingInstrument::description);
    ASSERT_TRUE(engine->startStop());
    std::atomic<bool> stop{false};
    // Uses the engine variable itself, so this thread has to be joined before engine.reset()
    // below.
    std::thread sender([&] {
        const auto list = packetList({{0x90, 60, 64}, {0x80, 60, 0}});
        while (!stop.load()) {
            midiSystem->sendFromSource(keyboard, list.list(), list.byteSize());
            engine->scheduleMIDIPackets(list.list(), list.byteSize()); // a second thread, as the phrase is
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The sender pauses 200 microseconds between rounds and the replacements come at least 2 ms
    // apart, so messages keep arriving around the swaps.
    for (int i = 0; i < 20; ++i) {
        bool completed = false;
        engine->loadAudioUnitWithComponentDescription(RecordingInstrument::description, [&] { completed = true; });
        ASSERT_TRUE(completed);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    sender.join();
    // And the engine goes, its MIDI input first, while the source still sends.
    std::atomic<bool> stopAgain{false};
    // Touches the MIDI system but not the engine variable, which lets it run on through
    // engine.reset(). It sends without a pause, so that deliveries are likely under way when the
    // input is torn down.
    std::thread lateSender([&] {
        const auto list = packetList({{0x90, 62, 64}});
        while (!stopAgain.load()) midiSystem->sendFromSource(keyboard, list.list(), list.byteSize());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    engine.reset();
    stopAgain = true;
    lateSender.join();
    // Lets pending deliveries finish while the fixture still holds the MIDI system; if they do not
    // finish within ten seconds, the test fails.
    ASSERT_TRUE(midiSystem->waitUntilDelivered(std::chrono::seconds(10)));
}

} // namespace
