// The render block under the allocation hook: thousands of blocks with parameter events, plain
// and MPE MIDI, system exclusive, MIDI event lists (MIDI 1.0 and 2.0), scheduled MIDI, a pull
// block and the host's musical context and transport, and not one allocation or mutex lock after
// the first block; and a plug-in that throws in every block, which costs the wrapper nothing
// beyond what the plug-in's own throw costs.
#include "renderhost.h"
#include "wrapperfixture.h"

#include "platform/nslog.h"
#include "platform/nsrunloop.h"
#include "rtcheck/allocationhook.h"
#include "testsupport/mockcomponent.h"
#include "testsupport/mockpresets.h"

#include <mutex>
#include <stdexcept>

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace wrappertest {
namespace {

class RenderRealtime : public WrapperTest {};

// A render-safe plug-in: writes a sample into every output channel.
ResultCode writeOutputs(ProcessData& data) {
    for (int32 i = 0; i < data.numOutputs; ++i)
        for (int32 c = 0; c < data.outputs[i].numChannels; ++c)
            for (int32 f = 0; f < data.numSamples; ++f) data.outputs[i].channelBuffers32[c][f] = 0.125f;
    return resultOk;
}

// A MIDI event list's packet for list k: MIDI 2.0 notes that start in one list and end in the
// next, a per-note pitch bend, a 32-bit controller, a MIDI 1.0 note and a utility message.
std::vector<std::uint32_t> midiEventListPacket(int k) {
    const auto key = static_cast<std::uint32_t>(72 + k);
    const auto previous = static_cast<std::uint32_t>(72 + (k + 3) % 4);
    return {0x40900000u | key << 8, 0xC000u << 16,       // note on, 16-bit velocity
            0x40600000u | key << 8, 0x90000000u,         // its per-note pitch bend
            0x40800000u | previous << 8, 0,              // the previous list's note off
            0x40B00100u, 0x11111111u * static_cast<std::uint32_t>(k), // control change 1, 32-bit
            0x20900000u | (key + 12) << 8 | 0x40u,       // a MIDI 1.0 note on, group 0
            0x20800000u | (previous + 12) << 8,          // and the previous one's note off
            0x00000000u};                                // no operation
}

TEST_F(RenderRealtime, RenderingAllocatesAndLocksNothingAfterTheFirstBlock) {
    // The instrument (MIDI mapping, note expression) with an audio input, so every bus path runs.
    testsupport::PluginConfig config = testsupport::instrumentConfig();
    config.component.audioInputs = {{"In", arrangementStereo}};
    config.component.onProcess = writeOutputs;
    config.component.processRecordCapacity = 4;
    auto unit = makeWrapper(config, "22");
    unit->setMusicalContextBlock(platform::makeBlock<platform::AUHostMusicalContextBlock>(
        [](double* tempo, double* numerator, platform::NSInteger* denominator, double* beat,
           platform::NSInteger* toNextBeat, double* downbeat) {
            *tempo = 96;
            *numerator = 7;
            *denominator = 8;
            *beat = 12.25;
            *toNextBeat = 30;
            *downbeat = 10.5;
            return true;
        }));
    unit->setTransportStateBlock(platform::makeBlock<platform::AUHostTransportStateBlock>(
        [](platform::AUHostTransportStateFlags* flags, double* position, double* cycleStart, double* cycleEnd) {
            *flags = platform::AUHostTransportStateMoving | platform::AUHostTransportStateCycling;
            *position = 48000;
            *cycleStart = 0;
            *cycleEnd = 16;
            return true;
        }));
    ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);

    // Four event lists in turn: notes start in one and end in the next.
    RenderEvents lists[4];
    for (int k = 0; k < 4; ++k) {
        const auto key = static_cast<std::uint8_t>(48 + k);
        const auto member = static_cast<std::uint8_t>(0x91 + k); // MPE member channels 1 to 4
        lists[k]
            .parameter(200, 0.25f * static_cast<float>(k), 0)
            .parameter(201, 0.5f, 3, 64) // a ramp
            .midi(1, {0x90, key, 100})   // plain
            .midi(2, {0x80, static_cast<std::uint8_t>(48 + (k + 3) % 4), 0})
            .midi(3, {member, key, 90}) // MPE note with expression
            .midi(4, {static_cast<std::uint8_t>(member + 0x40), 0x40}) // its pressure
            .midi(5, {static_cast<std::uint8_t>(member + 0x50), 0x00, static_cast<std::uint8_t>(0x20 + k)})
            .midi(6, {static_cast<std::uint8_t>(0x81 + (k + 3) % 4), static_cast<std::uint8_t>(48 + (k + 3) % 4), 0})
            .midi(7, {0xB0, 0x01, static_cast<std::uint8_t>(10 * k)}) // mapped: a parameter point
            .midi(8, {0xE0, 0x00, 0x40})                              // mapped pitch bend
            .midi(9, {0xF0, 0x7E, key, 0xF7})
            .eventList(10, {midiEventListPacket(k)});
    }
    const platform::AUScheduleMIDIEventBlock schedule = unit->scheduleMIDIEventBlock();
    const std::uint8_t scheduledNote[] = {0x9F, 100, 64};
    HostOutput output = HostOutput::nullBuffers(2);
    RenderCall call;
    call.pull = fillingPull(0.5f);
    call.frames = 128;

    auto renderBlock = [&](int block) {
        call.events = lists[block % 4].head();
        call.sampleTime = 128.0 * block;
        call.hostTime = static_cast<std::uint64_t>(block) * 1000;
        (*schedule)(platform::AUEventSampleTimeImmediate + block % 128, 0, 3, scheduledNote);
        return renderThroughHost(*unit, output.prepare(call.frames), call);
    };

    // Nothing may allocate or lock, from the very first block on: the parameter queues were made
    // when render resources were allocated.
    constexpr int blocks = 4000;
    int failures = 0;
    std::size_t allocations = 0;
    std::size_t locks = 0;
    {
        Orvanne::AllocationHook hook;
        for (int block = 0; block < blocks; ++block)
            if (renderBlock(block) != platform::noErr) ++failures;
        allocations = hook.allocations();
        locks = hook.locks();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
    EXPECT_EQ(plugin->component()->processCallCount(), blocks);
    const testsupport::ProcessCallRecord& last = plugin->component()->lastProcessRecord();
    EXPECT_GT(last.inputEventCount, 4);
    EXPECT_EQ(last.processContext.state & 0xAE00u, 0xAE00u);
    EXPECT_EQ(output.samples(0, 128), std::vector<float>(128, 0.125f));
    EXPECT_EQ(plugin->violations(), std::vector<std::string>());
}

TEST_F(RenderRealtime, AProcessBlockThatThrowsIsSilencedAtNoCostToTheRenderThreadBeyondTheThrow) {
    // The plug-in writes its output, then throws an exception it made beforehand: its throw
    // allocates only the exception object (std::runtime_error's copy shares the text), which is
    // the plug-in's cost, measured below by throwing it bare.
    const std::runtime_error prepared("processBlock fails");
    const auto throwing = [&prepared](ProcessData& data) -> ResultCode {
        writeOutputs(data);
        throw prepared;
    };
    testsupport::PluginConfig config = testsupport::stereoEffectConfig();
    config.component.onProcess = throwing;
    auto unit = makeWrapper(config, "22");
    ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
    HostOutput output = HostOutput::ownBuffers(2);
    RenderCall call;
    call.pull = fillingPull(0.5f);
    call.frames = 128;
    renderThroughHost(*unit, output.prepare(call.frames), call); // the first block may set up lazily

    std::size_t bareAllocations = 0;
    std::size_t bareLocks = 0;
    {
        ProcessData data;
        Orvanne::AllocationHook hook;
        try {
            throwing(data);
        } catch (const std::runtime_error&) {
        }
        bareAllocations = hook.allocations();
        bareLocks = hook.locks();
    }

    std::vector<std::string> log;
    const platform::LogHandler previous =
        platform::setLogHandler([&log](const std::string& line) { log.push_back(line); });
    constexpr int blocks = 100;
    int failed = 0;
    std::size_t allocations = 0;
    std::size_t locks = 0;
    {
        Orvanne::AllocationHook hook;
        for (int block = 0; block < blocks; ++block)
            if (renderThroughHost(*unit, output.prepare(call.frames, 0.75f), call) ==
                platform::kAudioUnitErr_InstanceInvalidated)
                ++failed;
        allocations = hook.allocations();
        locks = hook.locks();
    }
    EXPECT_EQ(failed, blocks);
    EXPECT_EQ(allocations, blocks * bareAllocations);
    EXPECT_EQ(locks, blocks * bareLocks);
    // The host's buffers hold silence, not what the plug-in wrote nor what they held before.
    EXPECT_EQ(output.samples(0, call.frames), std::vector<float>(call.frames, 0.0f));
    EXPECT_EQ(output.samples(1, call.frames), std::vector<float>(call.frames, 0.0f));

    // Nothing logged on the render thread; the main thread reports the count.
    EXPECT_EQ(log, std::vector<std::string>());
    platform::NSRunLoop::mainRunLoop().runUntilDate(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    platform::setLogHandler(previous);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("IAudioProcessor::processBlock threw in 101 render calls"), std::string::npos) << log[0];
}

} // namespace
} // namespace wrappertest
