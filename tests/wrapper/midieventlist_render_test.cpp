// MIDI event lists (render events of type 10) through the render path: MIDI 1.0 packets reach the
// plug-in exactly as type-8 records do, on both routes; MIDI 2.0 packets at full resolution at the
// record's sample offset; every other message passed by its size; and a list read only within
// the bounds its packets and its storage give.
#include "renderhost.h"
#include "wrapperfixture.h"

#include "testsupport/mockcomponent.h"
#include "testsupport/mockpresets.h"

#include <cstring>
#include <string>

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace wrappertest {
namespace {

constexpr std::uint32_t midi1(std::uint32_t status, std::uint32_t data1, std::uint32_t data2, std::uint32_t group = 0) {
    return 0x20000000u | group << 24 | status << 16 | data1 << 8 | data2;
}
constexpr std::uint32_t midi2(std::uint32_t status, std::uint32_t channel, std::uint32_t index) {
    return 0x40000000u | status << 20 | channel << 16 | index << 8;
}
constexpr std::uint32_t noop = 0x00000000u; // a utility message of one word

class MidiEventListRender : public WrapperTest {
protected:
    std::shared_ptr<AUv3Wrapper> allocated() {
        auto unit = makeWrapper(testsupport::instrumentConfig(), "02");
        EXPECT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
        return unit;
    }
    // One block at sample time 1000 with events; what the plug-in of the unit (the last one made,
    // unless given) got.
    testsupport::ProcessCallRecord renderBlock(AUv3Wrapper& unit, const RenderEvents& events,
                                               testsupport::MockPlugin* unitsPlugin = nullptr) {
        HostOutput output = HostOutput::nullBuffers(2);
        RenderCall call;
        call.sampleTime = 1000;
        call.events = events.head();
        EXPECT_EQ(renderThroughHost(unit, output.prepare(64), call), platform::noErr);
        return (unitsPlugin ? unitsPlugin : plugin.get())->component()->lastProcessRecord();
    }
    std::vector<int> pitchesOn(AUv3Wrapper& unit, const RenderEvents& events) {
        std::vector<int> pitches;
        for (const Event& e : renderBlock(unit, events).inputEvents())
            if (e.type == Event::noteOnEvent) pitches.push_back(e.noteOn.pitch);
        return pitches;
    }
};

std::string bytesOf(const std::vector<Event>& events) {
    std::string bytes(events.size() * sizeof(Event), '\0');
    if (!events.empty()) std::memcpy(bytes.data(), events.data(), bytes.size());
    return bytes;
}

TEST_F(MidiEventListRender, Midi1PacketsReachThePlugInExactlyAsType8Records) {
    // Notes on the master and a member channel, pressure, controllers, a program change, then
    // note-offs: as records, and as the same messages in lists (several to a packet, groups mixed).
    struct Message {
        std::int64_t time;
        std::uint8_t bytes[3];
        std::uint8_t length;
    };
    const Message messages[] = {
        {1010, {0x90, 60, 100}, 3}, {1010, {0x92, 62, 90}, 3}, {1010, {0xD2, 0x40}, 2},
        {1020, {0xE2, 0x10, 0x50}, 3}, {1020, {0xB0, 0x01, 0x33}, 3}, {1020, {0xA0, 60, 0x20}, 3},
        {1020, {0xE0, 0x7F, 0x7F}, 3}, {1030, {0xC5, 0x07}, 2}, {1030, {0x82, 62, 0x40}, 3},
        {1030, {0x90, 60, 0}, 3},
    };
    for (const bool mpe : {true, false}) {
        SCOPED_TRACE(mpe ? "MPE route" : "plain route");
        auto byRecords = allocated();
        const auto recordsPlugin = plugin;
        auto byLists = allocated();
        for (auto* unit : {byRecords.get(), byLists.get()}) unit->enableMPESupport(mpe);

        RenderEvents records;
        RenderEvents lists;
        std::vector<std::vector<std::uint32_t>> packets;
        for (std::size_t i = 0; i < std::size(messages); ++i) {
            const Message& m = messages[i];
            if (m.length == 3)
                records.midi(m.time, {m.bytes[0], m.bytes[1], m.bytes[2]});
            else
                records.midi(m.time, {m.bytes[0], m.bytes[1]});
            // The first two messages of a time get packets of their own, the rest share the second's.
            const std::uint32_t word = midi1(m.bytes[0], m.bytes[1], m.bytes[2], static_cast<std::uint32_t>(i % 3));
            const bool newTime = i == 0 || messages[i - 1].time != m.time;
            if (packets.size() < 2 || newTime)
                packets.push_back({word});
            else
                packets.back().push_back(word);
            if (i + 1 == std::size(messages) || messages[i + 1].time != m.time) {
                lists.eventList(m.time, packets, platform::kMIDIProtocol_1_0);
                packets.clear();
            }
        }
        const testsupport::ProcessCallRecord expected = renderBlock(*byRecords, records, recordsPlugin.get());
        const testsupport::ProcessCallRecord seen = renderBlock(*byLists, lists);
        ASSERT_GE(expected.inputEvents().size(), 5u);
        EXPECT_EQ(bytesOf(seen.inputEvents()), bytesOf(expected.inputEvents()));
        EXPECT_EQ(seen.parameterPoints(), expected.parameterPoints());
        EXPECT_FALSE(expected.parameterPoints().empty());
    }
}

TEST_F(MidiEventListRender, Midi2NotesKeepTheirResolutionAndOneIdentifierAtTheRecordsOffset) {
    auto unit = allocated();
    unit->enableMPESupport(false);
    RenderEvents events;
    // The packets' own time stamps are not used: the record's sample time places them.
    events.eventList(1007, {{midi2(0x9, 0, 60), 0x8000u << 16, midi2(0x6, 0, 60), 0xFFFFFFFFu},
                            {midi2(0x8, 0, 60), 0xFFFFu << 16}});
    const std::vector<Event> seen = renderBlock(*unit, events).inputEvents();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].type, Event::noteOnEvent);
    EXPECT_EQ(seen[0].noteOn.velocity, static_cast<float>(0x8000 * (1.0 / 65535.0)));
    EXPECT_EQ(seen[1].type, Event::noteExpressionValueEvent);
    EXPECT_EQ(seen[1].noteExpressionValue.noteExpressionType, noteExpressionTuning);
    EXPECT_EQ(seen[1].noteExpressionValue.value, 120.0);
    EXPECT_EQ(seen[2].type, Event::noteOffEvent);
    EXPECT_EQ(seen[2].noteOff.velocity, 1.0f);
    for (const Event& e : seen) EXPECT_EQ(e.sampleOffset, 7);
    EXPECT_EQ(seen[1].noteExpressionValue.noteId, seen[0].noteOn.noteId);
    EXPECT_EQ(seen[2].noteOff.noteId, seen[0].noteOn.noteId);
}

