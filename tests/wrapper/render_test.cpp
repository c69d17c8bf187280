// The render path: render resources, one render call per processBlock, buses, events, timing,
// latency, and the outcome of every argument a render call cannot use.
#include "renderhost.h"
#include "wrapperfixture.h"

#include "testsupport/mockcomponent.h"
#include "testsupport/mockpresets.h"

#include <cmath>
#include <string>

using namespace Orvanne;
using namespace Orvanne::Mox;
using testsupport::PluginConfig;

namespace wrappertest {
namespace {

// Sends render calls to an AUv3Wrapper around a mock plug-in and checks the status answered, what
// the plug-in saw and what the host's buffers hold afterwards. A typical test adjusts a
// PluginConfig, gets a wrapper with render resources from allocated(), describes a call in a
// RenderCall and sends it with renderThroughHost or renderDirectly. The mock's last process record
// and the HostOutput then show the two ends of that call. Configuration comes first: callbacks and
// most settings go into the config before the wrapper is made, and format, frame limit or host
// block changes are followed by a new allocation. State captured by a process callback is declared
// before the wrapper, so it outlives it.
constexpr platform::OSStatus uninitialized = platform::kAudioUnitErr_Uninitialized;
constexpr platform::OSStatus tooManyFrames = platform::kAudioUnitErr_TooManyFramesToProcess;
constexpr platform::OSStatus invalidParameter = platform::kAudioUnitErr_InvalidParameter;

// The mock is looked up through the fixture's plugin at each use instead of being held in a
// reference, so a test that makes one wrapper per table row reads the mock belonging to the latest
// one.
class Render : public WrapperTest {
protected:
    // A wrapper for config whose render resources are allocated.
    std::shared_ptr<AUv3Wrapper> allocated(PluginConfig config, const std::string& channels = "22") {
        auto unit = makeWrapper(std::move(config), channels);
        platform::NSError error;
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // function must return the wrapper. A failed allocation is therefore recorded with its
        // description, and the test goes on with a wrapper that has no render resources.
        EXPECT_EQ(unit->allocateRenderResourcesAndReturnError(&error), true) << error.description();
        return unit;
    }
    testsupport::MockComponent& component() { return *plugin->component(); }
    int64_t processCalls() { return component().processCallCount(); }
};

// What the plug-in saw of its buses in the last processBlock.
struct BusProbe {
    // Starts false, so a test whose processBlock was not reached cannot pass the check by
    // accident.
    bool outputsZeroOnEntry = false;
    // -1 stands for "not processed" or "no output bus", which keeps both apart from a bus that has
    // 0 channels.
    int32 numOutputChannels = -1;
    // Channel addresses of output bus 0 in channel order, kept so a test can tell whether the
    // plug-in was handed the host's own memory or a buffer of the wrapper.
    std::vector<void*> outputPointers;
};

// A processBlock that notes what it got and writes value into every output channel.
testsupport::ProcessCallback probingWriter(BusProbe* probe, float value) {
    // The probe is captured as a pointer, so it has to outlive the wrapper that holds this
    // callback.
    return [probe, value](ProcessData& data) {
        // Assumed true until a non-zero sample is found, so a call with no output channels also
        // leaves it true.
        probe->outputsZeroOnEntry = true;
        probe->outputPointers.clear(); // keeps its capacity: no allocation after the first call
        probe->numOutputChannels = data.numOutputs > 0 ? data.outputs[0].numChannels : -1;
        for (int32 i = 0; i < data.numOutputs; ++i)
            for (int32 c = 0; c < data.outputs[i].numChannels; ++c) {
                float* samples = data.outputs[i].channelBuffers32[c];
                if (i == 0) probe->outputPointers.push_back(samples);
                for (int32 f = 0; f < data.numSamples; ++f) {
                    // The sample has to be tested before it is overwritten. Should two channels
                    // point at the same memory, the second would find the value written for the
                    // first and clear the flag.
                    if (samples[f] != 0.0f) probe->outputsZeroOnEntry = false;
                    samples[f] = value;
                }
            }
        return resultOk;
    };
}

// The values compared this way, such as 0.125, 0.5 and 9, are exactly representable as float, so
// whole channels can be compared for equality without a tolerance.
std::vector<float> filled(std::uint32_t frames, float value) { return std::vector<float>(frames, value); }

// Walks one wrapper through allocate, deallocate, allocate with new settings, and allocate again
// without a deallocation between. The mock's call lists grow over the whole test, so later
// expectations include the earlier calls.
TEST_F(Render, AllocationConfiguresAndStartsThePluginAndDeallocationStopsIt) {
    auto unit = allocated(testsupport::stereoEffectConfig());
    ASSERT_EQ(component().processingSetups().size(), 1u);
    const ProcessingSetup setup = component().processingSetups()[0];
    EXPECT_EQ(setup.processMode, processModeRealtime);
    EXPECT_EQ(setup.symbolicSampleSize, sampleSize32);
    EXPECT_EQ(setup.maxSamplesPerBlock, 512);
    EXPECT_EQ(setup.sampleRate, 44100.0);
    EXPECT_EQ(component().activateCalls(), std::vector<bool>({true}));
    EXPECT_EQ(component().enableProcessingCalls(), std::vector<bool>({true}));
    EXPECT_EQ(unit->renderResourcesAllocated(), true);
    EXPECT_EQ(AUv3WrapperTestSeam::engine(*unit).inputBusBuffers.size(), 1u);
    EXPECT_EQ(AUv3WrapperTestSeam::engine(*unit).outputBusBuffers.size(), 1u);

    unit->deallocateRenderResources();
    // Processing is switched off with enableProcessing(false) and the component with
    // activate(false), one call each to match the start. The bus buffers go away as well, so their
    // counts drop to 0.
    EXPECT_EQ(component().enableProcessingCalls(), std::vector<bool>({true, false}));
    EXPECT_EQ(component().activateCalls(), std::vector<bool>({true, false}));
    EXPECT_EQ(unit->renderResourcesAllocated(), false);
    EXPECT_EQ(AUv3WrapperTestSeam::engine(*unit).inputBusBuffers.size(), 0u);
    EXPECT_EQ(AUv3WrapperTestSeam::engine(*unit).outputBusBuffers.size(), 0u);

    // The offline mode and the frame limit are taken up by the next allocation.
    unit->setRenderingOffline(true);
    EXPECT_EQ(unit->isRenderingOffline(), true);
    EXPECT_EQ(unit->setMaximumFramesToRender(256), true);
    ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
    // One setup per allocation: the second entry carries the offline mode and the limit of 256
    // frames, while the first keeps what was in force when it was made.
    ASSERT_EQ(component().processingSetups().size(), 2u);
    EXPECT_EQ(component().processingSetups()[1].processMode, processModeOffline);
    EXPECT_EQ(component().processingSetups()[1].maxSamplesPerBlock, 256);
    EXPECT_EQ(unit->canProcessInPlace(), false);
    // A second allocation while allocated starts from nothing.
    ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
    // Read as three starts: true and false from the first round, true from the offline allocation,
    // then false and true from the repeated one. The running plug-in is stopped before it is
    // started again, and the buffers are replaced rather than added to, hence one output bus
    // below.
    EXPECT_EQ(component().activateCalls(), std::vector<bool>({true, false, true, false, true}));
    EXPECT_EQ(AUv3WrapperTestSeam::engine(*unit).outputBusBuffers.size(), 1u);
    EXPECT_EQ(plugin->violations(), std::vector<std::string>());
}

TEST_F(Render, LatencyAndTailAreTheirSamplesAtTheHostsRate) {
    PluginConfig config = testsupport::stereoEffectConfig();
    config.component.latencySamples = 441;
    config.component.tailSamples = 0xFFFFFFFFu;
    auto unit = allocated(config);
    // 441 samples at 44100 Hz are 0.01 s. Exact equality holds because a single correctly rounded
    // division gives the same double as the literal.
    EXPECT_EQ(unit->latency(), 0.01);
    // The tail of 0xFFFFFFFF samples has to be treated as unsigned: it is 4294967295 samples here,
    // where a signed 32-bit reading would give -1 and a negative time.
    EXPECT_EQ(unit->tailTime(), 4294967295.0 / 44100.0);

    // The rate of output bus 0's format, taken at the next allocation.
    unit->deallocateRenderResources();
    // Both buses get the new format so that input and output agree on the rate. It is set while no
    // resources are allocated and shows up in the setup made by the allocation below.
    const auto format48k = platform::AVAudioFormat::initStandardFormatWithSampleRate(48000, 2);
    ASSERT_EQ(unit->outputBusses()->objectAtIndexedSubscript(0)->setFormat(format48k, nullptr), true);
    ASSERT_EQ(unit->inputBusses()->objectAtIndexedSubscript(0)->setFormat(format48k, nullptr), true);
    ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
    // The plug-in still reports 441 samples, but at 48000 Hz they last 0.0091875 s, so the time
    // follows the new rate while the sample count stays.
    EXPECT_EQ(unit->latency(), 441.0 / 48000.0);
    EXPECT_EQ(component().processingSetups().back().sampleRate, 48000.0);
    HostOutput output = HostOutput::nullBuffers(2);
    ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), RenderCall{}), platform::noErr);
    EXPECT_EQ(component().lastProcessRecord().processContext.sampleRate, 48000.0);

    // With no plug-in to ask, both times are 0 instead of a failure.
    auto none = makeWrapperWithoutPlugin();
    EXPECT_EQ(none->latency(), 0.0);
    EXPECT_EQ(none->tailTime(), 0.0);
}

