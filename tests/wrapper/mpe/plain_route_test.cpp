// The plain route: notes through the 16 x 128 table, polyphonic pressure, controllers through the
// plug-in's MIDI mapping, All Notes Off, and program changes through the channel's program-change
// parameter.
#include "bridge.h"

#include <climits>

using namespace mpetest;
using testsupport::instrumentConfig;

// Every note-on takes the next identifier from one counter shared by all channels, and a note-off
// must find the note sounding on its own channel and key to give an event. Traced: channel 0 key
// 60 gets 1, channel 1 key 60 gets 2, the restrike ends 1 and starts 3, both at offset 5, and the
// first note-off ends 3.
TEST(PlainRoute, NotesGetSharedIdentifiersAndARestruckKeyEndsItsOldNote) {
    Bridge bridge;
    bridge.setMPE(false);
    bridge.send({0x90, 60, 100}, 3);
    bridge.send({0x91, 60, 64}, 4); // the same key on another channel is another note
    bridge.send({0x90, 60, 32}, 5); // struck again while sounding
    bridge.send({0x80, 60, 16}, 6);
    bridge.send({0x80, 60, 16}, 7); // nothing sounds there any more
    bridge.send({0x91, 60, 0}, 8);  // velocity 0 ends the note with velocity 0
    // Polyphonic pressure does not need a sounding note: key 64 was never struck on channel 1, yet
    // the event comes out, carrying channel and key.
    bridge.send({0xA1, 0x40, 0x7F}, 9);

    // The first velocity is 100 / 127 written out as a number, so one expected value does not rest
    // on the plain7 helper.
    const std::vector<Event> expected = {
        noteOn(0, 60, 0.78740156f, 1, 3),
        noteOn(1, 60, plain7(64), 2, 4),
        noteOff(0, 60, plain7(32), 1, 5),
        noteOn(0, 60, plain7(32), 3, 5),
        noteOff(0, 60, plain7(16), 3, 6),
        noteOff(1, 60, 0.0f, 2, 8),
        polyPressure(1, 64, 1.0f, 9),
    };
    EXPECT_EQ(bridge.takeEvents(), expected);
    // The counter holds the last identifier given. Three notes were started, so it reads 3;
    // note-offs and pressure take none.
    EXPECT_EQ(bridge.handler.noteIDCounter, 3);
    EXPECT_EQ(bridge.handler.context, nullptr) << "the context is set only during a hand-off";
}

// The channel in the events tells the routes apart: a zone note is reported on channel 0, while
// the note from channel 15 keeps its 15.
TEST(PlainRoute, ChannelsOutsideTheZoneTakeThePlainRouteWhileMPEIsOn) {
    Bridge bridge; // zone 1..14: channels 0 and 15 are outside it
    bridge.send({0x90, 60, 100});
    bridge.send({0x9F, 61, 100});
    bridge.send({0x8F, 61, 0});
    EXPECT_EQ(bridge.takeEvents(), (std::vector<Event>{noteOn(0, 60, plain7(100), 1), noteOn(15, 61, plain7(100), 2),
                                                       noteOff(15, 61, 0.0f, 2)}));
}

