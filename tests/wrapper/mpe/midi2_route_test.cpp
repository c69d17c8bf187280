// MIDI 2.0 channel-voice messages through both routes: values at full resolution, bank select
// with a program change, per-note values as note expression of the note they name, and the
// messages the plug-in cannot be given.
#include "bridge.h"

using namespace mpetest;
using testsupport::instrumentConfig;

namespace {

// The first word of a MIDI 2.0 channel-voice message (group 0 unless given).
constexpr uint32 word(uint32 status, uint32 channel, uint32 index, uint32 low = 0, uint32 group = 0) {
    return 0x40000000u | group << 24 | status << 20 | channel << 16 | index << 8 | low;
}
constexpr uint32 velocity(uint32 value16) { return value16 << 16; }

float velocity16(uint32 value16) { return static_cast<float>(value16 * (1.0 / 65535.0)); }
double value32(uint32 value) { return value * (1.0 / 4294967295.0); }

} // namespace

TEST(Midi2Route, NotesKeepTheir16BitVelocityAndShareIdentifiersOnThePlainRoute) {
    Bridge bridge;
    bridge.setMPE(false);
    bridge.send2(word(0x9, 0, 60), velocity(0xFFFF), 3);
    bridge.send2(word(0x9, 1, 60, 0, 5), velocity(0x8000), 4); // another channel (group 5: the same input)
    bridge.send2(word(0x9, 0, 60), velocity(0), 5);            // velocity 0 strikes the key again
    bridge.send2(word(0x8, 0, 60, 3), velocity(0x0001) | 0x1234, 6); // attribute type and data ignored
    bridge.send2(word(0xA, 1, 64), 0xFFFFFFFFu, 7);
    bridge.send({0x81, 60, 0}, 8); // a MIDI 1.0 note-off ends the MIDI 2.0 note

    const std::vector<Event> expected = {
        noteOn(0, 60, 1.0f, 1, 3),
        noteOn(1, 60, velocity16(0x8000), 2, 4),
        noteOff(0, 60, 0.0f, 1, 5),
        noteOn(0, 60, 0.0f, 3, 5),
        noteOff(0, 60, velocity16(1), 3, 6),
        polyPressure(1, 64, 1.0f, 7),
        noteOff(1, 60, 0.0f, 2, 8),
    };
    EXPECT_EQ(bridge.takeEvents(), expected);
}

TEST(Midi2Route, ControllersAreNormalisedFromTheirFullRangeThroughTheMidiMapping) {
    PluginConfig config = instrumentConfig(); // pitch bend -> 201, CC 1 -> 202 on every channel
    config.controller.midiAssignments.push_back({0, -1, controllerChannelPressure, 203});
    config.controller.midiAssignments.push_back({0, -1, 0, 210});  // bank select, coarse
    config.controller.midiAssignments.push_back({0, -1, 32, 211}); // and fine
    Controller plugin(config);
    ASSERT_NE(plugin.midiMapping.get(), nullptr);

    struct Case {
        const char* what;
        uint32 first;
        uint32 second;
        std::vector<Edit> edits;
    };
    const Case cases[] = {
        {"control change at the bottom", word(0xB, 2, 1), 0, {{202, 0.0}}},
        {"control change at the top", word(0xB, 2, 1), 0xFFFFFFFFu, {{202, 1.0}}},
        {"control change at its middle", word(0xB, 2, 1), 0x80000000u, {{202, value32(0x80000000u)}}},
        {"pitch bend centre is exactly 0.5", word(0xE, 3, 0), 0x80000000u, {{201, 0.5}}},
        {"pitch bend at the bottom", word(0xE, 3, 0), 0, {{201, 0.0}}},
        {"pitch bend at the top", word(0xE, 3, 0), 0xFFFFFFFFu, {{201, 1.0}}},
        {"pitch bend a quarter down", word(0xE, 3, 0), 0x40000000u, {{201, 0.25}}},
        {"channel pressure", word(0xD, 4, 0), 0x00010000u, {{203, value32(0x00010000u)}}},
        {"an unassigned controller", word(0xB, 0, 0x40), 0xFFFFFFFFu, {}},
        {"program change without bank", word(0xC, 0, 0), 0x02000000u, {{500, 1.0}}},
        {"program change, bank flagged valid", word(0xC, 0, 0, 0x01), 0x01007F05u,
         {{210, 1.0}, {211, 5 * (1.0 / 127.0)}, {500, 0.5}}},
        {"program change, bank given but not flagged", word(0xC, 0, 0, 0x00), 0x01007F05u, {{500, 0.5}}},
        {"registered controller", word(0x2, 0, 0, 1), 0xFFFFFFFFu, {}},
        {"assignable controller", word(0x3, 0, 0, 1), 0xFFFFFFFFu, {}},
        {"relative registered controller", word(0x4, 0, 0, 1), 0xFFFFFFFFu, {}},
        {"relative assignable controller", word(0x5, 0, 0, 1), 0xFFFFFFFFu, {}},
        {"per-note management", word(0xF, 0, 60, 3), 0, {}},
        {"a reserved status", word(0x7, 0, 60), 0xFFFFFFFFu, {}},
    };
    for (const Case& c : cases) {
        Bridge bridge;
        bridge.context.midiMapping = plugin.midiMapping.get();
        bridge.context.programChangeParameters[0] = 500;
        bridge.context.programChangeParameterStepCount[0] = 2;
        bridge.setMPE(false);
        bridge.send2(c.first, c.second, 12);
        EXPECT_EQ(bridge.edits.edits(), c.edits) << c.what;
        std::vector<Point> points;
        for (const Edit& edit : c.edits) points.push_back({edit.id, 12, edit.value});
        EXPECT_EQ(bridge.points(), points) << c.what;
        EXPECT_EQ(bridge.takeEvents(), std::vector<Event>{}) << c.what;
    }
}