TEST_F(Render, WithoutAnOutputBusTheRateIsInputBus0s) {
    PluginConfig config = testsupport::stereoEffectConfig();
    // With the outputs removed there is no output bus 0 to take a rate from, which is what makes
    // input bus 0 decide. The channel string becomes "20" to match: two channels in, none out.
    config.component.audioOutputs.clear();
    config.component.latencySamples = 32;
    auto unit = makeWrapper(config, "20");
    ASSERT_EQ(unit->inputBusses()->objectAtIndexedSubscript(0)->setFormat(
                  platform::AVAudioFormat::initStandardFormatWithSampleRate(96000, 2), nullptr),
              true);
    ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
    EXPECT_EQ(component().processingSetups().back().sampleRate, 96000.0);
    // 32 samples at 96000 Hz, about 0.33 ms. A rate left at 44100 would give about 0.73 ms and
    // fail here.
    EXPECT_EQ(unit->latency(), 32.0 / 96000.0);
}

TEST_F(Render, CallsOutsideAllocatedResourcesOrLimitsAnswerThePlatformsStatus) {
    auto unit = makeWrapper(testsupport::stereoEffectConfig());
    // The block is fetched once, before allocation, and used in all three phases. It has to follow
    // the wrapper's present state rather than what held when it was fetched.
    const platform::AUInternalRenderBlock internal = unit->internalRenderBlock();
    HostOutput output = HostOutput::nullBuffers(2);
    EXPECT_EQ(renderDirectly(internal, output.prepare(64), RenderCall{}), uninitialized);
    EXPECT_EQ(renderThroughHost(*unit, output.prepare(64), RenderCall{}), uninitialized);

    ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
    RenderCall tooLong;
    // One frame more than the limit of 512. The output list is prepared for just 64 frames, so the
    // call has to be refused before any sample is written.
    tooLong.frames = 513;
    EXPECT_EQ(renderDirectly(internal, output.prepare(64), tooLong), tooManyFrames);
    EXPECT_EQ(renderThroughHost(*unit, output.prepare(64), tooLong), tooManyFrames);
    // Resources are allocated at this point, so a missing output list, and below it a missing time
    // stamp, are reported as bad arguments and not as an uninitialized unit.
    EXPECT_EQ(renderDirectly(internal, nullptr, RenderCall{}), invalidParameter);
    const platform::AudioTimeStamp* noTime = nullptr;
    EXPECT_EQ((*internal)(nullptr, noTime, 64, 0, output.prepare(64), nullptr, nullptr), invalidParameter);
    // None of the refused calls so far, before or after allocation, reached the plug-in.
    EXPECT_EQ(processCalls(), 0);
    RenderCall longest;
    // The limit itself is allowed: 512 frames render where 513 did not.
    longest.frames = 512;
    EXPECT_EQ(renderDirectly(internal, output.prepare(512), longest), platform::noErr);
    EXPECT_EQ(processCalls(), 1);

    unit->deallocateRenderResources();
    EXPECT_EQ(renderDirectly(internal, output.prepare(64), RenderCall{}), uninitialized);
    EXPECT_EQ(renderThroughHost(*unit, output.prepare(64), RenderCall{}), uninitialized);
    // Still 1 after deallocation: the block the host kept no longer leads to the plug-in.
    EXPECT_EQ(processCalls(), 1);
    EXPECT_EQ(plugin->violations(), std::vector<std::string>());
}

