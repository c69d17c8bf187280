// The render-thread rules: the hand-off allocates and locks nothing on either route, and a
// mapping rewritten on another thread while rendering is read whole, old or new, never mixed.
#include "bridge.h"

#include "rtcheck/allocationhook.h"

#include <atomic>
#include <thread>

using namespace mpetest;
using testsupport::instrumentConfig;

TEST(RenderThread, HandOffAllocatesAndLocksNothingOnEitherRoute) {
    PluginConfig config = instrumentConfig();
    config.controller.midiAssignments.push_back({0, -1, controllerChannelPressure, 203});
    Controller plugin(config);
    Bridge bridge(0); // no spare parameter queues: the first block makes them
    bridge.context.midiMapping = plugin.midiMapping.get();
    bridge.context.programChangeParameters[0] = 500;
    bridge.context.programChangeParameterStepCount[0] = 3;
    ASSERT_EQ(rebuildMPEMapping(plugin.controller.get(), bridge.context), true);

    auto render = [&] {
        for (int round = 0; round < 4; ++round) {
            bridge.setMPE(round % 2 == 0); // every other round switches, resetting held notes
            for (uint8 key = 40; key < 48; ++key) {
                const int32 offset = key - 40;
                const uint8 member = static_cast<uint8>(0x91 + key % 4);
                const uint8 noteOnBytes[] = {member, key, 100};
                bridge.handler.handleMIDIEvent(bridge.context, noteOnBytes, 3, offset);
                const uint8 pressure[] = {static_cast<uint8>(0xD1 + key % 4), static_cast<uint8>(key + 20)};
                bridge.handler.handleMIDIEvent(bridge.context, pressure, 2, offset);
                const uint8 plainNote[] = {0x90, key, 90};
                bridge.handler.handleMIDIEvent(bridge.context, plainNote, 3, offset);
                const uint8 bend[] = {0xE0, key, 0x40};
                bridge.handler.handleMIDIEvent(bridge.context, bend, 3, offset);
                const uint8 modWheel[] = {0xB0, 0x01, key};
                bridge.handler.handleMIDIEvent(bridge.context, modWheel, 3, offset);
                const uint8 polyPressure[] = {0xA0, key, 10};
                bridge.handler.handleMIDIEvent(bridge.context, polyPressure, 3, offset);
                const uint8 program[] = {0xC0, static_cast<uint8>(key % 4)};
                bridge.handler.handleMIDIEvent(bridge.context, program, 2, offset);
                const uint8 sysex[] = {0xF0, 0x7E, key, 0xF7};
                bridge.handler.handleMIDIEvent(bridge.context, sysex, 4, offset);
                const uint8 malformed[] = {0x92, 0xC0, key};
                bridge.handler.handleMIDIEvent(bridge.context, malformed, 3, offset);
                const uint8 noteOffBytes[] = {static_cast<uint8>(member - 0x10), key, 0};
                if (key % 2 == 0) bridge.handler.handleMIDIEvent(bridge.context, noteOffBytes, 3, offset);
                const uint8 plainOff[] = {0x80, key, 0};
                bridge.handler.handleMIDIEvent(bridge.context, plainOff, 3, offset);
            }
            // What the render path does after the process call.
            bridge.events.clear();
            bridge.changes.clearQueue();
        }
    };
    render(); // warm-up: the parameter queues are made here
    const size_t editsBefore = bridge.edits.count;
    {
        Orvanne::AllocationHook hook;
        for (int i = 0; i < 20; ++i) render();
        EXPECT_EQ(hook.allocations(), 0u);
        EXPECT_EQ(hook.locks(), 0u);
    }
    EXPECT_EQ(bridge.edits.count, editsBefore * 21) << "every round edits as many parameters as the warm-up";
    EXPECT_GT(editsBefore, 0u);
}

