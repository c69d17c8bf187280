// The product extension instantiated as hosts do by default: in a process of its own, reached
// through a RemoteAudioUnit. What a host sees must be what it sees of the same extension loaded in
// its own process: the same buses, parameters, presets and state, and the same samples.
#include "installfolder.h"

#include "platform/audiounitextensions.h"
#include "platform/nsbundle.h"
#include "platform/nsrunloop.h"
#include "platform/nsurl.h"
#include "platform/remoteaudiounit.h"
#include "rtcheck/allocationhook.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

using namespace platform;

namespace {

const AudioComponentDescription packaged{UTGetOSTypeFromString(MOX3_EXTENSION_TYPE),
                                        UTGetOSTypeFromString(MOX3_EXTENSION_SUBTYPE),
                                        UTGetOSTypeFromString(MOX3_EXTENSION_MANUFACTURER), 0, 0};

// Answers null when instantiation fails, after recording the error, so callers check the result
// before using it. The callback fills a local variable by reference, which relies on it having run
// by the time the instantiate call returns.
std::shared_ptr<AUAudioUnit> instantiate(AudioComponentInstantiationOptions options) {
    std::shared_ptr<AUAudioUnit> made;
    AUAudioUnit::instantiateWithComponentDescription(packaged, options, [&](std::shared_ptr<AUAudioUnit> unit, const NSError* error) {
        EXPECT_EQ(error, nullptr) << (error ? error->description() : "");
        made = std::move(unit);
    });
    return made;
}

// Renders blocks of a 220 Hz sine (every input channel) through unit and answers the outputs.
std::vector<float> renderSine(AUAudioUnit& unit, int blocks, AUAudioFrameCount frames = 256) {
    // Read from the format of output bus 0, so the unit needs at least one output bus, with its
    // format already set.
    const std::uint32_t channels = unit.outputBusses()->objectAtIndexedSubscript(0)->format()->channelCount();
    std::vector<float> rendered;
    // The position of the current block's first frame, shared with the pull block by reference. It
    // moves on only after a block is rendered, so the sine runs on without a jump: with 256 frames
    // the blocks start at 0, 256, 512.
    std::int64_t at = 0;
    const auto pull = makeBlock<AURenderPullInputBlock>(
        [&](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount count, NSInteger, AudioBufferList* list) {
            // Writes into the memory the caller's list points to, so the pulling unit has to
            // supply buffers of at least count floats.
            for (std::uint32_t c = 0; c < list->mNumberBuffers; ++c) {
                auto* samples = static_cast<float*>(list->buffer(c).mData);
                for (AUAudioFrameCount i = 0; i < count; ++i)
                    samples[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 220 * double(at + i) / 48000));
            }
            return noErr;
        });
    for (int block = 0; block < blocks; ++block) {
        // Buffers and list are made anew for each block, so nothing an earlier render left in them
        // carries over into the result.
        std::vector<std::vector<float>> buffers(channels, std::vector<float>(frames));
        auto list = allocateAudioBufferList(channels);
        list->mNumberBuffers = channels;
        // One interleaved channel per buffer, and the size is in bytes: 256 frames of 4-byte
        // floats make 1024.
        for (std::uint32_t c = 0; c < channels; ++c) list->buffer(c) = {1, frames * 4, buffers[c].data()};
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp time{};
        time.mSampleTime = double(at);
        EXPECT_EQ((*unit.renderBlock())(&flags, &time, frames, 0, list.get(), nullptr, pull), noErr);
        // Reads through the list and not from buffers, because a render block may point mData at
        // memory of its own. The result holds one block after another, channel by channel within
        // each: 20 blocks of 256 frames in 2 channels give 10240 floats.
        for (std::uint32_t c = 0; c < channels; ++c)
            rendered.insert(rendered.end(), static_cast<float*>(list->buffer(c).mData),
                            static_cast<float*>(list->buffer(c).mData) + frames);
        at += frames;
    }
    return rendered;
}

// Sets 48 kHz stereo on each bus and then allocates, in that order because an audio unit's bus
// formats are to be settled before its render resources exist. A failed ASSERT here leaves only
// this helper; the calling test goes on.
void prepare(AUAudioUnit& unit) {
    const auto format = AVAudioFormat::initStandardFormatWithSampleRate(48000, 2);
    for (const auto& buses : {unit.inputBusses(), unit.outputBusses()})
        for (const auto& bus : buses->allBusses()) ASSERT_TRUE(bus->setFormat(format, nullptr));
    NSError error;
    ASSERT_TRUE(unit.allocateRenderResourcesAndReturnError(&error)) << error.description();
}