TEST_F(Render, ARefusedChannelConfigurationLeavesRenderResourcesUnallocated) {
    // "11" asks for mono in and out from a stereo effect. The wrapper itself can be made; the
    // mismatch is reported by the allocation.
    auto unit = makeWrapper(testsupport::stereoEffectConfig(), "11");
    platform::NSError error;
    EXPECT_EQ(unit->allocateRenderResourcesAndReturnError(&error), false);
    EXPECT_EQ(error.domain(), std::string(platform::NSOSStatusErrorDomain));
    EXPECT_EQ(error.code(), -10868);
    EXPECT_EQ(error.userInfo(), nullptr);
    EXPECT_EQ(unit->renderResourcesAllocated(), false);
    // The refusal comes before configureProcessing, so the plug-in has seen no setup and there is
    // nothing to undo.
    EXPECT_EQ(component().processingSetups().size(), 0u);
    HostOutput output = HostOutput::nullBuffers(2);
    EXPECT_EQ(renderThroughHost(*unit, output.prepare(64), RenderCall{}), uninitialized);
    EXPECT_EQ(renderDirectly(unit->internalRenderBlock(), output.prepare(64), RenderCall{}), uninitialized);
}

// A plug-in that cannot be started is never rendered: allocation fails naming the call, what the
// steps before it did is undone, and render calls are refused without reaching it.
TEST_F(Render, APluginThatFailsToStartIsPutBackAndNeverRendered) {
    struct Case {
        const char* call;  // the mock's operation that fails
        bool throws;       // else it answers resultFalse
        const char* named; // in the error's description
        // Arguments of the activate calls in one attempt, in order. A failing activate(true) is
        // listed but gets no activate(false) after it; {true, false} appears where activation
        // worked and the step after it failed.
        std::vector<bool> activations;
        // Same for enableProcessing: a failed enableProcessing(true) stands alone, since
        // processing did not start and is not switched off.
        std::vector<bool> enablings;
    };
    // The rows move the failure one step further along the start order (configure, activate,
    // enable), each step once with a false result and once with an exception. The further it gets,
    // the more has to be undone. The 1 in the texts is the numeric value of resultFalse.
    const Case cases[] = {
        {"configureProcessing", false, "IAudioProcessor::configureProcessing answered 1", {}, {}},
        {"configureProcessing", true, "IAudioProcessor::configureProcessing threw", {}, {}},
        {"activate", false, "IComponent::activate(true) answered 1", {true}, {}},
        {"activate", true, "IComponent::activate(true) threw", {true}, {}},
        {"enableProcessing", false, "IAudioProcessor::enableProcessing(true) answered 1", {true, false}, {true}},
        {"enableProcessing", true, "IAudioProcessor::enableProcessing(true) threw", {true, false}, {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + (c.throws ? " throws" : " fails"));
        PluginConfig config = testsupport::stereoEffectConfig();
        // Made a std::string so that the comparisons below compare text; with the const char* they
        // would compare addresses.
        const std::string call = c.call;
        // In a throwing row the result fields keep their defaults, so the exception is the one
        // thing that can make the start fail.
        if (c.throws) config.component.throwingCalls = {call};
        else if (call == "configureProcessing") config.component.configureProcessingResult = resultFalse;
        else if (call == "activate") config.component.activateResult = resultFalse;
        else config.component.enableProcessingResult = resultFalse;
        auto unit = makeWrapper(std::move(config));
        const platform::AUInternalRenderBlock internal = unit->internalRenderBlock();

        // The second attempt shows that the first left nothing behind: it must fail with the same
        // error and make the same calls again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            platform::NSError error;
            EXPECT_EQ(unit->allocateRenderResourcesAndReturnError(&error), false);
            EXPECT_EQ(error.domain(), std::string(platform::NSOSStatusErrorDomain));
            EXPECT_EQ(error.code(), platform::kAudioUnitErr_FailedInitialization);
            EXPECT_NE(error.localizedDescription().find(c.named), std::string::npos) << error.localizedDescription();
            EXPECT_EQ(unit->renderResourcesAllocated(), false);
            EXPECT_EQ(AUv3WrapperTestSeam::engine(*unit).outputBusBuffers.size(), 0u);
        }
        // Each attempt undid its own steps, and nothing more.
        std::vector<bool> activations = c.activations;
        // Appends the expected calls of the second attempt, so {true, false} becomes {true, false,
        // true, false}. The source is the row's own list, because inserting a vector's own range
        // into itself is not allowed.
        activations.insert(activations.end(), c.activations.begin(), c.activations.end());
        std::vector<bool> enablings = c.enablings;
        enablings.insert(enablings.end(), c.enablings.begin(), c.enablings.end());
        EXPECT_EQ(component().activateCalls(), activations);
        EXPECT_EQ(component().enableProcessingCalls(), enablings);

        HostOutput output = HostOutput::nullBuffers(2);
        for (int block = 0; block < 3; ++block) {
            EXPECT_EQ(renderThroughHost(*unit, output.prepare(64), RenderCall{}), uninitialized);
            EXPECT_EQ(renderDirectly(internal, output.prepare(64), RenderCall{}), uninitialized);
        }
        EXPECT_EQ(processCalls(), 0);
        // Deallocating after a failed start must make no further call: the activation list below
        // is the same as before it.
        unit->deallocateRenderResources();
        EXPECT_EQ(component().activateCalls(), activations);
        EXPECT_EQ(plugin->violations(), std::vector<std::string>());
    }
}

