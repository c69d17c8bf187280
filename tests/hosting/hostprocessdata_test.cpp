// The process data's bus arrays against a component whose bus layout the test controls.
#include "hosting/hostprocessdata.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <set>
#include <utility>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace {

// A component whose audio buses are given by channel counts per direction. countOverride makes
// countBuses answer something else; describeFails lists (direction, index) pairs whose
// description fails.
class MockComponent : public IComponent {
public:
    // The outer index is the direction, 0 or 1, and each vector element is one bus's channel
    // count. The range tests in countBuses and describeBus keep other directions away from these
    // arrays.
    std::vector<int32> channels[2];
    std::optional<int32> countOverride[2];
    std::set<std::pair<int32, int32>> describeFails;
    int describeCalls = 0;

    int32 countBuses(int32 mediaType, int32 direction) override {
        if (mediaType != mediaTypeAudio || direction < 0 || direction > 1) return 0;
        // Lets the count disagree with the channels vector. describeBus still goes by the vector,
        // so indices past its end are refused even when the count promises them.
        if (countOverride[direction]) return *countOverride[direction];
        return static_cast<int32>(channels[direction].size());
    }
    ResultCode describeBus(int32 mediaType, int32 direction, int32 index, BusRecord& bus) override {
        ++describeCalls;
        if (mediaType != mediaTypeAudio || direction < 0 || direction > 1) return resultInvalidArgument;
        // Each failure returns before bus is written, so a caller must not take a channel count
        // from the record unless the result is resultOk.
        if (describeFails.count({direction, index})) return resultFalse;
        if (index < 0 || index >= static_cast<int32>(channels[direction].size())) return resultInvalidArgument;
        bus.mediaType = mediaType;
        bus.direction = direction;
        bus.channelCount = channels[direction][static_cast<std::size_t>(index)];
        return resultOk;
    }

    ResultCode queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return resultNoInterface;
    }
    // Constant counts, because the component is a fixture member and no release may destroy it.
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    ResultCode startUp(FUnknown*) override { return resultOk; }
    ResultCode shutDown() override { return resultOk; }
    ResultCode controllerClassId(TUID) override { return resultNotImplemented; }
    ResultCode setIoMode(int32) override { return resultNotImplemented; }
    ResultCode routingInfo(RoutingRecord&, RoutingRecord&) override { return resultNotImplemented; }
    ResultCode setBusActive(int32, int32, int32, TBool) override { return resultOk; }
    ResultCode activate(TBool) override { return resultOk; }
    ResultCode loadState(IBStream*) override { return resultOk; }
    ResultCode saveState(IBStream*) override { return resultOk; }
};

struct ProcessDataTest : ::testing::Test {
    // Members are destroyed in reverse order, so data goes first, while the component it was
    // prepared from still exists.
    MockComponent component;
    HostProcessData data;
};

} // namespace

TEST_F(ProcessDataTest, StereoInAndOutWithoutSampleMemory) {
    component.channels[directionInput] = {2};
    component.channels[directionOutput] = {2};
    // Zero samples asks for the bus and pointer arrays alone. The channel pointers stay null until
    // the caller aims them at its own memory, and channelBufferOwner stays false.
    EXPECT_EQ(data.prepare(component, 0, sampleSize32), true);
    EXPECT_EQ(data.numInputs, 1);
    EXPECT_EQ(data.numOutputs, 1);
    EXPECT_EQ(data.channelBufferOwner, false);
    for (AudioBusBuffers* bus : {data.inputs, data.outputs}) {
        ASSERT_NE(bus, nullptr);
        EXPECT_EQ(bus->numChannels, 2);
        ASSERT_NE(bus->channelBuffers, nullptr);
        EXPECT_EQ(bus->channelBuffers[0], nullptr);
        EXPECT_EQ(bus->channelBuffers[1], nullptr);
    }

    // A second prepare with the same layout keeps the arrays and clears only the silence flags.
    AudioBusBuffers* const inputs = data.inputs;
    void** const channelArray = data.outputs->channelBuffers;
    // One bit per channel: 3 marks both stereo channels, 1 only the first. Non-zero values make
    // the clearing visible.
    data.inputs->silenceFlags = 3;
    data.outputs->silenceFlags = 1;
    EXPECT_EQ(data.checkIfReallocationNeeded(component, 0, sampleSize32), false);
    data.prepare(component, 0, sampleSize32);
    EXPECT_EQ(data.inputs, inputs);
    EXPECT_EQ(data.outputs->channelBuffers, channelArray);
    EXPECT_EQ(data.inputs->silenceFlags, 0u);
    EXPECT_EQ(data.outputs->silenceFlags, 0u);
}