TEST(RenderThread, AMappingRewrittenWhileRenderingIsSeenWholeOldOrNew) {
    // Two mappings whose types and ranges tell each other apart.
    using Ranges = std::array<NoteExpressionValueDescription, 3>;
    const std::array<uint32, 3> typesA{10, 11, 12}, typesB{20, 21, 22};
    const Ranges rangesA{{{0, 0, 1, 0}, {0, 100, 200, 0}, {0, -1, 0, 0}}};
    const Ranges rangesB{{{0, 5, 6, 0}, {0, 300, 400, 0}, {0, 7, 8, 0}}};

    Bridge bridge;
    bridge.context.setMPEMapping(typesA, rangesA);
    const uint8 noteOnBytes[] = {0x92, 60, 100};
    const uint8 noteOffBytes[] = {0x82, 60, 0};
    bridge.handler.handleMIDIEvent(bridge.context, noteOnBytes, 3, 0); // the handler has read A once
    bridge.handler.handleMIDIEvent(bridge.context, noteOffBytes, 3, 0);
    bridge.events.clear();
    std::atomic<bool> done{false};
    std::atomic<int> writes{0};
    std::thread mainThread([&] {
        for (int i = 0; !done.load(); ++i) {
            if (i % 2 == 0)
                bridge.context.setMPEMapping(typesB, rangesB);
            else
                bridge.context.setMPEMapping(typesA, rangesA);
            writes.fetch_add(1);
        }
    });
    while (writes.load() == 0) std::this_thread::yield();

    int mixed = 0;
    int seenA = 0;
    int seenB = 0;
    // Until both mappings were seen a good many times, within a bound.
    int rounds = 0;
    for (; rounds < 200000 && (rounds < 3000 || seenA < 300 || seenB < 300); ++rounds) {
        bridge.handler.handleMIDIEvent(bridge.context, noteOnBytes, 3, 0); // note-on and three values
        bridge.handler.handleMIDIEvent(bridge.context, noteOffBytes, 3, 0);
        for (int32 i = 0; i < bridge.events.getEventCount(); ++i) {
            const Event& e = *bridge.events.getEventByIndex(i);
            if (e.type != Event::noteExpressionValueEvent) continue;
            const uint32 type = e.noteExpressionValue.noteExpressionType;
            const uint32 slot = type % 10;
            // Stored values before any controller: Pressure 0, X 0.5, Y 0.
            const double v = slot == xSlot ? 0.5 : 0.0;
            const Ranges& ranges = type >= 20 ? rangesB : rangesA;
            const double expected = ranges[slot].minimum + (ranges[slot].maximum - ranges[slot].minimum) * v;
            if (e.noteExpressionValue.value != expected) ++mixed;
            (type >= 20 ? seenB : seenA)++;
        }
        bridge.events.clear();
    }
    done.store(true);
    mainThread.join();
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(seenA + seenB, 3 * rounds) << "every note gets its three values";
    EXPECT_GE(seenA, 300);
    EXPECT_GE(seenB, 300);
}

TEST(RenderThread, ACopyBeingRewrittenIsNotUsed) {
    Bridge bridge;
    bridge.context.setMPEMapping({30, noteExpressionInvalid, noteExpressionInvalid}, {{{0, 2, 4, 0}, {}, {}}});
    MPEHandler::MappingSnapshot snapshot{};
    ASSERT_EQ(MPEHandler::readMPEMapping(bridge.context, snapshot), true);
    EXPECT_EQ(snapshot[pressureSlot].type, 30u);
    bridge.send({0x92, 60, 127}); // the handler reads it
    bridge.send({0x82, 60, 0});
    bridge.takeEvents();

    // Two writes began since the last one finished: the second is rewriting the published copy.
    bridge.context.mappingStarted.fetch_add(2);
    MPEHandler::MappingSnapshot untouched{};
    EXPECT_EQ(MPEHandler::readMPEMapping(bridge.context, untouched), false);
    EXPECT_EQ(untouched[pressureSlot].type, noteExpressionInvalid);
    // The handler goes on with the mapping it read last.
    bridge.send({0x92, 60, 127});
    EXPECT_EQ(bridge.takeEvents(), (std::vector<Event>{noteOn(0, 60, 1.0f, 2), expression(30, 2, 2.0)}));

    // One write begun is harmless: it fills the other copy.
    bridge.context.mappingStarted.fetch_sub(1);
    EXPECT_EQ(MPEHandler::readMPEMapping(bridge.context, untouched), true);
}
