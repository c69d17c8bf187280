// The MPE route: zone notes with per-note expression, the switch to the plain route, zone changes
// through the processor's setup, and the hand-off of host render events.
#include "bridge.h"

#include <cmath>
#include <limits>

using namespace mpetest;
using testsupport::instrumentConfig;

TEST(MPERoute, ZoneNotesCarryExpressionOfEveryMappedSlot) {
    Bridge bridge;
    mapInstrument(bridge);
    bridge.send({0x90, 60, 100}, 1); // channel 0: the master channel, plain route
    bridge.send({0x92, 62, 100}, 2); // channel 2: a member channel
    bridge.send({0xD2, 0x40}, 3);    // its pressure
    bridge.send({0xE2, 0x7F, 0x7F}, 4); // its X
    bridge.send({0xB2, 74, 0x7F}, 5);   // its Y
    bridge.send({0x82, 62, 0x7F}, 6);

    const std::vector<Event> expected = {
        noteOn(0, 60, plain7(100), 1, 1),
        noteOn(0, 62, mpeVelocity(100), 2, 2),
        expression(volume, 2, 0.0, 2),
        expression(tuning, 2, -120.0 + 240.0 * 0.5, 2),
        expression(brightness, 2, 0.0, 2),
        expression(volume, 2, 64 * (1.0 / 127.0), 3),
        expression(tuning, 2, 120.0, 4),
        expression(brightness, 2, 1.0, 5),
        noteOff(0, 62, 1.0f, 2, 6),
    };
    EXPECT_EQ(bridge.takeEvents(), expected);
}

TEST(MPERoute, UnmappedSlotsGiveNoEvents) {
    // Before the plug-in has described its mapping nothing is mapped: an MPE note is a bare note.
    Bridge bridge;
    EXPECT_EQ(bridge.context.mpeMap, (std::array<uint32, 3>{noteExpressionInvalid, noteExpressionInvalid,
                                                             noteExpressionInvalid}));
    bridge.send({0x93, 64, 127});
    bridge.send({0xE3, 0x7F, 0x7F});
    EXPECT_EQ(bridge.takeEvents(), std::vector<Event>{noteOn(0, 64, 1.0f, 1)});

    // Only X mapped.
    NoteExpressionValueDescription tuningRange{0.0, -2.0, 2.0, 0};
    bridge.context.setMPEMapping({noteExpressionInvalid, tuning, noteExpressionInvalid}, {{{}, tuningRange, {}}});
    bridge.send({0xD3, 0x7F});
    bridge.send({0xE3, 0x00, 0x00});
    EXPECT_EQ(bridge.takeEvents(), std::vector<Event>{expression(tuning, 1, -2.0)});
}

TEST(MPERoute, SwitchingToThePlainRouteEndsTheHeldNotesFirst) {
    Bridge bridge;
    bridge.send({0x92, 60, 100});
    bridge.send({0x95, 67, 100});
    bridge.send({0x90, 48, 100}); // a plain note, not held by the processor
    bridge.takeEvents();

    bridge.setMPE(false); // enableMPEInputProcessing(false)
    EXPECT_EQ(bridge.takeEvents(), std::vector<Event>{}) << "takes effect at the next MIDI event";
    bridge.send({0x93, 72, 127}, 7);
    EXPECT_EQ(bridge.takeEvents(), (std::vector<Event>{noteOff(0, 60, 0.0f, 1, 7), noteOff(0, 67, 0.0f, 2, 7),
                                                       noteOn(3, 72, 1.0f, 4, 7)}));
    bridge.send({0x93, 72, 0}, 8);
    EXPECT_EQ(bridge.takeEvents(), std::vector<Event>{noteOff(3, 72, 0.0f, 4, 8)}) << "the reset happens once";

    // Back on: identifiers go on from the shared counter; the plain note on channel 0 still sounds.
    bridge.setMPE(true);
    bridge.send({0x92, 60, 127}, 9);
    bridge.send({0x80, 48, 0}, 10);
    EXPECT_EQ(bridge.takeEvents(), (std::vector<Event>{noteOn(0, 60, 1.0f, 5, 9), noteOff(0, 48, 0.0f, 3, 10)}));
}

