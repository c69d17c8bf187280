// Host bytes are not trusted: messages cut short, data bytes at or above 0x80, and keys and
// channels used as table indices never reach beyond the bytes given or the handler's tables.
// Every event is handed over in an exactly sized heap copy, so a read past it fails under the
// address sanitizer.
#include "bridge.h"

using namespace mpetest;
using testsupport::instrumentConfig;

namespace {

// Pressure mapped to type 0 over 0..1, so that a zone note shows its pressure.
void mapPressure(MPEHandler::Context& context) {
    context.setMPEMapping({0, noteExpressionInvalid, noteExpressionInvalid}, {{{0, 0, 1, 0}, {}, {}}});
}

bool tableIsEmpty(const MPEHandler& handler) {
    for (const auto& channel : handler.pitchToParamIDMap)
        for (uint32 id : channel)
            if (id != 0) return false;
    return true;
}

} // namespace

TEST(MalformedInput, IsIgnoredOnBothRoutes) {
    PluginConfig config = instrumentConfig(); // CC 1 -> 202, pitch bend -> 201
    config.controller.midiAssignments.push_back({0, -1, controllerChannelPressure, 203});
    Controller plugin(config);

    struct Case {
        const char* what;
        bool mpe;
        std::vector<Bytes> events;
        std::vector<Event> expected;
        std::vector<Edit> edits;
    };
    const Event zoneNote = noteOn(0, 60, mpeVelocity(64), 1);
    const Event zonePressure = expression(0, 1, 0.0);
    const Case cases[] = {
        {"note-on of 2 bytes", false, {{0x90, 60}}, {}, {}},
        {"note-off of 2 bytes leaves the note sounding", false, {{0x90, 60, 64}, {0x80, 60}, {0x80, 60, 0}},
         {noteOn(0, 60, plain7(64), 1), noteOff(0, 60, 0.0f, 1)}, {}},
        {"key 0xFF on channel 15", false, {{0x9F, 0xFF, 64}, {0x8F, 0xFF, 64}}, {}, {}},
        {"velocity 0xFF", false, {{0x90, 60, 0xFF}}, {}, {}},
        {"poly pressure 0x80", false, {{0xA0, 60, 0x80}}, {}, {}},
        {"control change value 0x80", false, {{0xB0, 0x01, 0x80}}, {}, {}},
        {"control change number 0x81", false, {{0xB0, 0x81, 0x10}}, {}, {}},
        {"pitch bend with a high byte", false, {{0xE0, 0x7F, 0x80}}, {}, {}},
        {"channel pressure 0x90", false, {{0xD0, 0x90}}, {}, {}},
        {"program change 0x80", false, {{0xC0, 0x80}}, {}, {}},
        {"one byte: timing clock, a status without data", false, {{0xF8}, {0x90}, {0xB0}}, {}, {}},
        {"a data byte first", false, {{0x3C, 0x40, 0x40}}, {}, {}},
        {"an empty event", false, {{}}, {}, {}},
        {"zone note-on of 2 bytes", true, {{0x92, 60}}, {}, {}},
        {"zone note-on with key 0xBC", true, {{0x92, 0xBC, 64}, {0x82, 0x3C, 0}}, {}, {}},
        {"zone pressure 0xFF", true, {{0x92, 60, 64}, {0xD2, 0xFF}}, {zoneNote, zonePressure}, {}},
        {"a malformed message cuts the rest of its event", true, {{0x92, 60, 64, 0x93, 0xC0, 64, 0x94, 62, 64}},
         {zoneNote, zonePressure}, {}},
        {"malformed on the master channel", true, {{0xB0, 0x01, 0xFF}, {0xE0, 0x00, 0xC0}}, {}, {}},
        {"status bytes inside system exclusive are its data",
         true, {{0xF0, 0x7E}, {0x90, 0xF8, 0xF7, 0x92, 60, 64}}, {zoneNote, zonePressure}, {}},
        {"well-formed messages still pass", true, {{0xB0, 0x01, 0x7F}, {0xD0, 0x7F}}, {}, {{202, 1.0}, {203, 1.0}}},
    };
    for (const Case& c : cases) {
        Bridge bridge;
        bridge.context.midiMapping = plugin.midiMapping.get();
        bridge.context.programChangeParameters[0] = 500;
        bridge.context.programChangeParameterStepCount[0] = 3;
        mapPressure(bridge.context);
        bridge.setMPE(c.mpe);
        for (const Bytes& event : c.events) bridge.sendBytes(event);
        EXPECT_EQ(bridge.takeEvents(), c.expected) << c.what;
        EXPECT_EQ(bridge.edits.edits(), c.edits) << c.what;
        EXPECT_EQ(tableIsEmpty(bridge.handler), true) << c.what;
    }
}

TEST(MalformedInput, NullBytesAreAnEmptyEvent) {
    Bridge bridge;
    for (bool mpe : {true, false}) {
        bridge.setMPE(mpe);
        bridge.handler.handleMIDIEvent(bridge.context, nullptr, 3, 0);
        bridge.handler.onOtherInput(nullptr, 3);
    }
    EXPECT_EQ(bridge.takeEvents(), std::vector<Event>{});
    EXPECT_EQ(bridge.handler.noteIDCounter, 0);
}

TEST(MalformedInput, WithoutAContextOrTargetsNothingIsMade) {
    MPEHandler handler; // outside a hand-off
    const uint8 noteOnBytes[] = {0x90, 60, 64};
    handler.onOtherInput(noteOnBytes, 3);
    handler.onMPENoteOn(1, 60, 1.0f);
    handler.onMPEControllerChange(1, MPE::Controller::X, 1.0);
    EXPECT_EQ(handler.noteIDCounter, 0);

    // A context without event list, parameter changes or edit receiver: notes still get
    // identifiers, nothing is written anywhere.
    Controller plugin(instrumentConfig());
    MPEHandler::Context bare;
    bare.midiMapping = plugin.midiMapping.get();
    bare.programChangeParameters[0] = 500;
    handler.handleMIDIEvent(bare, noteOnBytes, 3, 0);
    const uint8 bend[] = {0xE0, 0x7F, 0x7F};
    handler.handleMIDIEvent(bare, bend, 3, 0);
    const uint8 program[] = {0xC0, 1};
    handler.handleMIDIEvent(bare, program, 2, 0);
    EXPECT_EQ(handler.noteIDCounter, 1);
    EXPECT_EQ(handler.pitchToParamIDMap[0][60], 1u);
}