class OutOfProcess : public testing::Test {
protected:
    // Each test gets a new fixture object, so it starts from a fresh folder holding one copy of
    // the product extension. Exactly one registration is expected, as a second would mean that the
    // folder held more than that copy.
    void SetUp() override {
        installed = folder.copy(MOX3_EXTENSION_BUNDLE);
        ASSERT_EQ(AudioUnitExtensions::shared().registerExtensions({{folder.path(), AUExtensionFolderKind::user}}).registered.size(), 1u);
    }

    extensiontest::InstallFolder folder;
    std::string installed;
};

} // namespace

// Makes the same component twice, once per way of loading, and takes the in-process unit as the
// reference. What the units say about themselves is compared before prepare() changes their bus
// formats; the samples come last.
TEST_F(OutOfProcess, AHostSeesTheSameAudioUnitAndHearsTheSameSamplesAsInProcess) {
    const auto remote = instantiate(0);
    const auto local = instantiate(kAudioComponentInstantiation_LoadInProcess);
    ASSERT_NE(remote, nullptr);
    ASSERT_NE(local, nullptr);
    // The dynamic type tells the two ways of loading apart: a proxy for the remote unit, and no
    // proxy for the local one.
    const auto* proxy = dynamic_cast<RemoteAudioUnit*>(remote.get());
    ASSERT_NE(proxy, nullptr) << "out of process by default";
    EXPECT_GT(proxy->processIdentifier(), 0);
    EXPECT_NE(proxy->processIdentifier(), ::getpid());
    EXPECT_EQ(dynamic_cast<RemoteAudioUnit*>(local.get()), nullptr);

    EXPECT_EQ(remote->componentName(), local->componentName());
    EXPECT_EQ(remote->inputBusses()->count(), local->inputBusses()->count());
    EXPECT_EQ(remote->outputBusses()->count(), local->outputBusses()->count());
    ASSERT_NE(remote->channelCapabilities(), nullptr);
    EXPECT_EQ(remote->channelCapabilities()->count(), local->channelCapabilities()->count());
    ASSERT_NE(remote->parameterTree(), nullptr);
    // Compared index by index, so the order of the parameters must agree too. The size check is an
    // ASSERT because the loop uses one index for both lists.
    const auto remoteParameters = remote->parameterTree()->allParameters();
    const auto localParameters = local->parameterTree()->allParameters();
    ASSERT_EQ(remoteParameters.size(), localParameters.size());
    for (std::size_t i = 0; i < remoteParameters.size(); ++i) {
        SCOPED_TRACE(localParameters[i]->displayName());
        EXPECT_EQ(remoteParameters[i]->address(), localParameters[i]->address());
        EXPECT_EQ(remoteParameters[i]->displayName(), localParameters[i]->displayName());
        EXPECT_EQ(remoteParameters[i]->value(), localParameters[i]->value());
        EXPECT_EQ(remoteParameters[i]->stringFromValue(nullptr), localParameters[i]->stringFromValue(nullptr));
    }
    // Presets may be missing, but then on both sides; only after this check is it enough to test
    // one pointer before using both.
    ASSERT_EQ(remote->factoryPresets() != nullptr, local->factoryPresets() != nullptr);
    if (local->factoryPresets()) {
        EXPECT_EQ(remote->factoryPresets()->size(), local->factoryPresets()->size());
    }
    EXPECT_EQ(remote->latency(), local->latency());
    EXPECT_EQ(remote->tailTime(), local->tailTime());

    prepare(*remote);
    prepare(*local);
    // Exact float equality, with no tolerance. Both calls start their sine at frame 0, so the two
    // units get identical input.
    EXPECT_EQ(renderSine(*remote, 20), renderSine(*local, 20)) << "sample for sample";
}

