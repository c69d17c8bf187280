// What a render call takes in and keeps: the host's parameter changes and the render events of a
// call that cannot finish, the order of a render event and a host change that race it, and MIDI
// records read only within their own storage.
#include "renderhost.h"
#include "wrapperfixture.h"

#include "testsupport/mockcomponent.h"
#include "testsupport/mockpresets.h"

#include <atomic>
#include <limits>
#include <thread>

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace wrappertest {
namespace {

using testsupport::ParameterPoint;

// The tests here share one pattern: a first plain render takes the default values out of the way
// where they would blur the result, then a call with events follows, and onTimer() is called by
// hand to pass render events on to the parameter tree.
class RenderChanges : public WrapperTest {
protected:
    testsupport::MockComponent& component() { return *plugin->component(); }
    // Goes through the parameter tree, the way a host changes a value, and not through render
    // events.
    static void hostSets(AUv3Wrapper& unit, platform::AUParameterAddress address, float value) {
        unit.parameterTree()->parameterWithAddress(address)->setValue(value);
    }
    // Looks the parameter up afresh on each call, so it also reads the right object after the tree
    // has been rebuilt.
    static float treeValue(AUv3Wrapper& unit, platform::AUParameterAddress address) {
        return unit.parameterTree()->parameterWithAddress(address)->value();
    }
};

TEST_F(RenderChanges, ARefusedCallKeepsWhatItTookForTheNextBlock) {
    auto unit = makeWrapper(testsupport::stereoEffectConfig());
    ASSERT_TRUE(unit->allocateRenderResourcesAndReturnError(nullptr));
    HostOutput output = HostOutput::ownBuffers(2);
    ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), RenderCall{}), platform::noErr); // the defaults

    // One change comes through the tree and one as a render event, because both kinds must outlive
    // a refused call.
    hostSets(*unit, 100, 0.25f);
    RenderEvents events;
    events.parameter(101, 0.5f);
    RenderCall refused;
    refused.events = events.head();
    platform::AudioBufferList* shortList = output.prepare(64);
    // Shortened after prepare(), just before the call. Four bytes hold a single 32-bit float
    // sample, while 64 frames need 256 bytes.
    shortList->buffer(1).mDataByteSize = 4; // too short for 64 frames
    ASSERT_EQ(renderThroughHost(*unit, shortList, refused), platform::kAudioUnitErr_InvalidParameter);

    // This call brings no events of its own, so both points in its record can only come from the
    // refused one.
    ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), RenderCall{}), platform::noErr);
    EXPECT_EQ(component().lastProcessRecord().parameterPoints(),
              (std::vector<ParameterPoint>{{100, 0, 0.25}, {101, 0, 0.5}}));
}

TEST_F(RenderChanges, AHostChangeThatArrivesDuringACallWinsOverTheCallsRenderEvent) {
    auto unit = makeWrapper(testsupport::stereoEffectConfig());
    // The host's change of parameter 100 arrives from another thread while the call runs, after
    // the call has read its render events (its musical context is asked after them).
    std::atomic<bool> injected{false};
    // A plain pointer, so the block that is set on the wrapper does not own the wrapper.
    AUv3Wrapper* raw = unit.get();
    unit->setMusicalContextBlock(platform::makeBlock<platform::AUHostMusicalContextBlock>(
        [&injected, raw](double*, double*, platform::NSInteger*, double*, platform::NSInteger*, double*) {
            // The exchange lets only the first request start the thread, however often the block
            // is asked. Joining at once means the host's change is complete before the render call
            // goes on, so the order is fixed and not left to timing.
            if (!injected.exchange(true)) std::thread([raw] { hostSets(*raw, 100, 0.25f); }).join();
            // The output pointers stay untouched, since only the moment of the call matters here.
            return true;
        }));
    ASSERT_TRUE(unit->allocateRenderResourcesAndReturnError(nullptr));
    HostOutput output = HostOutput::nullBuffers(2);
    RenderEvents events;
    events.parameter(100, 0.75f);
    RenderCall call;
    call.events = events.head();
    ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), call), platform::noErr);
    // If the block was never asked, no race took place and the checks below would say nothing.
    ASSERT_TRUE(injected.load());

    // This is where the older value could win by mistake: the event's 0.75 is passed on to the
    // tree after the host has already set 0.25 there.
    AUv3WrapperTestSeam::parameters(*unit).onTimer(); // the tree hears of the render event
    ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), RenderCall{}), platform::noErr);
    // The processor's last value is the host's, and so is the tree's.
    EXPECT_EQ(component().lastProcessRecord().parameterPoints(), (std::vector<ParameterPoint>{{100, 0, 0.25}}));
    EXPECT_EQ(treeValue(*unit, 100), 0.25f);
}