TEST(PlainRoute, ControllersBecomeEditsAndPointsThroughTheMidiMapping) {
    PluginConfig config = instrumentConfig(); // pitch bend -> 201, CC 1 -> 202 on every channel
    // A channel of -1 matches every channel, so the pressure message on channel 1 below reaches
    // parameter 203.
    config.controller.midiAssignments.push_back({0, -1, controllerChannelPressure, 203});
    config.controller.midiAssignments.push_back({0, 5, 7, 300}); // CC 7 on channel 5 only
    Controller plugin(config);
    // Without a mapping controllers give nothing, so a null here would fail the cases below for
    // the wrong reason.
    ASSERT_NE(plugin.midiMapping.get(), nullptr);

    struct Case {
        const char* what;
        std::vector<uint8> bytes;
        std::vector<Edit> edits;
    };
    // Pitch bend arrives as two 7-bit halves, low half first: 0x00, 0x40 is 0x40 * 128 = 8192 of
    // 16383, slightly above one half. The other controllers have one 7-bit value, divided by 127.
    const Case cases[] = {
        {"pitch bend at the top", {0xE3, 0x7F, 0x7F}, {{201, 1.0}}},
        {"pitch bend centre", {0xE3, 0x00, 0x40}, {{201, 8192 * (1.0 / 16383.0)}}},
        {"pitch bend at the bottom", {0xE0, 0x00, 0x00}, {{201, 0.0}}},
        {"control change 1", {0xB2, 0x01, 0x40}, {{202, 64 * (1.0 / 127.0)}}},
        {"channel pressure is controller 128", {0xD1, 0x7F}, {{203, 1.0}}},
        {"control change 7 on channel 5", {0xB5, 0x07, 0x7F}, {{300, 1.0}}},
        {"control change 7 on channel 4 is not assigned", {0xB4, 0x07, 0x7F}, {}},
        {"an unassigned controller", {0xB0, 0x40, 0x7F}, {}},
    };
    for (const Case& c : cases) {
        // A fresh bridge for each case keeps edits and points of one message out of the next
        // comparison.
        Bridge bridge;
        bridge.context.midiMapping = plugin.midiMapping.get();
        bridge.setMPE(false);
        bridge.sendBytes(c.bytes, 12);
        EXPECT_EQ(bridge.edits.edits(), c.edits) << c.what;
        std::vector<Point> points;
        // Each edit must have a matching point with the same parameter and value; only the point
        // carries the sample offset, here 12.
        for (const Edit& edit : c.edits) points.push_back({edit.id, 12, edit.value});
        EXPECT_EQ(bridge.points(), points) << c.what;
        EXPECT_EQ(bridge.takeEvents(), std::vector<Event>{}) << c.what;
        EXPECT_EQ(bridge.edits.gestures, 0) << c.what << ": no begin or end of edit";
    }

    // The same messages with the MPE route on, on the master channel (outside the zone).
    Bridge bridge;
    bridge.context.midiMapping = plugin.midiMapping.get();
    // A negative offset reaches the point unchanged; it is not raised to 0.
    bridge.send({0xE0, 0x7F, 0x7F}, -4);
    bridge.send({0xB0, 0x01, 0x00}, 9);
    EXPECT_EQ(bridge.edits.edits(), (std::vector<Edit>{{201, 1.0}, {202, 0.0}}));
    EXPECT_EQ(bridge.points(), (std::vector<Point>{{201, -4, 1.0}, {202, 9, 0.0}}));
}

TEST(PlainRoute, ControllersWithoutAMidiMappingGiveNothing) {
    Bridge bridge;
    bridge.setMPE(false);
    bridge.send({0xE0, 0x7F, 0x7F});
    bridge.send({0xD0, 0x7F});
    bridge.send({0xB0, 0x01, 0x7F});
    EXPECT_EQ(bridge.edits.edits(), std::vector<Edit>{});
    EXPECT_EQ(bridge.points(), std::vector<Point>{});
}

// Identifiers run across both routes: the plain notes get 1, 2 and 3 and the zone note 4. The
// message on channel 0 therefore ends 1, 2 and 4 at its own offset with velocity 0, and leaves 3
// on channel 15 sounding.
TEST(PlainRoute, AllNotesOffEndsTheChannelsNotesAndThoseTheMPERouteHolds) {
    Bridge bridge; // MPE on, zone 1..14: channels 0 and 15 take the plain route
    bridge.send({0x90, 60, 100});
    bridge.send({0x90, 64, 100});
    bridge.send({0x9F, 67, 100});
    bridge.send({0x92, 72, 100}); // held by the MPE processor
    bridge.takeEvents();

    bridge.send({0xB0, 123, 0}, 5);
    EXPECT_EQ(bridge.takeEvents(), (std::vector<Event>{noteOff(0, 60, 0.0f, 1, 5), noteOff(0, 64, 0.0f, 2, 5),
                                                       noteOff(0, 72, 0.0f, 4, 5)}));
    // This key was already ended by the controller, so its late note-off must give no second
    // event.
    bridge.send({0x80, 60, 0});
    bridge.send({0x8F, 67, 0}, 6); // another channel's note was not ended
    EXPECT_EQ(bridge.takeEvents(), std::vector<Event>{noteOff(15, 67, 0.0f, 3, 6)});
}