TEST_F(OutOfProcess, ValuesAndStateTravelBothWays) {
    const auto remote = instantiate(0);
    const auto local = instantiate(kAudioComponentInstantiation_LoadInProcess);
    ASSERT_NE(remote, nullptr);
    ASSERT_NE(local, nullptr);
    prepare(*remote);
    prepare(*local);
    // A host's value reaches the plug-in in the other process: it sounds as in process.
    for (const auto& parameter : remote->parameterTree()->allParameters()) {
        // A quarter of the way up the range: a parameter from -24 to 24 would be set to -12. The
        // local unit gets the same number by address, so the match does not depend on the order of
        // the trees.
        const AUValue changed = parameter->minValue() + (parameter->maxValue() - parameter->minValue()) * 0.25f;
        parameter->setValue(changed);
        local->parameterTree()->parameterWithAddress(parameter->address())->setValue(changed);
    }
    // Gives work waiting on the main run loop 50 ms to finish before the samples are compared.
    NSRunLoop::mainRunLoop().runUntilDate(NSRunLoop::Clock::now() + std::chrono::milliseconds(50));
    EXPECT_EQ(renderSine(*remote, 10), renderSine(*local, 10));
    // Comparing the printed form covers the whole nested state, keys and values alike, in one
    // check.
    EXPECT_EQ(Value(remote->fullState()).description(), Value(local->fullState()).description()) << "the state read back holds them";

    // A state set on a fresh unit: its values are in the host's tree when setFullState returns,
    // as they are in process.
    const auto state = local->fullState();
    // Both new units receive the state of the local one, so a difference between them comes from
    // how the state is applied and not from what it holds.
    const auto other = instantiate(0);
    const auto fresh = instantiate(kAudioComponentInstantiation_LoadInProcess);
    ASSERT_NE(other, nullptr);
    other->setFullState(state);
    fresh->setFullState(state);
    // The run loop is deliberately not run between setFullState and this check: doing so would let
    // values that arrive late pass as well.
    for (const auto& parameter : fresh->parameterTree()->allParameters())
        EXPECT_EQ(other->parameterTree()->parameterWithAddress(parameter->address())->value(), parameter->value())
            << parameter->displayName();
    prepare(*other);
    prepare(*fresh);
    EXPECT_EQ(renderSine(*other, 10), renderSine(*fresh, 10));
}

TEST_F(OutOfProcess, TheProcessEndsWithItsAudioUnit) {
    auto remote = instantiate(0);
    ASSERT_NE(remote, nullptr);
    // The process id has to be read while the unit still exists. The cast to a reference throws if
    // the unit is not a proxy, so a unit loaded in process cannot slip through.
    const int pid = dynamic_cast<RemoteAudioUnit&>(*remote).processIdentifier();
    ASSERT_GT(pid, 0);
    // Drops the test's only reference to the unit; pending work on the main loop then gets its
    // turn before the process is looked for.
    remote.reset();
    NSRunLoop::mainRunLoop().processPending();
    // Signal 0 delivers nothing and only asks whether the process exists. A child that has exited
    // but was not waited for still counts as existing, so this needs the process to be reaped as
    // well as ended.
    EXPECT_EQ(::kill(pid, 0), -1) << "no process is left behind";
}

TEST_F(OutOfProcess, TheHostsRenderCallNeitherAllocatesNorLocks) {
    const auto remote = instantiate(0);
    ASSERT_NE(remote, nullptr);
    // Every kind of traffic a call carries: context blocks, MIDI output, events, pulled input.
    double tempoAsked = 0;
    // Counts its calls, so that the test can show at the end that the block really was reached
    // during the renders.
    remote->setMusicalContextBlock(makeBlock<AUHostMusicalContextBlock>(
        [&](double* tempo, double*, NSInteger*, double*, NSInteger*, double*) {
            if (tempo) *tempo = 120;
            tempoAsked += 1;
            return true;
        }));
    remote->setTransportStateBlock(makeBlock<AUHostTransportStateBlock>(
        [](AUHostTransportStateFlags* flags, double*, double*, double*) {
            if (flags) *flags = AUHostTransportStateMoving;
            return true;
        }));
    remote->setMIDIOutputEventBlock(makeBlock<AUMIDIOutputEventBlock>(
        [](AUEventSampleTime, std::uint8_t, NSInteger, const std::uint8_t*) { return noErr; }));
    prepare(*remote);
    const auto parameter = remote->parameterTree()->allParameters().front();

    constexpr AUAudioFrameCount frames = 256;
    std::vector<std::vector<float>> buffers(2, std::vector<float>(frames));
    auto list = allocateAudioBufferList(2);
    list->mNumberBuffers = 2;
    const auto pull = makeBlock<AURenderPullInputBlock>(
        [](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount count, NSInteger, AudioBufferList* input) {
            for (std::uint32_t c = 0; c < input->mNumberBuffers; ++c)
                std::fill_n(static_cast<float*>(input->buffer(c).mData), count, 0.25f);
            return noErr;
        });
    AURenderEvent events[2]{};
    // The events form a linked list in order of time: the parameter change at sample 0 points to
    // the MIDI event at sample 10, whose null pointer ends the list. The three bytes are a note-on
    // for key 60 with velocity 100.
    events[0].parameter = {&events[1], 0, AURenderEventParameter, {}, 0, parameter->address(), parameter->minValue()};
    events[1].MIDI = {nullptr, 10, AURenderEventMIDI, 0, 3, 0, {0x90, 60, 100}};
    const auto render = [&] {
        // The list is pointed at the buffers again before each call, in case the last one changed
        // mData, and without allocating. The sample time stays 0, so events at 0 and 10 fall
        // inside each 256-frame block.
        for (std::uint32_t c = 0; c < 2; ++c) list->buffer(c) = {1, frames * 4, buffers[c].data()};
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp time{};
        return (*remote->renderBlock())(&flags, &time, frames, 0, list.get(), events, pull);
    };
    for (int i = 0; i < 20; ++i) ASSERT_EQ(render(), noErr); // warm: first touches of the pages
    {
        // The hook exists only around the measured calls. Buffers, list, events and blocks were
        // made before it, so setting them up does not count against the render call.
        Orvanne::AllocationHook hook;
        for (int i = 0; i < 200; ++i) EXPECT_EQ(render(), noErr);
        EXPECT_EQ(hook.allocations(), 0u);
        EXPECT_EQ(hook.locks(), 0u);
    }
    // 20 warm-up calls and 200 measured ones make 220. Without this check, zero allocations could
    // also mean that the context block was never asked.
    EXPECT_GE(tempoAsked, 220) << "the host's blocks are asked once per call, on the host's side";
}