TEST_F(RenderChanges, ARenderEventReachesTheTreeAfterTheCallWithoutRunningItsObserversThere) {
    auto unit = makeWrapper(testsupport::stereoEffectConfig());
    ASSERT_TRUE(unit->allocateRenderResourcesAndReturnError(nullptr));
    std::atomic<int> observed{0};
    HostOutput output = HostOutput::nullBuffers(2);
    ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), RenderCall{}), platform::noErr); // the defaults
    // Added after the first render, so the count starts with the event under test.
    const auto token = unit->parameterTree()->tokenByAddingParameterObserver(
        [&observed](platform::AUParameterAddress, platform::AUValue) { ++observed; });
    RenderEvents events;
    events.parameter(100, 0.75f);
    RenderCall call;
    call.events = events.head();
    ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), call), platform::noErr);
    EXPECT_EQ(observed.load(), 0) << "no observer on the render thread";
    EXPECT_EQ(component().lastProcessRecord().parameterPoints(), (std::vector<ParameterPoint>{{100, 0, 0.75}}));

    // The observer runs inside this call, on the test's own thread, and exactly once for the one
    // event.
    AUv3WrapperTestSeam::parameters(*unit).onTimer();
    EXPECT_EQ(treeValue(*unit, 100), 0.75f);
    EXPECT_EQ(observed.load(), 1);
    // Telling the tree sends nothing to the processor again.
    ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), RenderCall{}), platform::noErr);
    // A tree update that counted as a host change would come back here as a second point for
    // parameter 100.
    EXPECT_EQ(component().lastProcessRecord().parameterPointCount, 0);
    // The observer refers to a local variable that is destroyed before the wrapper, so it must be
    // removed first.
    unit->parameterTree()->removeParameterObserver(token);
}

TEST_F(RenderChanges, ARenderEventsValueIsANumberWithinTheRangeForProcessorAndTree) {
    auto unit = makeWrapper(testsupport::stereoEffectConfig());
    ASSERT_TRUE(unit->allocateRenderResourcesAndReturnError(nullptr));
    HostOutput output = HostOutput::nullBuffers(2);
    ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), RenderCall{}), platform::noErr); // the defaults
    RenderEvents events;
    // Three kinds of bad value: the NaN is dropped, so parameter 100 has no point and the tree
    // keeps 0.5; 1.5 is limited to 1.0; negative infinity is limited to 0.0. Limiting alone would
    // not do for NaN, since every ordered comparison with it is false.
    events.parameter(100, std::numeric_limits<float>::quiet_NaN())
        .parameter(101, 1.5f)
        .parameter(102, -std::numeric_limits<float>::infinity(), 0, 16);
    RenderCall call;
    call.events = events.head();
    ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), call), platform::noErr);
    EXPECT_EQ(component().lastProcessRecord().parameterPoints(),
              (std::vector<ParameterPoint>{{101, 0, 1.0}, {102, 0, 0.0}}));

    AUv3WrapperTestSeam::parameters(*unit).onTimer();
    EXPECT_EQ(treeValue(*unit, 100), 0.5f);
    EXPECT_EQ(treeValue(*unit, 101), 1.0f);
    EXPECT_EQ(treeValue(*unit, 102), 0.0f);
}

TEST_F(RenderChanges, ARenderEventCannotWriteAReadOnlyParameterAndTheRuleFollowsARebuild) {
    constexpr ParameterId meter = 103;
    auto config = testsupport::stereoEffectConfig();
    // Added last, so that back() finds the meter again when its flags change below.
    config.controller.parameters.push_back(testsupport::makeParameter(meter, "Meter", rootUnitId, ParameterInfo::flagReadOnly, 0, 0.25));
    auto unit = makeWrapper(config);
    ASSERT_TRUE(unit->allocateRenderResourcesAndReturnError(nullptr));
    HostOutput output = HostOutput::nullBuffers(2);
    ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), RenderCall{}), platform::noErr); // the defaults
    // Parameter 100 travels in the same event list to show that refusing the meter does not stop
    // the events after it. The ASSERT inside leaves only this lambda, not the test.
    const auto renderBoth = [&] {
        RenderEvents events;
        events.parameter(meter, 0.75f).parameter(100, 0.5f, 0, 16);
        RenderCall call;
        call.events = events.head();
        ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), call), platform::noErr);
        AUv3WrapperTestSeam::parameters(*unit).onTimer();
    };

    renderBoth();
    EXPECT_EQ(component().lastProcessRecord().parameterPoints(), (std::vector<ParameterPoint>{{100, 0, 0.5}}));
    EXPECT_EQ(treeValue(*unit, meter), 0.25f);

    // The plug-in makes the meter writable while render resources stay allocated.
    plugin->config().controller.parameters.back().flags = ParameterInfo::flagAutomatable;
    // Makes the wrapper read the parameters again. Without it the render side would go on using
    // the rule from the time the wrapper was made, and the meter's 0.75 would still be dropped.
    AUv3WrapperTestSeam::parameters(*unit).onParamTitlesChanged();
    renderBoth();
    EXPECT_EQ(component().lastProcessRecord().parameterPoints(),
              (std::vector<ParameterPoint>{{meter, 0, 0.75}, {100, 0, 0.5}}));
    EXPECT_EQ(treeValue(*unit, meter), 0.75f);
}

TEST_F(RenderChanges, AShortMidiRecordIsReadOnlyWithinItsOwnThreeBytes) {
    // A type-8 record whose length says 512: its storage holds three message bytes and no more.
    auto unit = makeWrapper(testsupport::instrumentConfig(), "02");
    ASSERT_TRUE(unit->allocateRenderResourcesAndReturnError(nullptr));
    HostOutput output = HostOutput::nullBuffers(2);
    RenderEvents events;
    // The bytes are a note-on for the first channel with pitch 65 and velocity 127. The next
    // number is the length the record claims, the last one the bytes it really holds, so a reader
    // that trusted 512 would run past the storage.
    events.midiRecord(0, {0x90, 65, 127}, 512, 3);
    RenderCall call;
    call.events = events.head();
    ASSERT_EQ(renderThroughHost(*unit, output.prepare(64), call), platform::noErr);
    const auto seen = component().lastProcessRecord().inputEvents();
    // Exactly one event: the three real bytes still give their note, and nothing more is made from
    // the claimed length.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].noteOn.pitch, 65);
}

} // namespace
} // namespace wrappertest