TEST_F(Render, ZeroFramesDoNotProcessAndItsEventsReachTheNextBlock) {
    auto unit = allocated(testsupport::instrumentConfig(), "02");
    HostOutput output = HostOutput::nullBuffers(2);
    RenderEvents events;
    // Stamped sample 1010 for a call that starts at 1000, hence the offset of 10 checked below.
    events.midi(1010, {0x90, 60, 100});
    RenderCall empty;
    empty.frames = 0;
    empty.sampleTime = 1000;
    empty.events = events.head();
    EXPECT_EQ(renderThroughHost(*unit, output.prepare(0), empty), platform::noErr);
    EXPECT_EQ(processCalls(), 0);

    RenderCall next;
    // Same start time but no events of its own, so the single note seen in this block can have
    // come from the empty call alone.
    next.sampleTime = 1000;
    ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), next), platform::noErr);
    ASSERT_EQ(processCalls(), 1);
    const auto seen = component().lastProcessRecord().inputEvents();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, Event::noteOnEvent);
    EXPECT_EQ(seen[0].sampleOffset, 10) << "the offset computed for the empty call";
    // Emptied after processing.
    ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), next), platform::noErr);
    // The same call again: had the list not been emptied, the note would be delivered a second
    // time.
    EXPECT_EQ(component().lastProcessRecord().inputEventCount, 0);
}

TEST_F(Render, InputBusesArePulledInPlaceOrSilent) {
    PluginConfig config = testsupport::stereoEffectConfig();
    // Copies input to output, so the host's output samples reveal what the input bus held when the
    // plug-in ran.
    config.component.onProcess = testsupport::passThrough();
    auto unit = allocated(config);
    HostOutput output = HostOutput::nullBuffers(2);
    platform::AudioUnitRenderActionFlags silence = platform::kAudioUnitRenderAction_OutputIsSilence;

    // In sequence on one audio unit, so that samples a row leaves behind would show in the next.
    struct Row {
        const char* name;
        platform::AURenderPullInputBlock pull;
        platform::AudioUnitRenderActionFlags* flags;
        float expected;
    };
    // Rows that expect silence follow rows that left sound in the buffers: with no pull block,
    // stale samples would give 0.5 instead of 0. The failing pull and the flagged one do fill the
    // buffers, with 0.75 and 0.5, and those samples have to be discarded.
    const Row rows[] = {
        {"successful pull", fillingPull(0.5f), nullptr, 0.5f},
        {"no pull block", nullptr, nullptr, 0.0f},
        {"successful pull again", fillingPull(0.25f), nullptr, 0.25f},
        {"failing pull", fillingPull(0.75f, -50), nullptr, 0.0f},
        {"pull with output-is-silence flag", fillingPull(0.5f), &silence, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RenderCall call;
        call.pull = row.pull;
        call.flags = row.flags;
        // The status is noErr in all rows, the failing pull included: an input that cannot be had
        // becomes silence for the plug-in and not an error for the host.
        ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), call), platform::noErr);
        EXPECT_EQ(output.samples(0, 64), filled(64, row.expected));
        EXPECT_EQ(output.samples(1, 64), filled(64, row.expected));
    }
}

TEST_F(Render, APullBlockThatMovesTheBuffersIsUsedOnlyWhenItsMemorySuffices) {
    PluginConfig config = testsupport::stereoEffectConfig();
    config.component.onProcess = testsupport::passThrough();
    auto unit = allocated(config);
    HostOutput output = HostOutput::nullBuffers(2);
    std::vector<float> hostInput(64, 0.125f);
    // 64 frames of float take 256 bytes, so the first size just suffices and the second, 128
    // bytes, covers half of the block.
    for (const std::uint32_t byteSize : {64u * 4, 32u * 4}) {
        SCOPED_TRACE(byteSize);
        RenderCall call;
        // Points every buffer at the host's own memory, with byteSize bytes.
        call.pull = platform::makeBlock<platform::AURenderPullInputBlock>(
            [&hostInput, byteSize](platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp*,
                                   platform::AUAudioFrameCount, platform::NSInteger,
                                   platform::AudioBufferList* list) -> platform::OSStatus {
                // Both channels are pointed at the same 64 floats, which is why one vector is
                // enough for a stereo bus.
                for (std::uint32_t j = 0; j < list->mNumberBuffers; ++j) {
                    list->buffer(j).mData = hostInput.data();
                    list->buffer(j).mDataByteSize = byteSize;
                }
                return platform::noErr;
            });
        ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), call), platform::noErr);
        // With 256 bytes the plug-in reads the host's 0.125. With 128 the moved buffer is not used
        // at all: all 64 frames are silent, not just the missing 32.
        EXPECT_EQ(output.samples(0, 64), filled(64, byteSize >= 64 * 4 ? 0.125f : 0.0f));
    }
    // The bus's own buffers are back in the working list, and the host's memory is untouched.
    EXPECT_EQ(AUv3WrapperTestSeam::engine(*unit).inputBusBuffers[0].workingBufferList->buffer(0).mData,
              AUv3WrapperTestSeam::engine(*unit).inputBusBuffers[0].sharedBufferList->buffer(0).mData);
    // Silencing the short input must not go through the moved pointer, or the host's own samples
    // would be cleared.
    EXPECT_EQ(hostInput, filled(64, 0.125f));
}

