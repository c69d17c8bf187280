// processBlock: what it records, that the recording is render-safe, and the test's callback.
#include "hostfakes.h"

#include "rtcheck/allocationhook.h"
#include "testsupport/mockcomponent.h"
#include "testsupport/mockplugin.h"
#include "testsupport/mockpresets.h"

#include "orvanne/iptr.h"

#include <gtest/gtest.h>

#include <array>

using namespace Orvanne;
using namespace Orvanne::Mox;
using namespace testsupport;

namespace {

// One stereo block: inputs, outputs, two parameter points, one note, a tempo.
struct Block {
    // The constructor points data, the buses and the queue list at members of this same object. A
    // copied or moved Block would still refer to the original's members, so use it in place. The
    // left channel counts 0, 1, 2 and the right 0, -1, -2, which makes sample 10 come out as 10
    // and -10.
    Block() {
        for (int i = 0; i < 64; ++i) {
            left[i] = static_cast<float>(i);
            right[i] = static_cast<float>(-i);
        }
        inputBus.numChannels = 2;
        inputBus.channelBuffers32 = inputs.data();
        outputBus.numChannels = 2;
        outputBus.channelBuffers32 = outputs.data();
        gain.id = 100;
        gain.points = {{0, 0.25}, {32, 0.5}};
        changes.queues = {&gain};
        Event note{};
        note.sampleOffset = 7;
        note.type = Event::noteOnEvent;
        note.noteOn.pitch = 60;
        note.noteOn.velocity = 1.0f;
        events.events = {note};
        context.tempo = 120;
        // The state flag marks the tempo as valid.
        context.state = ProcessContext::tempoValid;

        data.numSamples = 64;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inputBus;
        data.outputs = &outputBus;
        data.inputParameterChanges = &changes;
        data.inputEvents = &events;
        data.processContext = &context;
    }

    // The sample arrays are declared before the pointer arrays because members are initialised in
    // declaration order and the pointers are taken from them.
    std::array<float, 64> left{}, right{}, outLeft{}, outRight{};
    std::array<float*, 2> inputs{left.data(), right.data()};
    std::array<float*, 2> outputs{outLeft.data(), outRight.data()};
    AudioBusBuffers inputBus, outputBus;
    hostfakes::Queue gain;
    hostfakes::Changes changes;
    hostfakes::Events events;
    ProcessContext context;
    ProcessData data;
};

// The factory is released on return and the processor lives on without it. The result code isn't
// looked at, so a failed creation shows up as an empty pointer.
IPtr<IAudioProcessor> createProcessor(const std::shared_ptr<MockPlugin>& plugin) {
    IPtr<FUnknown> module(plugin->makeFactory());
    FUnknownPtr<IPluginFactory> factory(module);
    void* object = nullptr;
    factory->createObject(stereoEffectComponentClass.data, IAudioProcessor::iid.data, &object);
    return IPtr<IAudioProcessor>(static_cast<IAudioProcessor*>(object));
}

} // namespace

TEST(MockProcess, RecordsEachBlockWithoutAllocatingOrLockingAndRunsTheCallback) {
    PluginConfig config = stereoEffectConfig();
    config.component.onProcess = passThrough();
    // Three blocks go through a capacity of 2, so the call count reaches 3 while only the two
    // latest records remain.
    config.component.processRecordCapacity = 2;
    auto plugin = MockPlugin::create(config);
    IPtr<IAudioProcessor> processor = createProcessor(plugin);
    // Both switches must be on before processBlock, or the mock reports a violation, as the next
    // test shows.
    FUnknownPtr<IComponent>(processor)->activate(true);
    processor->enableProcessing(true);
    Block block;

    {
        // The hook counts only while it is in scope, so the set-up above and the inspection of the
        // records below may allocate freely. The counts are read before it goes.
        AllocationHook hook;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(processor->processBlock(block.data), resultOk);
        EXPECT_EQ(hook.allocations(), 0u);
        EXPECT_EQ(hook.locks(), 0u);
    }

    const MockComponent& mock = *plugin->component();
    EXPECT_EQ(mock.processCallCount(), 3);
    EXPECT_EQ(mock.processRecords().size(), 2u) << "the latest records only";
    const ProcessCallRecord& last = mock.lastProcessRecord();
    EXPECT_EQ(last.numSamples, 64);
    EXPECT_EQ(last.numInputs, 1);
    EXPECT_EQ(last.inputChannels[0], 2);
    EXPECT_EQ(last.outputChannels[0], 2);
    // The points of the queues come out as one flat list of id, sample offset and value.
    EXPECT_EQ(last.parameterPoints(), (std::vector<ParameterPoint>{{100, 0, 0.25}, {100, 32, 0.5}}));
    ASSERT_EQ(last.inputEvents().size(), 1u);
    EXPECT_EQ(last.inputEvents()[0].sampleOffset, 7);
    EXPECT_EQ(last.inputEvents()[0].noteOn.pitch, 60);
    EXPECT_EQ(last.hadProcessContext, true);
    EXPECT_EQ(last.processContext.tempo, 120);
    EXPECT_EQ(block.outLeft[10], 10.0f) << "the callback copied the input";
    EXPECT_EQ(block.outRight[10], -10.0f);
    EXPECT_EQ(plugin->violations(), std::vector<std::string>{});
}

TEST(MockProcess, LongListsAreCutAndProcessingWhileInactiveIsReported) {
    auto plugin = MockPlugin::create(stereoEffectConfig());
    IPtr<IAudioProcessor> processor = createProcessor(plugin);
    Block block;
    // The resize keeps the note and appends default events. The record still reports the full
    // number, maxEvents + 5, but stores only the first maxEvents and sets the truncated flag.
    block.events.events.resize(ProcessCallRecord::maxEvents + 5);
    block.data.numInputs = -3; // absurd counts from a host must not make the record read anything
    block.data.inputs = nullptr;

    processor->processBlock(block.data);

    const ProcessCallRecord& last = plugin->component()->lastProcessRecord();
    EXPECT_EQ(last.inputEventCount, ProcessCallRecord::maxEvents + 5);
    EXPECT_EQ(last.inputEventsTruncated, true);
    EXPECT_EQ(last.inputEvents().size(), static_cast<std::size_t>(ProcessCallRecord::maxEvents));
    // The count is recorded as the host gave it, while the channel entry stays 0 because no bus
    // was read. The processor was never activated, hence the violation.
    EXPECT_EQ(last.numInputs, -3);
    EXPECT_EQ(last.inputChannels[0], 0);
    EXPECT_EQ(plugin->violations(), std::vector<std::string>{"processBlock while not active and processing"});
}