TEST(Midi2Route, AllNotesOffEndsTheChannelsNotes) {
    Bridge bridge;
    bridge.setMPE(false);
    bridge.send2(word(0x9, 5, 60), velocity(0xFFFF));
    bridge.send2(word(0x9, 6, 61), velocity(0xFFFF));
    bridge.send2(word(0xB, 5, 123), 0);
    EXPECT_EQ(bridge.takeEvents(),
              (std::vector<Event>{noteOn(5, 60, 1.0f, 1), noteOn(6, 61, 1.0f, 2), noteOff(5, 60, 0.0f, 1)}));
}

TEST(Midi2Route, TheZonesNotesTakeTheMpeRouteAtFullResolution) {
    Bridge bridge;
    mapInstrument(bridge);
    bridge.send2(word(0x9, 0, 60), velocity(0x8000), 1); // the master channel: plain route
    bridge.send2(word(0x9, 2, 62), velocity(0xFFFF), 2); // a member channel
    bridge.send2(word(0xD, 2, 0), 0xFFFFFFFFu, 3);       // its pressure
    bridge.send2(word(0xE, 2, 0), 0xC0000000u, 4);       // its X, three quarters up
    bridge.send2(word(0xB, 2, 74), 0x80000000u, 5);      // its Y
    bridge.send2(word(0xA, 2, 62), 0, 6);                // polyphonic pressure: the pressure slot
    bridge.send2(word(0xC, 2, 0), 0x05000000u, 7);       // refused in the zone
    bridge.send2(word(0x8, 2, 62), velocity(0xFFFF), 8);
    bridge.send2(word(0x8, 0, 60), velocity(0), 9);

    const double threeQuarters = 0.5 + 0.5 * (0x40000000u * (1.0 / 2147483647.0));
    const std::vector<Event> expected = {
        noteOn(0, 60, velocity16(0x8000), 1, 1),
        noteOn(0, 62, 1.0f, 2, 2),
        expression(volume, 2, 0.0, 2),
        expression(tuning, 2, 0.0, 2),
        expression(brightness, 2, 0.0, 2),
        expression(volume, 2, 1.0, 3),
        expression(tuning, 2, -120.0 + 240.0 * threeQuarters, 4),
        expression(brightness, 2, value32(0x80000000u), 5),
        expression(volume, 2, 0.0, 6),
        noteOff(0, 62, 1.0f, 2, 8),
        noteOff(0, 60, 0.0f, 1, 9),
    };
    EXPECT_EQ(bridge.takeEvents(), expected);
}

TEST(Midi2Route, PerNoteValuesBecomeExpressionOfTheNoteTheyNameOnEitherRoute) {
    for (const bool mpe : {false, true}) {
        SCOPED_TRACE(mpe ? "MPE route" : "plain route");
        Bridge bridge;
        mapInstrument(bridge);
        bridge.setMPE(mpe);
        // Channel 3 is a member channel of the zone: on the MPE route the processor holds the note.
        bridge.send2(word(0x9, 3, 60), velocity(0xFFFF), 1);
        bridge.takeEvents();
        bridge.send2(word(0x6, 3, 60), 0xFFFFFFFFu, 2);        // per-note pitch bend: X
        bridge.send2(word(0x0, 3, 60, 74), 0x80000000u, 3);    // registered per-note controller 74: Y
        bridge.send2(word(0x1, 3, 60, 74), 0xFFFFFFFFu, 4);    // assignable per-note controller 74: Y
        bridge.send2(word(0x0, 3, 60, 7), 0xFFFFFFFFu, 5);     // no slot takes controller 7
        bridge.send2(word(0x6, 3, 61), 0xFFFFFFFFu, 6);        // no note on key 61
        bridge.send2(word(0x6, 4, 60), 0xFFFFFFFFu, 7);        // nor on channel 4
        bridge.send2(word(0x8, 3, 60), velocity(0), 8);

        const std::vector<Event> expected = {
            expression(tuning, 1, 120.0, 2),
            expression(brightness, 1, value32(0x80000000u), 3),
            expression(brightness, 1, 1.0, 4),
            noteOff(mpe ? 0 : 3, 60, 0.0f, 1, 8),
        };
        EXPECT_EQ(bridge.takeEvents(), expected);
    }

    // A plug-in without a note-expression mapping gets the note, not the values.
    Bridge bare;
    bare.setMPE(false);
    bare.send2(word(0x9, 0, 60), velocity(0xFFFF));
    bare.send2(word(0x6, 0, 60), 0xFFFFFFFFu);
    EXPECT_EQ(bare.takeEvents(), std::vector<Event>{noteOn(0, 60, 1.0f, 1)});
}