TEST_F(Render, HostBuffersAreZeroedAndFilledByThePlugin) {
    PluginConfig config = testsupport::stereoEffectConfig();
    BusProbe probe;
    config.component.onProcess = probingWriter(&probe, 0.25f);
    auto unit = allocated(config);

    // Null data pointers: the bus's own buffers, zeroed before processing (the previous call left
    // 0.25 in them).
    HostOutput nulls = HostOutput::nullBuffers(2);
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        ASSERT_EQ(renderThroughHost(*unit, nulls.prepare(64), RenderCall{}), platform::noErr);
        EXPECT_EQ(probe.outputsZeroOnEntry, true);
        for (std::uint32_t j = 0; j < 2; ++j) {
            // The null pointers in the host's list are replaced by the wrapper's shared buffers,
            // so the host reads the result there without a copy.
            EXPECT_EQ(nulls.get()->buffer(j).mData, AUv3WrapperTestSeam::engine(*unit).outputBusBuffers[0].sharedBufferList->buffer(j).mData);
            // The size given back is that of the frames rendered, 64 × 4 = 256 bytes, not that of
            // a buffer made for the 512-frame limit.
            EXPECT_EQ(nulls.get()->buffer(j).mDataByteSize, 64u * 4);
            EXPECT_EQ(nulls.samples(j, 64), filled(64, 0.25f));
        }
    }

    // The host's own buffers: zeroed (they held 9), handed to the plug-in, filled by it.
    HostOutput own = HostOutput::ownBuffers(2);
    ASSERT_EQ(renderThroughHost(*unit, own.prepare(64, 9.0f), RenderCall{}), platform::noErr);
    EXPECT_EQ(probe.outputsZeroOnEntry, true);
    // The plug-in gets the host's addresses themselves, so its output is written in place and
    // needs no copy afterwards.
    EXPECT_EQ(probe.outputPointers, std::vector<void*>({own.hostMemory(0), own.hostMemory(1)}));
    EXPECT_EQ(own.get()->buffer(1).mData, own.hostMemory(1));
    EXPECT_EQ(own.samples(1, 64), filled(64, 0.25f));
    // Index 64 is the first sample after the block. It still holds the 9 from prepare, so neither
    // the zeroing nor the plug-in went too far.
    EXPECT_EQ(own.hostMemory(0)[64], 9.0f) << "nothing written past the frames";
}

// A plug-in with a stereo main input, a stereo side-chain input and one stereo output.
PluginConfig sideChainEffect() {
    PluginConfig config = testsupport::stereoEffectConfig();
    // Appended after the main input, which makes it input bus 1; the number of output buses stays
    // 1.
    config.component.audioInputs.push_back({"Side Chain", arrangementStereo});
    return config;
}

TEST_F(Render, AnOutputBusThePluginLacksGetsTheInputOfThatIndexInPlace) {
    auto unit = allocated(sideChainEffect()); // pairs (2 in, 2 out) and (2 in, 0 out)
    HostOutput output = HostOutput::nullBuffers(2);
    RenderCall call;
    // The plug-in's one output is bus 0, so bus 1 exists on the input side alone.
    call.bus = 1;
    call.pull = fillingPull(0.5f); // bus b gets 0.5 + b
    ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), call), platform::noErr);
    // The host's null pointers are set to input bus 1's working buffers, so the pulled samples are
    // handed over without a copy.
    EXPECT_EQ(output.get()->buffer(0).mData, AUv3WrapperTestSeam::engine(*unit).inputBusBuffers[1].workingBufferList->buffer(0).mData);
    // Bus 1 is pulled as 0.5 + 1 = 1.5; a value of 0.5 would mean that the main input had been
    // returned.
    EXPECT_EQ(output.samples(0, 64), filled(64, 1.5f));
    EXPECT_EQ(output.samples(1, 64), filled(64, 1.5f));
    EXPECT_EQ(processCalls(), 1);
}