TEST_F(OutOfProcess, AnInstrumentSoundsAndAMIDIEffectSendsItsMIDIFromTheirOwnProcesses) {
    // Registers SetUp's folder again together with the examples: the one effect, the instrument
    // and the MIDI effect make three.
    ASSERT_EQ(AudioUnitExtensions::shared()
                  .registerExtensions({{folder.path(), AUExtensionFolderKind::user}, {EXAMPLE_EXTENSIONS, AUExtensionFolderKind::extra}})
                  .registered.size(),
              3u);
    const auto make = [](const char* type, const char* subtype) {
        std::shared_ptr<AUAudioUnit> made;
        AUAudioUnit::instantiateWithComponentDescription(
            {UTGetOSTypeFromString(type), UTGetOSTypeFromString(subtype), UTGetOSTypeFromString("Tsts"), 0, 0}, 0,
            [&](std::shared_ptr<AUAudioUnit> unit, const NSError* error) {
                EXPECT_EQ(error, nullptr) << (error ? error->description() : "");
                made = std::move(unit);
            });
        return made;
    };
    const auto instrument = make("aumu", "Ti00");
    const auto midiEffect = make("aumi", "Tm00");
    ASSERT_NE(instrument, nullptr);
    ASSERT_NE(midiEffect, nullptr);
    EXPECT_EQ(midiEffect->outputBusses()->count(), 0u);

    std::vector<std::uint8_t> sent;
    // Bytes are appended without marking where one message ends, so the check below can rely only
    // on the first message's place.
    midiEffect->setMIDIOutputEventBlock(makeBlock<AUMIDIOutputEventBlock>(
        [&](AUEventSampleTime, std::uint8_t, NSInteger length, const std::uint8_t* bytes) {
            sent.insert(sent.end(), bytes, bytes + length);
            return noErr;
        }));
    NSError error;
    // Not done through prepare(), since a unit without output buses has no output format to set.
    ASSERT_TRUE(midiEffect->allocateRenderResourcesAndReturnError(&error)) << error.description();
    prepare(*instrument);

    AURenderEvent noteOn{};
    noteOn.MIDI = {nullptr, 0, AURenderEventMIDI, 0, 3, 0, {0x90, 60, 100}};
    float peak = 0;
    // 8 blocks of 256 frames are 2048 frames, about 43 ms at 48 kHz, which leaves the note some
    // time to rise above the threshold.
    for (int block = 0; block < 8; ++block) {
        std::vector<std::vector<float>> buffers(2, std::vector<float>(256));
        auto list = allocateAudioBufferList(2);
        list->mNumberBuffers = 2;
        for (std::uint32_t c = 0; c < 2; ++c) list->buffer(c) = {1, 256 * 4, buffers[c].data()};
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp time{};
        time.mSampleTime = block * 256.0;
        // The note-on goes in with the first block only, so the note is struck once and the later
        // blocks render it sounding on.
        const AURenderEvent* events = block == 0 ? &noteOn : nullptr;
        ASSERT_EQ((*instrument->renderBlock())(&flags, &time, 256, 0, list.get(), events, nullptr), noErr);
        for (const auto& channel : buffers)
            for (const float sample : channel) peak = std::max(peak, std::fabs(sample));
        auto none = allocateAudioBufferList(0);
        none->mNumberBuffers = 0;
        ASSERT_EQ((*midiEffect->renderBlock())(&flags, &time, 256, 0, none.get(), events, nullptr), noErr)
            << "a unit without output buses renders bus 0";
    }
    EXPECT_GT(peak, 0.01f) << "the note sounds";
    // Has to be an ASSERT: the next check reads three bytes from the start of sent. Further
    // messages after the first are accepted.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ((std::vector<std::uint8_t>(sent.begin(), sent.begin() + 3)), (std::vector<std::uint8_t>{0x90, 60, 100}))
        << "the MIDI effect's output reaches the host's block";
}