TEST_F(ProcessDataTest, WhatMakesPrepareRebuild) {
    component.channels[directionInput] = {2};
    component.channels[directionOutput] = {2};
    data.prepare(component, 0, sampleSize32);

    struct Case {
        const char* what;
        std::vector<int32> inputs, outputs;
        int32 bufferSamples;
        int32 sampleSize;
        bool expected;
    };
    const Case cases[] = {
        {"nothing changed", {2}, {2}, 0, sampleSize32, false},
        {"output grows to 6 channels", {2}, {6}, 0, sampleSize32, true},
        {"input becomes mono", {1}, {2}, 0, sampleSize32, true},
        {"one more input bus", {2, 2}, {2}, 0, sampleSize32, true},
        {"no output bus", {2}, {}, 0, sampleSize32, true},
        {"sample memory wanted", {2}, {2}, 512, sampleSize32, true},
        {"64-bit samples", {2}, {2}, 0, sampleSize64, true},
    };
    // Each case is compared with the one prepare above. The loop calls only the check and sets
    // both directions every time, so no case builds on the one before.
    for (const Case& c : cases) {
        component.channels[directionInput] = c.inputs;
        component.channels[directionOutput] = c.outputs;
        EXPECT_EQ(data.checkIfReallocationNeeded(component, c.bufferSamples, c.sampleSize), c.expected) << c.what;
    }

    component.channels[directionOutput] = {6};
    component.channels[directionInput] = {2};
    // prepare has to act on what the check reports: the output bus goes from 2 to 6 channels.
    data.prepare(component, 0, sampleSize32);
    ASSERT_EQ(data.numOutputs, 1);
    EXPECT_EQ(data.outputs->numChannels, 6);
}

TEST_F(ProcessDataTest, OwnedSampleMemoryFollowsTheSampleSizeAndGoesWithUnprepare) {
    component.channels[directionInput] = {1};
    component.channels[directionOutput] = {2};
    data.prepare(component, 512, sampleSize64);
    EXPECT_EQ(data.channelBufferOwner, true);
    EXPECT_EQ(data.symbolicSampleSize, sampleSize64);
    ASSERT_EQ(data.numOutputs, 1);
    for (int c = 0; c < 2; ++c) {
        ASSERT_NE(data.outputs->channelBuffers64[c], nullptr);
        // Memory sized for floats would end at byte 2048 (512 * 4), while this write starts at
        // byte 4088 (511 * 8), so a mistaken sample size is caught by an address checker.
        data.outputs->channelBuffers64[c][511] = 1.0; // 512 doubles: the last one is in bounds
    }
    // A different positive block length alone keeps the memory.
    EXPECT_EQ(data.checkIfReallocationNeeded(component, 256, sampleSize64), false);

    // The counts must fall together with the arrays, or a loop over numInputs would follow a null
    // pointer. The fixture destroys data afterwards, so the destructor must also cope with a
    // layout already released.
    data.unprepare();
    EXPECT_EQ(data.numInputs, 0);
    EXPECT_EQ(data.numOutputs, 0);
    EXPECT_EQ(data.inputs, nullptr);
    EXPECT_EQ(data.outputs, nullptr);
    EXPECT_EQ(data.channelBufferOwner, false);
}