TEST_F(Render, OutputListsTheCallCannotFillAreRefusedBeforeAnythingIsWritten) {
    PluginConfig config = testsupport::stereoEffectConfig();
    BusProbe probe;
    config.component.onProcess = probingWriter(&probe, 0.25f);
    auto unit = allocated(config);

    // One call and its expected outcome. Status decides whether the plug-in runs at all; bus,
    // buffers, hostMemory and byteSize shape the output list the host passes.
    struct Row {
        const char* name;
        platform::NSInteger bus;
        std::uint32_t buffers;
        bool hostMemory;
        std::uint32_t byteSize; // 0: frames × 4
        platform::OSStatus status;
        // Stays -1 in a refused row. It is 2 even for a bus the plug-in lacks or an empty list,
        // because the plug-in is still processed with its own stereo output.
        int32 channelsSeen;  // by the plug-in, when processed
        float lastBuffer;    // samples of the host's last buffer afterwards
    };
    // Null and host buffers differ on purpose. A null list has to be given memory, so too many
    // buffers or a bus with no input behind it is refused. Buffers the host owns can be silenced,
    // so the same cases succeed. A host buffer of 32 × 4 = 128 bytes is too short for 64 frames,
    // which need 256, and keeps its 9.
    const Row rows[] = {
        {"more null buffers than channels", 0, 3, false, 0, invalidParameter, -1, 0},
        {"more host buffers than channels: the extra one is silent", 0, 3, true, 0, platform::noErr, 2, 0.0f},
        {"fewer buffers than channels", 0, 1, false, 0, platform::noErr, 2, 0.25f},
        {"a host buffer shorter than the frames", 0, 2, true, 32 * 4, invalidParameter, -1, 9.0f},
        {"no input bus for an in-place request", 1, 2, false, 0, invalidParameter, -1, 0},
        {"an output bus the plug-in lacks, host buffers: silence", 1, 2, true, 0, platform::noErr, 2, 0.0f},
        {"a negative bus number, host buffers: silence", -1, 2, true, 0, platform::noErr, 2, 0.0f},
        {"an empty output list", 0, 0, false, 0, platform::noErr, 2, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HostOutput output = row.hostMemory ? HostOutput::ownBuffers(row.buffers) : HostOutput::nullBuffers(row.buffers);
        platform::AudioBufferList* list = output.prepare(64, 9.0f);
        if (row.byteSize)
            for (std::uint32_t j = 0; j < row.buffers; ++j) list->buffer(j).mDataByteSize = row.byteSize;
        // The probe is shared by the rows, so it is reset here; otherwise a refused row would show
        // the channel count of the row before.
        probe.numOutputChannels = -1;
        // One wrapper serves all rows, so the call counter is compared before and after instead of
        // with a fixed number.
        const int64_t before = processCalls();
        RenderCall call;
        call.bus = row.bus;
        EXPECT_EQ(renderThroughHost(*unit, list, call), row.status);
        EXPECT_EQ(processCalls() - before, row.status == platform::noErr ? 1 : 0);
        EXPECT_EQ(probe.numOutputChannels, row.channelsSeen);
        // Samples can be read where the list points at memory: host buffers, or null ones replaced
        // in a successful call. The count is checked first because with 0 buffers the unsigned
        // row.buffers - 1 would wrap round.
        if (row.buffers > 0 && (row.hostMemory || row.status == platform::noErr)) {
            EXPECT_EQ(output.samples(row.buffers - 1, 64), filled(64, row.lastBuffer));
        }
        // A refusal must leave the list as it came, with null pointers that do not lead into the
        // wrapper's buffers.
        if (!row.hostMemory && row.status != platform::noErr) {
            for (std::uint32_t j = 0; j < row.buffers; ++j) EXPECT_EQ(list->buffer(j).mData, nullptr);
        }
    }
}

TEST_F(Render, BusCountsThatDifferFromTheAllocatedBusesNeverReachPastThem) {
    struct Row {
        const char* name;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*change)(PluginConfig&);
        // This and the input count below apply once the wrapper has been reallocated; until then
        // the plug-in sees the 2 channels it was allocated with.
        int32 outputChannelsSeen;
        int32 inputChannelsSeen;
    };
    const Row rows[] = {
        {"more buses than allocated", [](PluginConfig& c) { c.component.audioInputCount = 5; c.component.audioOutputCount = 7; },
         2, 2},
        {"negative counts", [](PluginConfig& c) { c.component.audioInputCount = -3; c.component.audioOutputCount = -1; }, 0, 0},
        {"no buses any more", [](PluginConfig& c) { c.component.audioInputCount = 0; c.component.audioOutputCount = 0; }, 0, 0},
        {"huge counts", [](PluginConfig& c) { c.component.audioInputCount = 1 << 30; c.component.audioOutputCount = 1 << 30; },
         2, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PluginConfig config = testsupport::stereoEffectConfig();
        config.component.onProcess = testsupport::passThrough();
        auto unit = allocated(config);
        // After allocation: the counts read then still hold; the next allocation reads the new
        // ones, never past the bus entries it made.
        row.change(plugin->config());
        // The order matters: first a render with the buses allocated before the change, then one
        // after a new allocation has read the changed counts.
        for (const bool reallocated : {false, true}) {
            SCOPED_TRACE(reallocated ? "reallocated" : "as allocated");
            HostOutput output = HostOutput::ownBuffers(2);
            RenderCall call;
            call.pull = fillingPull(0.5f);
            if (reallocated) {
                unit->deallocateRenderResources();
                // The channel check may refuse the new layout: then nothing renders.
                if (!unit->allocateRenderResourcesAndReturnError(nullptr)) {
                    EXPECT_EQ(renderThroughHost(*unit, output.prepare(64, 9.0f), call), platform::kAudioUnitErr_Uninitialized);
                    // Nothing more can be checked for this row, since the render above was refused
                    // and no new process record exists.
                    continue;
                }
            }
            ASSERT_EQ(renderThroughHost(*unit, output.prepare(64, 9.0f), call), platform::noErr);
            const auto& record = component().lastProcessRecord();
            const int32 outputSeen = reallocated ? row.outputChannelsSeen : 2;
            if (outputSeen > 0) {
                // One bus, even where the plug-in now claims 7 or 1 << 30 of them: the count is
                // held to the bus entries that were allocated.
                EXPECT_EQ(record.numOutputs, 1);
                EXPECT_EQ(record.outputChannels[0], outputSeen);
                EXPECT_EQ(record.inputChannels[0], reallocated ? row.inputChannelsSeen : 2);
            } else {
                EXPECT_EQ(record.numOutputs, 0) << "prepared anew for no buses";
            }
            // With two channels the pulled 0.5 passes through. With no buses the plug-in writes
            // nothing, and the 9 the buffer held must give way to silence.
            EXPECT_EQ(output.samples(1, 64), filled(64, outputSeen == 2 ? 0.5f : 0.0f));
        }
    }
}

TEST_F(Render, ThePluginGetsNoMoreChannelsThanItDescribes) {
    // The arrangement says stereo, the bus description one channel: the process data has room
    // for one channel pointer.
    PluginConfig config = testsupport::stereoEffectConfig();
    // The arrangement stays stereo, so the wrapper's bus and the host's list have two channels
    // while the plug-in describes one.
    config.component.audioOutputs[0].channelCount = 1;
    config.component.onProcess = testsupport::passThrough();
    auto unit = allocated(config);
    HostOutput output = HostOutput::nullBuffers(2);
    RenderCall call;
    call.pull = fillingPull(0.5f);
    ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), call), platform::noErr);
    EXPECT_EQ(component().lastProcessRecord().outputChannels[0], 1);
    EXPECT_EQ(output.samples(0, 64), filled(64, 0.5f));
    // The second channel is silent: the plug-in was not handed it, and it must not be left with
    // old samples.
    EXPECT_EQ(output.samples(1, 64), filled(64, 0.0f));
}