TEST(MPERoute, AZonePostedForTheRenderThreadTakesEffectAtTheNextMessageAndKeepsTheSources) {
    Bridge bridge;
    mapInstrument(bridge);
    // What the wrapper does for setMPEInputDeviceSettings(0, 1, 7).
    bridge.context.zoneMailbox.reset(bridge.processor.getSetup());
    bridge.context.zoneMailbox.post(0, 1, 7);
    EXPECT_EQ(14u, bridge.processor.getSetup().memberEndChannel) << "not before a MIDI message";

    bridge.send({0x97, 60, 127}); // last member channel
    const MPE::Setup& now = bridge.processor.getSetup();
    EXPECT_EQ((std::array<uint32, 3>{now.memberBeginChannel, now.memberEndChannel, now.masterChannel}),
              (std::array<uint32, 3>{1, 7, 0}));
    EXPECT_EQ((std::array<uint32, 3>{now.pressureSource, now.xSource, now.ySource}),
              (std::array<uint32, 3>{MPE::sourceChannelPressure, MPE::sourcePitchBend, 74}));
    bridge.send({0x98, 61, 127}); // now outside the zone
    bridge.send({0xB7, 74, 0x7F}); // Y of the zone note
    bridge.send({0xB8, 74, 0x7F}); // outside the zone: a plain controller, and no MIDI mapping is given
    EXPECT_EQ(bridge.takeEvents(),
              (std::vector<Event>{noteOn(0, 60, 1.0f, 1), expression(volume, 1, 0.0), expression(tuning, 1, 0.0),
                                  expression(brightness, 1, 0.0), noteOn(8, 61, 1.0f, 2),
                                  expression(brightness, 1, 1.0)}));
}

TEST(MPERoute, RenderEventsGiveTheirOffsetWithinTheCycle) {
    struct Case {
        const char* what;
        int64 eventTime;
        double timestampTime;
        int32 offset;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"10 samples after the block's start", 1010, 1000.0, 10},
        {"10 samples before it", 990, 1000.0, -10},
        {"fractional time stamp: truncated toward zero", 1000, 990.75, 9},
        {"fractional, negative: truncated toward zero", 1000, 1009.75, -9},
        {"beyond the 32-bit range: clamped", 1LL << 40, 0.0, std::numeric_limits<int32>::max()},
        {"below it: clamped", -(1LL << 40), 0.0, std::numeric_limits<int32>::min()},
        {"time stamp not a number", 5, nan, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(MPEHandler::sampleOffsetOf(c.eventTime, c.timestampTime), c.offset) << c.what;

    // A MIDI record and a system-exclusive record whose bytes run past data[3] into its storage.
    Bridge bridge;
    alignas(8) uint8 midi[platform::AUMIDIEventRecordSize(3)] = {};
    auto* note = reinterpret_cast<platform::AUMIDIEvent*>(midi);
    note->eventSampleTime = 1010;
    note->eventType = platform::AURenderEventMIDI;
    note->length = 3;
    note->data[0] = 0x92;
    note->data[1] = 60;
    note->data[2] = 127;
    bridge.handler.handleMIDIEvent(bridge.context, *note, 1000.0);

    const uint8 sysexBytes[] = {0xF0, 0x7E, 0x01, 0x02, 0x03, 0xF7};
    alignas(8) uint8 sysex[platform::AUMIDIEventRecordSize(sizeof sysexBytes)] = {};
    auto* record = reinterpret_cast<platform::AUMIDIEvent*>(sysex);
    record->eventSampleTime = 1002;
    record->eventType = platform::AURenderEventMIDISysEx;
    record->length = sizeof sysexBytes;
    std::memcpy(sysex + platform::AUMIDIEventBytesOffset, sysexBytes, sizeof sysexBytes);
    bridge.handler.handleMIDIEvent(bridge.context, *record, 1000.0);
    EXPECT_EQ(bridge.handler.sysexInProgress, false);

    note->eventSampleTime = 995;
    note->data[0] = 0x82;
    bridge.handler.handleMIDIEvent(bridge.context, *note, 1000.0);
    EXPECT_EQ(bridge.takeEvents(), (std::vector<Event>{noteOn(0, 60, 1.0f, 1, 10), noteOff(0, 60, 1.0f, 1, -5)}));
}

TEST(MPERoute, WithoutAProcessorEventsTakeThePlainRoute) {
    Bridge bridge;
    bridge.context.mpeProcessor = nullptr; // before the wrapper made its processor
    bridge.send({0x92, 60, 127});
    EXPECT_EQ(bridge.takeEvents(), std::vector<Event>{noteOn(2, 60, 1.0f, 1)});
}