TEST_F(OutOfProcess, LoadedInProcessEachExtensionKeepsItsOwnPlugInNeverTheHosts) {
    // A host whose own bundle holds a plug-in (the instrument), and two extensions loaded into it.
    const auto hostBundle = NSBundle::mainBundle();
    // The main bundle is state of the whole process, which is why the previous one is kept and put
    // back.
    NSBundle::setMainBundle(NSBundle::bundleWithURL(NSURL::fileURLWithPath(std::string(EXAMPLE_EXTENSIONS) + "/Instrument.appex")));
    AudioUnitExtensions::shared().registerExtensions(
        {{folder.path(), AUExtensionFolderKind::user}, {EXAMPLE_EXTENSIONS, AUExtensionFolderKind::extra}});
    const auto effect = instantiate(kAudioComponentInstantiation_LoadInProcess);
    std::shared_ptr<AUAudioUnit> midiEffect;
    AUAudioUnit::instantiateWithComponentDescription(
        {UTGetOSTypeFromString("aumi"), UTGetOSTypeFromString("Tm00"), UTGetOSTypeFromString("Tsts"), 0, 0},
        kAudioComponentInstantiation_LoadInProcess, [&](std::shared_ptr<AUAudioUnit> unit, const NSError*) { midiEffect = std::move(unit); });
    // Restored before the first ASSERT, because a failing one returns at once and would leave the
    // instrument as the main bundle for the tests that follow.
    NSBundle::setMainBundle(hostBundle);
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(midiEffect, nullptr);
    // The bus counts show whose plug-in was loaded: one input and one output for the effect, none
    // of either for the MIDI effect.
    EXPECT_EQ(effect->inputBusses()->count(), 1u) << "the effect's own plug-in, not the host's instrument";
    EXPECT_EQ(effect->outputBusses()->count(), 1u);
    EXPECT_EQ(midiEffect->inputBusses()->count(), 0u);
    EXPECT_EQ(midiEffect->outputBusses()->count(), 0u) << "the MIDI effect's own plug-in, not the effect's";
}

namespace {

// The scheduling policies of the threads of process pid.
std::vector<int> threadPolicies(int pid) {
    std::vector<int> policies;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream file(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The thread's name stands in parentheses and may itself hold spaces or brackets, so
        // splitting starts after the last closing one; the 2 skips it and the space behind it.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::vector<std::string> words{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
        // The first word left is field 3, so index n holds field n + 3, and 38 + 3 = 41.
        if (words.size() > 38) policies.push_back(std::stoi(words[38])); // field 41: policy
    }
    return policies;
}

} // namespace

TEST_F(OutOfProcess, TheExtensionsRenderThreadTakesOnTheSchedulingOfTheHostsRenderThread) {
    const auto remote = instantiate(0);
    ASSERT_NE(remote, nullptr);
    prepare(*remote);
    const int pid = dynamic_cast<RemoteAudioUnit&>(*remote).processIdentifier();
    const auto before = threadPolicies(pid);
    // None may have this policy beforehand, or the count after rendering would prove nothing.
    EXPECT_EQ(std::count(before.begin(), before.end(), SCHED_BATCH), 0);
    // A class any process may take: what the extension follows is the host's, not a fixed one.
    std::thread render([&] {
        // SCHED_BATCH takes only priority 0, which the empty braces give. Process id 0 means the
        // calling thread, so the change is made on a thread of its own and the test's main thread
        // keeps its policy.
        sched_param parameter{};
        ASSERT_EQ(::sched_setscheduler(0, SCHED_BATCH, &parameter), 0);
        renderSine(*remote, 4);
    });
    // Joined before the policies are read again, so all four blocks have been rendered by then.
    render.join();
    const auto after = threadPolicies(pid);
    EXPECT_EQ(std::count(after.begin(), after.end(), SCHED_BATCH), 1) << "its render thread, and no other";
}