TEST_F(Render, AParameterEventReachesThePluginInItsOwnBlock) {
    auto unit = allocated(testsupport::stereoEffectConfig());
    HostOutput output = HostOutput::nullBuffers(2);
    // The first block uses up the default values, so the points seen in the next one come from the
    // events alone.
    ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), RenderCall{}), platform::noErr); // the defaults
    RenderEvents events;
    // A ramp to 0.75, late in the block, on an address whose low 32 bits are parameter 100.
    events.parameter(0x100000064ull, 0.75f, 1030, 64).parameter(101, 0.5f, 1000);
    RenderCall call;
    call.sampleTime = 1000;
    call.events = events.head();
    ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), call), platform::noErr);
    // 0x100000064 is 2^32 + 100, so it arrives as parameter 100. The ramp delivers its target of
    // 0.75 at once, and the middle number is 0 although the event lies 30 samples into the block
    // (1030 - 1000).
    EXPECT_EQ(component().lastProcessRecord().parameterPoints(),
              (std::vector<testsupport::ParameterPoint>{{100, 0, 0.75}, {101, 0, 0.5}}));
    // Nothing is left for the next block.
    ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), RenderCall{}), platform::noErr);
    EXPECT_EQ(component().lastProcessRecord().parameterPointCount, 0);
}

TEST_F(Render, MidiCarriesItsOffsetAndOtherEventTypesArePassedBy) {
    auto unit = allocated(testsupport::instrumentConfig(), "02");
    HostOutput output = HostOutput::nullBuffers(2);
    RenderEvents events;
    // The two unhandled records stand between the notes, so the second note shows that reading
    // goes on past them.
    events.midi(1010, {0x90, 60, 100}).other(platform::AURenderEventMIDIEventList, 1000).other(77, 1000).midi(990, {0x90, 62, 100});
    RenderCall call;
    call.sampleTime = 1000;
    call.events = events.head();
    ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), call), platform::noErr);
    const auto seen = component().lastProcessRecord().inputEvents();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].sampleOffset, 10);
    EXPECT_EQ(seen[0].noteOn.pitch, 60);
    // 990 - 1000 = -10: an event stamped before the block keeps its negative offset instead of
    // being moved to 0. The notes also stay in list order, with the later one first.
    EXPECT_EQ(seen[1].sampleOffset, -10);
    EXPECT_EQ(seen[1].noteOn.pitch, 62);
}

TEST_F(Render, MidiIsReadNoFurtherThanTheLongestMessage) {
    // A record whose length says 60000 bytes: only the platform's longest message (512 bytes) is
    // read, and the record's storage here holds exactly that much (a note-on, then zeros).
    auto unit = allocated(testsupport::instrumentConfig(), "02");
    HostOutput output = HostOutput::nullBuffers(2);
    RenderEvents events;
    // The last two arguments are the length the record claims and the bytes it really stores.
    // Trusting the claimed 60000 would read far beyond the storage.
    events.midiRecord(0, {0x90, 65, 127}, 60000, platform::AUHostRenderPath::kMaxMIDIMessageBytes)
        .midi(0, {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xF7})
        .midi(0, {0x90, 64, 127});
    RenderCall call;
    call.events = events.head();
    ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), call), platform::noErr);
    const auto seen = component().lastProcessRecord().inputEvents();
    // Three messages give two events. The note after the system exclusive still arrives, so
    // neither the overlong record nor the exclusive one ends the reading.
    ASSERT_EQ(seen.size(), 2u) << "system exclusive reaches nothing";
    EXPECT_EQ(seen[0].noteOn.pitch, 65);
    EXPECT_EQ(seen[1].noteOn.pitch, 64);
}