// Only 120 and 123 to 127 end notes. The values 119, 121 and 122 check the edges of that set.
TEST(PlainRoute, AllSoundOffAndTheModeChangesEndNotesTooOtherControllersDoNot) {
    struct Case {
        uint8 controller;
        bool ends;
    };
    const Case cases[] = {{119, false}, {120, true}, {121, false}, {122, false}, {123, true},
                          {124, true},  {125, true}, {126, true},  {127, true}};
    for (const Case& c : cases) {
        // The cast makes the trace print a number; a uint8 would be printed as a character.
        SCOPED_TRACE(static_cast<int>(c.controller));
        Bridge bridge;
        bridge.setMPE(false);
        bridge.send({0x93, 60, 100});
        bridge.takeEvents();
        bridge.send({0xB3, c.controller, 0});
        EXPECT_EQ(bridge.takeEvents(), c.ends ? std::vector<Event>{noteOff(3, 60, 0.0f, 1)} : std::vector<Event>{});
    }
}

// The value is program / stepCount, capped at 1: program 2 with 3 steps gives 2/3, and program 9
// gives 3, capped to 1. A step count of 0 means a continuous parameter and divides by 127 instead,
// which also avoids a division by zero.
TEST(PlainRoute, ProgramChangeSelectsAProgramThroughTheChannelsParameter) {
    struct Case {
        const char* what;
        uint32 stepCount;
        uint8 program;
        std::vector<Edit> edits;
    };
    const Case cases[] = {
        {"program 2 of 4 (3 steps)", 3, 2, {{500, 2.0 / 3.0}}},
        {"program 0", 3, 0, {{500, 0.0}}},
        {"beyond the last program: capped", 3, 9, {{500, 1.0}}},
        {"continuous parameter: program / 127", 0, 64, {{500, 64.0 / 127.0}}},
        {"continuous parameter, last program", 0, 127, {{500, 1.0}}},
        {"a negative step count describes no programs", static_cast<uint32>(-1), 1, {}},
    };
    for (const Case& c : cases) {
        Bridge bridge;
        bridge.setMPE(false);
        // Both arrays are indexed by MIDI channel; entry 3 serves the 0xC3 message below.
        bridge.context.programChangeParameters[3] = 500;
        bridge.context.programChangeParameterStepCount[3] = c.stepCount;
        bridge.send({static_cast<uint8>(0xC3), c.program}, 20);
        EXPECT_EQ(bridge.edits.edits(), c.edits) << c.what;
        std::vector<Point> points;
        for (const Edit& edit : c.edits) points.push_back({edit.id, 20, edit.value});
        EXPECT_EQ(bridge.points(), points) << c.what;
    }

    Bridge bridge;
    bridge.context.programChangeParameters[0] = 500;
    bridge.context.programChangeParameterStepCount[0] = 2;
    // Channel 2 gets a parameter too, so the missing edit of 501 shows that the route stopped the
    // message, not an empty entry.
    bridge.context.programChangeParameters[2] = 501;
    bridge.context.programChangeParameterStepCount[2] = 2;
    bridge.send({0xC1, 1}); // a channel without a program-change parameter
    bridge.send({0xC2, 1}); // a channel of the MPE zone: the processor drops it
    bridge.send({0xC0, 1}); // the master channel, outside the zone
    // Only channel 0 gets through: program 1 of 2 steps is 0.5.
    EXPECT_EQ(bridge.edits.edits(), (std::vector<Edit>{{500, 0.5}}));
    EXPECT_EQ(bridge.takeEvents(), std::vector<Event>{});
}

// With no context set, generateNewNoteID returns false and changes neither its argument nor the
// counter.
TEST(PlainRoute, NoteIdentifiersNeedAContextAndStartAgainAfterTheLargest) {
    MPEHandler handler;
    // An arbitrary start value, so that a write to the argument would show.
    int32 id = 77;
    EXPECT_EQ(handler.generateNewNoteID(id), false);
    EXPECT_EQ(id, 77);
    EXPECT_EQ(handler.noteIDCounter, 0);

    Bridge bridge;
    bridge.setMPE(false);
    // The next note gets INT_MAX itself. The one after starts again at 1, so the counter neither
    // overflows nor gives out 0 or a negative identifier.
    bridge.handler.noteIDCounter = INT_MAX - 1;
    bridge.send({0x90, 60, 127});
    bridge.send({0x90, 61, 127});
    bridge.send({0x90, 62, 127});
    EXPECT_EQ(bridge.takeEvents(), (std::vector<Event>{noteOn(0, 60, 1.0f, INT_MAX), noteOn(0, 61, 1.0f, 1),
                                                       noteOn(0, 62, 1.0f, 2)}));
}
