// MIDI through the render block, end to end: each render event reaches the MPE bridging with its
// sample offset, and the plug-in gets what it made in the same processBlock.
#include "mpe/bridge.h"
#include "renderhost.h"
#include "wrapperfixture.h"

#include "orvanne/mox/wrappersupport.h"
#include "testsupport/mockcomponent.h"

#include <atomic>
#include <thread>

using namespace mpetest;

namespace wrappertest {
namespace {

class MPEThroughRender : public WrapperTest {
protected:
    void SetUp() override {
        unit = makeWrapper(testsupport::instrumentConfig(), "02");
        ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
    }

    // One render call at sample time 1000 with these events; the events the plug-in got.
    std::vector<Event> render(const RenderEvents& events) {
        RenderCall call;
        call.sampleTime = 1000;
        call.events = events.head();
        EXPECT_EQ(renderThroughHost(*unit, output.prepare(64), call), platform::noErr);
        return plugin->component()->lastProcessRecord().inputEvents();
    }

    // The face through which the plug-in switches MPE processing and sets the zone.
    IMox3WrapperMPESupport& mpeSupport() {
        support = FUnknownPtr<IMox3WrapperMPESupport>(plugin->component()->hostContext());
        EXPECT_TRUE(support);
        return *support;
    }

    std::shared_ptr<AUv3Wrapper> unit;
    FUnknownPtr<IMox3WrapperMPESupport> support;
    HostOutput output = HostOutput::nullBuffers(2);
};

TEST_F(MPEThroughRender, TheMasterChannelIsPlainAndAMemberChannelCarriesExpression) {
    RenderEvents events;
    events.midi(1001, {0x90, 60, 100}).midi(1002, {0x92, 62, 100});
    EXPECT_EQ(render(events), (std::vector<Event>{
                                  noteOn(0, 60, plain7(100), 1, 1),
                                  noteOn(0, 62, mpeVelocity(100), 2, 2),
                                  expression(noteExpressionVolume, 2, 0.0, 2),
                                  expression(noteExpressionTuning, 2, 0.0, 2),
                                  expression(noteExpressionBrightness, 2, 0.0, 2),
                              }));
}

TEST_F(MPEThroughRender, APlainKeyStruckAgainEndsItsNoteFirst) {
    RenderEvents first;
    first.midi(1000, {0x90, 60, 100});
    render(first);
    RenderEvents again;
    again.midi(1004, {0x90, 60, 90});
    EXPECT_EQ(render(again), (std::vector<Event>{noteOff(0, 60, plain7(90), 1, 4), noteOn(0, 60, plain7(90), 2, 4)}));
}

TEST_F(MPEThroughRender, SwitchingMPEOffEndsTheHeldNotesAtTheNextMidiEvent) {
    RenderEvents held;
    held.midi(1000, {0x92, 60, 100}).midi(1000, {0x95, 67, 100});
    render(held);
    EXPECT_EQ(mpeSupport().enableMPEInputProcessing(false), resultOk);
    EXPECT_EQ(render(RenderEvents{}), std::vector<Event>{});
    RenderEvents next;
    next.midi(1007, {0x93, 72, 127});
    EXPECT_EQ(render(next), (std::vector<Event>{noteOff(0, 60, 0.0f, 1, 7), noteOff(0, 67, 0.0f, 2, 7),
                                                noteOn(3, 72, 1.0f, 3, 7)}));
}

TEST_F(MPEThroughRender, PlainRouteExamples) {
    ASSERT_EQ(mpeSupport().enableMPEInputProcessing(false), resultOk);
    RenderEvents events;
    events.midi(1000, {0x91, 64, 100})
        .midi(1001, {0xA1, 0x40, 0x7F})
        .midi(1002, {0xF8})
        .midi(1003, {0xC1, 5})
        .midi(1005, {0xE0, 0x7F, 0x7F}); // pitch bend, mapped to parameter 201
    EXPECT_EQ(render(events), (std::vector<Event>{noteOn(1, 64, 0.78740156f, 1, 0), polyPressure(1, 64, 1.0f, 1)}));
    // The mapped controller's point goes on to the main thread with the block's offset.
    ParameterId id = 0;
    ParamValue value = 0;
    int32 offset = -1;
    ASSERT_EQ(Orvanne::Mox::AUv3WrapperTestSeam::engine(*unit).processorToHost.getNextChange(id, value, offset), true);
    EXPECT_EQ(id, 201u);
    EXPECT_EQ(value, 1.0);
    EXPECT_EQ(offset, 5);
    EXPECT_EQ(Orvanne::Mox::AUv3WrapperTestSeam::engine(*unit).processorToHost.getNextChange(id, value, offset), false);
}

TEST_F(MPEThroughRender, AZoneSetByThePluginDecidesTheRoute) {
    EXPECT_EQ(mpeSupport().setMPEInputDeviceSettings(0, 1, 7), resultOk);
    RenderEvents events;
    events.midi(1000, {0x98, 60, 127}).midi(1000, {0x97, 61, 127});
    const std::vector<Event> seen = render(events);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0], noteOn(8, 60, 1.0f, 1)) << "channel 8 is outside the zone";
    EXPECT_EQ(seen[1], noteOn(0, 61, 1.0f, 2)) << "channel 7 is a member channel";
    EXPECT_EQ(seen[2].type, Event::noteExpressionValueEvent);
}

// A plug-in may set its zone from its own thread while the host renders MIDI: the render thread
// takes the newest zone before its next message, and the last one set is the one that holds.
TEST_F(MPEThroughRender, AZoneSetWhileRenderingReachesTheRenderThreadWithoutARace) {
    IMox3WrapperMPESupport& mpe = mpeSupport();
    std::atomic<bool> stop{false};
    std::thread plugin([&] {
        for (int k = 0; !stop.load(); ++k) mpe.setMPEInputDeviceSettings(0, 1, k % 2 ? 7 : 14);
        mpe.setMPEInputDeviceSettings(0, 1, 7);
    });
    // Channel 15 lies outside both zones, so each note's start and end take the same route
    // whichever zone holds; every message still makes the render thread take the newest zone.
    RenderEvents notes;
    notes.midi(1000, {0x9F, 60, 127}).midi(1001, {0x8F, 60, 0});
    for (int block = 0; block < 200; ++block) render(notes);
    stop = true;
    plugin.join();

    RenderEvents events;
    events.midi(1000, {0x98, 60, 127}).midi(1000, {0x97, 61, 127});
    const std::vector<Event> seen = render(events);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].type, Event::noteOnEvent);
    EXPECT_EQ(seen[0].noteOn.channel, 8) << "channel 8 is outside the last zone";
    EXPECT_EQ(seen[1].noteOn.channel, 0) << "channel 7 is a member channel";
}

TEST_F(MPEThroughRender, ScheduledMidiArrivesWithItsFrameOffset) {
    const platform::AUScheduleMIDIEventBlock schedule = unit->scheduleMIDIEventBlock();
    const std::uint8_t noteOnBytes[] = {0x90, 70, 127};
    (*schedule)(platform::AUEventSampleTimeImmediate + 3, 0, 3, noteOnBytes);
    RenderEvents host;
    host.midi(1001, {0x90, 69, 127});
    EXPECT_EQ(render(host), (std::vector<Event>{noteOn(0, 70, 1.0f, 1, 3), noteOn(0, 69, 1.0f, 2, 1)}))
        << "in front of the host's own events";
}

} // namespace
} // namespace wrappertest