TEST_F(Render, TheProcessContextFollowsTheHostsBlocks) {
    // Made without allocating, because the host's blocks have to be set before the allocation that
    // takes them up.
    auto unit = makeWrapper(testsupport::stereoEffectConfig());
    unit->setMusicalContextBlock(platform::makeBlock<platform::AUHostMusicalContextBlock>(
        [](double* tempo, double* numerator, platform::NSInteger* denominator, double* beat,
           platform::NSInteger* toNextBeat, double* downbeat) {
            *tempo = 120;
            *numerator = 3;
            *denominator = 4;
            *beat = 5.5;
            *toNextBeat = 11025;
            *downbeat = 3.0;
            return true;
        }));
    // The transport block refers to this variable, so changing it later alters the next render
    // call without a new allocation.
    platform::AUHostTransportStateFlags transport = platform::AUHostTransportStateMoving |
                                                    platform::AUHostTransportStateCycling |
                                                    platform::AUHostTransportStateChanged;
    unit->setTransportStateBlock(platform::makeBlock<platform::AUHostTransportStateBlock>(
        [&transport](platform::AUHostTransportStateFlags* flags, double* position, double* cycleStart, double* cycleEnd) {
            *flags = transport;
            *position = 4096.9;
            *cycleStart = 4;
            *cycleEnd = 8;
            return true;
        }));
    ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
    HostOutput output = HostOutput::nullBuffers(2);
    RenderCall call;
    call.hostTime = 123456789;
    ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), call), platform::noErr);
    // Copied, since the next render call replaces the mock's last record.
    ProcessContext seen = component().lastProcessRecord().processContext;
    // Moving becomes playing and cycling becomes cycleActive, while the changed flag adds no bit.
    // cycleValid comes from the transport block having answered.
    EXPECT_EQ(seen.state, 0xAE00u | ProcessContext::cycleValid | ProcessContext::playing | ProcessContext::cycleActive);
    EXPECT_EQ(seen.tempo, 120.0);
    EXPECT_EQ(seen.timeSigNumerator, 3);
    EXPECT_EQ(seen.timeSigDenominator, 4);
    EXPECT_EQ(seen.projectTimeMusic, 5.5);
    EXPECT_EQ(seen.barPositionMusic, 3.0);
    EXPECT_EQ(seen.samplesToNextClock, 11025);
    EXPECT_EQ(seen.cycleStartMusic, 4.0);
    EXPECT_EQ(seen.cycleEndMusic, 8.0);
    // The fraction is cut off, not rounded: 4096.9 becomes 4096.
    EXPECT_EQ(seen.projectTimeSamples, 4096);
    EXPECT_EQ(seen.systemTime, 123456789);
    EXPECT_EQ(seen.sampleRate, 44100.0);

    // Recording alone: playing and cycleActive must disappear, which shows that the state is built
    // anew in each call, while cycleValid remains.
    transport = platform::AUHostTransportStateRecording;
    ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), call), platform::noErr);
    EXPECT_EQ(component().lastProcessRecord().processContext.state,
              0xAE00u | ProcessContext::cycleValid | ProcessContext::recording);

    // Without blocks (a new allocation takes the host's blocks as they are then): no state bits.
    unit->deallocateRenderResources();
    unit->setMusicalContextBlock(nullptr);
    unit->setTransportStateBlock(nullptr);
    ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
    ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), call), platform::noErr);
    seen = component().lastProcessRecord().processContext;
    EXPECT_EQ(seen.state, 0u);
    EXPECT_EQ(seen.tempo, 120.0) << "fields of an absent block keep their last values";
}

TEST_F(Render, OutputEventsAreEmptiedAfterEveryCall) {
    PluginConfig config = testsupport::instrumentConfig();
    // Counted here and checked after the loop, so a list that fills up at some point in the run is
    // noticed.
    int32 refused = 0;
    config.component.onProcess = [&refused](ProcessData& data) {
        Event event{};
        event.type = Event::noteOnEvent;
        if (data.outputEvents->addEvent(event) != resultOk) ++refused;
        return resultOk;
    };
    auto unit = allocated(config, "02");
    HostOutput output = HostOutput::nullBuffers(2);
    // The plug-in adds one event per call. A list that was not emptied would hold 300 at the end,
    // or refuse events before that.
    for (int call = 0; call < 300; ++call) ASSERT_EQ(renderThroughHost(*unit, output.prepare(16), RenderCall{}), platform::noErr);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(AUv3WrapperTestSeam::engine(*unit).outputEvents.getEventCount(), 0);
}

TEST_F(Render, ARenderCallWhileAnotherIsInProgressIsRefused) {
    PluginConfig config = testsupport::stereoEffectConfig();
    // Still empty when the callback captures it by reference; it has to be assigned before the
    // first render call, which runs the callback.
    platform::AUInternalRenderBlock block;
    // Starts at a value that is not the expected status, so the check fails if the nested call was
    // not made.
    platform::OSStatus nested = 1;
    HostOutput inner = HostOutput::nullBuffers(2);
    config.component.onProcess = [&](ProcessData&) {
        // Called from within processBlock on the same thread. Waiting for the outer call would
        // hang here and accepting the nested one would recurse without end, so it has to be
        // refused at once.
        nested = renderDirectly(block, inner.prepare(16), RenderCall{});
        return resultOk;
    };
    auto unit = allocated(config);
    block = unit->internalRenderBlock();
    HostOutput output = HostOutput::nullBuffers(2);
    ASSERT_EQ(renderDirectly(block, output.prepare(64), RenderCall{}), platform::noErr);
    EXPECT_EQ(nested, platform::kAudioUnitErr_CannotDoInCurrentContext);
    // One call: the nested request was turned away before it reached the plug-in.
    EXPECT_EQ(processCalls(), 1);
}

TEST_F(Render, AHostThatDropsTheAudioUnitWhileAllocatedStillDestroysIt) {
    auto unit = allocated(testsupport::stereoEffectConfig());
    // Holding the block must not keep the wrapper alive; the weak pointer below shows whether it
    // does.
    const platform::AURenderBlock hostBlock = unit->renderBlock(); // the host keeps its block
    const std::weak_ptr<AUv3Wrapper> watch = unit;
    HostOutput output = HostOutput::nullBuffers(2);
    ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), RenderCall{}), platform::noErr);
    // Drops the last owning reference without deallocating first, so the destructor has to stop
    // the plug-in itself.
    unit.reset();
    EXPECT_EQ(watch.expired(), true);
    EXPECT_EQ(plugin->liveObjects(), 0) << "the plug-in is released";
    // The first two names are the start, the other three the end in reverse order: processing off,
    // deactivated, then shut down.
    EXPECT_EQ(plugin->log().namesAmong({"component.enableProcessing", "component.activate", "component.shutDown"}),
              (std::vector<std::string>{"component.activate", "component.enableProcessing", "component.enableProcessing",
                                        "component.activate", "component.shutDown"}));
    EXPECT_EQ(plugin->violations(), std::vector<std::string>());
    const platform::AudioTimeStamp stamp{};
    // The time stamp and the output list are valid, so the status can come only from the wrapper
    // being gone. The block has to notice that instead of using the destroyed object.
    EXPECT_EQ((*hostBlock)(nullptr, &stamp, 64, 0, output.prepare(64), nullptr, nullptr), uninitialized);
}

} // namespace
} // namespace wrappertest