TEST_F(MidiEventListRender, EveryOtherMessageIsPassedByTheSizeItsTypeGives) {
    // Each message is followed by a note-on of key 60; its own further words look like note-ons
    // of key 61. A size read short plays 61, one read long swallows 60.
    const std::size_t sizes[16] = {1, 1, 1, 2, 2, 4, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4};
    auto unit = allocated();
    for (std::uint32_t type = 0; type < 16; ++type) {
        if (type == 0x2 || type == 0x4) continue; // channel voice: read, not passed by
        std::vector<std::uint32_t> words = {type << 28 | 0x00906100u};
        for (std::size_t k = 1; k < sizes[type]; ++k) words.push_back(midi1(0x90, 61, 100));
        words.push_back(midi1(0x90, 60, 100));
        RenderEvents events;
        events.eventList(1000, {words}).eventList(1000, {{midi1(0x80, 60, 0)}});
        EXPECT_EQ(pitchesOn(*unit, events), std::vector<int>{60}) << "message type " << type;
    }
}

TEST_F(MidiEventListRender, AListIsReadOnlyWithinItsPacketsAndItsStorage) {
    auto unit = allocated();
    const auto packet = [](std::uint32_t wordCount, std::vector<std::uint32_t> words) {
        std::vector<std::uint32_t> raw = {0x1234u, 0x5678u, wordCount}; // time stamp (not used), count
        raw.insert(raw.end(), words.begin(), words.end());
        return raw;
    };
    const auto join = [](std::initializer_list<std::vector<std::uint32_t>> parts) {
        std::vector<std::uint32_t> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const std::size_t header = offsetof(platform::AUMIDIEventList, eventList) + platform::kMIDIEventListHeaderSize;
    const std::size_t listEnd = platform::AUMIDIEventListMaxBytes;

    // The storage bound: a list of 2^32 - 1 packets in a record of the largest storage: a
    // one-word packet, 60 full ones, and one whose header fits and whose 64 words do not.
    std::vector<std::uint32_t> atTheBound = packet(1, {midi1(0x90, 57, 100)});
    for (int k = 0; k < 60; ++k) {
        const auto full = packet(64, std::vector<std::uint32_t>(64, noop));
        atTheBound.insert(atTheBound.end(), full.begin(), full.end());
    }
    const std::size_t lastWords = (listEnd - header - 4 * atTheBound.size() - 12) / 4;
    ASSERT_EQ(lastWords, 62u);
    std::vector<std::uint32_t> last(lastWords, noop);
    last.back() = midi1(0x90, 58, 100); // the last word within the storage
    atTheBound = join({atTheBound, packet(64, last)});

    struct Case {
        const char* what;
        std::uint32_t numPackets;
        std::vector<std::uint32_t> body;
        std::size_t storage;
        std::vector<int> pitches;
    };
    const Case cases[] = {
        {"a message that runs past its packet's words is dropped, the next packet read",
         2, join({packet(2, {midi1(0x90, 60, 100), midi2(0x9, 0, 61)}), packet(1, {midi1(0x90, 62, 100)})}), 0,
         {60, 62}},
        {"a packet of more than 64 words is read to its 64th and ends the list",
         2, join({packet(65, join({std::vector<std::uint32_t>(63, noop), {midi1(0x90, 60, 100), midi1(0x90, 61, 100)}})),
                  packet(1, {midi1(0x90, 62, 100)})}), 0,
         {60}},
        {"a packet of no words is passed by", 2, join({packet(0, {}), packet(1, {midi1(0x90, 63, 100)})}), 0, {63}},
        {"a list of no packets", 0, packet(1, {midi1(0x90, 64, 100)}), 0, {}},
        {"a list longer than its storage is read up to the storage's end", 0xFFFFFFFFu, atTheBound, listEnd, {57, 58}},
    };
    for (const Case& c : cases) {
        RenderEvents events;
        events.rawEventList(1000, c.numPackets, c.body, c.storage ? c.storage : header + 4 * c.body.size());
        EXPECT_EQ(pitchesOn(*unit, events), c.pitches) << c.what;
        // Whatever sounds ends, so that the next case starts from silence.
        RenderEvents allOff;
        allOff.midi(1000, {0xB0, 123, 0});
        renderBlock(*unit, allOff);
    }
}

} // namespace
} // namespace wrappertest