TEST_F(ProcessDataTest, AFailedDescriptionLeavesAnEmptyEntryThatStillCounts) {
    component.channels[directionOutput] = {2, 2};
    component.describeFails = {{directionOutput, 1}};
    data.prepare(component, 128, sampleSize32);
    // The count stays 2 so that bus indices keep matching the plug-in's own; bus 1 merely has no
    // channels.
    ASSERT_EQ(data.numOutputs, 2);
    EXPECT_EQ(data.outputs[0].numChannels, 2);
    EXPECT_EQ(data.outputs[1].numChannels, 0);
    EXPECT_EQ(data.outputs[1].channelBuffers, nullptr);
    // A bus whose description fails is not a reason to rebuild.
    EXPECT_EQ(data.checkIfReallocationNeeded(component, 128, sampleSize32), false);
}

// A misbehaving plug-in: counts that are negative or absurd must give a small, well-formed
// layout, and asking again must not rebuild every time.
TEST_F(ProcessDataTest, UnusableBusCountsGiveNoBuses) {
    for (int32 count : {-1, INT32_MIN, HostProcessData::maxBusCount + 1, 10000, INT32_MAX}) {
        // One good stereo bus is described throughout, so an empty result shows that the count was
        // rejected as a whole, not clamped to a usable number.
        component.channels[directionInput] = {2};
        component.countOverride[directionInput] = count;
        data.prepare(component, 64, sampleSize32);
        EXPECT_EQ(data.numInputs, 0) << count;
        EXPECT_EQ(data.inputs, nullptr) << count;
        // The check must read the bad count as no buses, just as prepare did. Comparing it raw,
        // say 10000 against a numInputs of 0, would ask for a rebuild every time.
        EXPECT_EQ(data.checkIfReallocationNeeded(component, 64, sampleSize32), false) << count;
        data.unprepare();
    }

    // The cap itself is still a layout.
    component.countOverride[directionInput].reset();
    component.channels[directionInput].assign(HostProcessData::maxBusCount, 1);
    data.prepare(component, 0, sampleSize32);
    EXPECT_EQ(data.numInputs, HostProcessData::maxBusCount);
}

TEST_F(ProcessDataTest, UnusableChannelCountsAreFailedDescriptions) {
    // The order matters to the checks below: five unusable counts at indices 0 to 4, then the
    // largest accepted count at 5 and a plain zero at 6.
    component.channels[directionOutput] = {-1, 10000, INT32_MAX, INT32_MIN, HostProcessData::maxChannelCount + 1,
                                           HostProcessData::maxChannelCount, 0};
    data.prepare(component, 512, sampleSize64);
    ASSERT_EQ(data.numOutputs, 7);
    for (int32 i = 0; i < 5; ++i) {
        EXPECT_EQ(data.outputs[i].numChannels, 0) << i;
        EXPECT_EQ(data.outputs[i].channelBuffers, nullptr) << i;
    }
    EXPECT_EQ(data.outputs[5].numChannels, HostProcessData::maxChannelCount);
    // Sample memory was asked for, so even the last channel at the limit must have its own
    // pointer.
    EXPECT_NE(data.outputs[5].channelBuffers[HostProcessData::maxChannelCount - 1], nullptr);
    EXPECT_EQ(data.outputs[6].numChannels, 0);
    EXPECT_EQ(data.outputs[6].channelBuffers, nullptr);
    // Here too the stored 0 must match an unusable count such as 10000, or the layout would never
    // settle.
    EXPECT_EQ(data.checkIfReallocationNeeded(component, 512, sampleSize64), false);
}

TEST_F(ProcessDataTest, StartsEmptyAndTheDestructorFreesEverything) {
    // On the heap so that delete runs the destructor at a chosen point, with no unprepare before
    // it.
    auto* fresh = new HostProcessData();
    EXPECT_EQ(fresh->numSamples, 0);
    EXPECT_EQ(fresh->inputs, nullptr);
    EXPECT_EQ(fresh->inputEvents, nullptr);
    EXPECT_EQ(fresh->processContext, nullptr);
    EXPECT_EQ(fresh->channelBufferOwner, false);
    component.channels[directionInput] = {2, 1};
    component.channels[directionOutput] = {8};
    // With samples requested for 2 + 1 + 8 = 11 channels, the destructor has sample memory to free
    // as well as the bus and pointer arrays.
    fresh->prepare(component, 1024, sampleSize32);
    delete fresh; // the leak checker of the asan build sees anything left behind
}
