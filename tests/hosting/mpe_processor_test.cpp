// The MPE input processor: parsing, the zone, note stacks, per-note controllers, system exclusive
// across calls, reset, input cut short, and the real-time guarantee.
#include "hosting/mpeprocessor.h"
#include "rtcheck/allocationhook.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox::MPE;

namespace {

// One handler call. Bytes handed over are recorded as (position in the caller's buffer, size).
struct Call {
    std::string_view what;
    int64 a = 0; // note id, or channel, or pitch, or byte position
    int64 b = 0; // pitch, or controller, or byte count
    double value = 0;

    bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Call& call) {
    return out << call.what << "(" << call.a << ", " << call.b << ", " << call.value << ")";
}

Call noteOn(int32 id, uint32 pitch, float velocity) { return {"noteOn", id, pitch, velocity}; }
Call noteOff(int32 id, uint32 pitch, float velocity) { return {"noteOff", id, pitch, velocity}; }
Call released(int32 id) { return {"release", id}; }
Call control(int32 id, Controller controller, double value) {
    return {"control", id, static_cast<int64>(controller), value};
}
Call other(int64 position, int64 size) { return {"other", position, size}; }
Call sysex(int64 position, int64 size) { return {"sysex", position, size}; }
Call noId(uint32 pitch) { return {"noId", pitch}; }
Call stackFull(uint32 channel, uint32 pitch) { return {"stackFull", channel, pitch}; }
Call notFound(uint32 channel, uint32 pitch) { return {"notFound", channel, pitch}; }
Call programChange() { return {"programChange"}; }

// The note-on of a fresh note with the channel's stored values.
std::vector<Call> started(int32 id, uint32 pitch, uint8_t velocity, double pressure = 0.0, double x = 0.5, double y = 0.0) {
    return {noteOn(id, pitch, static_cast<float>(velocity) * (1.0f / 127.0f)), control(id, Controller::Pressure, pressure),
            control(id, Controller::X, x), control(id, Controller::Y, y)};
}

std::vector<Call> operator+(std::vector<Call> first, const std::vector<Call>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Records every call, without allocating once its room is reserved. Identifiers count up from 1.
class RecordingHandler : public Handler {
public:
    RecordingHandler() { calls.reserve(4096); }

    bool generateNewNoteID(int32& noteId) override {
        ++idRequests;
        if (!giveIds) return false;
        noteId = nextId++;
        return true;
    }
    void releaseNoteID(int32 noteId) override { calls.push_back(released(noteId)); }
    void onMPENoteOn(int32 noteId, uint32 pitch, float velocity) override { calls.push_back(noteOn(noteId, pitch, velocity)); }
    void onMPENoteOff(int32 noteId, uint32 pitch, float velocity) override { calls.push_back(noteOff(noteId, pitch, velocity)); }
    void onMPEControllerChange(int32 noteId, Controller controller, double value) override {
        calls.push_back(control(noteId, controller, value));
    }
    void onOtherInput(const uint8_t* data, size_t size) override { calls.push_back(other(data - buffer, static_cast<int64>(size))); }
    void onSysexInput(const uint8_t* data, size_t size) override { calls.push_back(sysex(data - buffer, static_cast<int64>(size))); }
    void errorNoteDroppedBecauseNoNoteID(uint32 pitch) override { calls.push_back(noId(pitch)); }
    void errorNoteDroppedBecauseNoteStackFull(uint32 channel, uint32 pitch) override { calls.push_back(stackFull(channel, pitch)); }
    void errorNoteForNoteOffNotFound(uint32 channel, uint32 pitch) override { calls.push_back(notFound(channel, pitch)); }
    void errorProgramChangeReceivedInMPEZone() override { calls.push_back(programChange()); }

    std::vector<Call> calls;
    const uint8_t* buffer = nullptr; // start of the bytes being fed, for positions
    bool giveIds = true;
    int32 nextId = 1;
    int idRequests = 0;
};

class MPEProcessor : public testing::Test {
protected:
    // Feeds bytes and answers the calls they produced.
    std::vector<Call> feed(std::vector<uint8_t> bytes) {
        handler.calls.clear();
        handler.buffer = bytes.data();
        processor.processMIDIInput(bytes.data(), bytes.size());
        return handler.calls;
    }
    std::vector<Call> resetCalls() {
        handler.calls.clear();
        processor.reset();
        return handler.calls;
    }

    RecordingHandler handler;
    Processor processor{&handler, 16};
};

} // namespace

TEST_F(MPEProcessor, NoteOnAndOffOnAMemberChannel) {
    EXPECT_EQ(feed({0x91, 60, 100}), started(1, 60, 100));
    EXPECT_EQ(feed({0x81, 60, 127}), (std::vector<Call>{noteOff(1, 60, 1.0f), released(1)}));
    EXPECT_EQ(feed({0x81, 60, 0}), (std::vector<Call>{notFound(1, 60)}));
}

TEST_F(MPEProcessor, VelocityZeroNoteOnEndsTheHeldNoteOrReportsNone) {
    feed({0x92, 64, 90});
    EXPECT_EQ(feed({0x92, 64, 0}), (std::vector<Call>{noteOff(1, 64, 0.0f), released(1)}));
    EXPECT_EQ(feed({0x92, 64, 0}), (std::vector<Call>{notFound(2, 64)}));
}

TEST_F(MPEProcessor, SamePitchTwiceOnOneChannelEndsOldestFirst) {
    feed({0x93, 50, 10, 0x93, 50, 20, 0x93, 52, 30});
    EXPECT_EQ(feed({0x83, 50, 0}), (std::vector<Call>{noteOff(1, 50, 0.0f), released(1)}));
    EXPECT_EQ(feed({0x83, 50, 0}), (std::vector<Call>{noteOff(2, 50, 0.0f), released(2)}));
}

TEST_F(MPEProcessor, FullNoteStackRefusesWithoutAskingForAnIdentifier) {
    for (uint8_t pitch = 0; pitch < 16; ++pitch) feed({0x94, pitch, 64});
    const int requests = handler.idRequests;
    EXPECT_EQ(feed({0x94, 100, 64}), (std::vector<Call>{stackFull(4, 100)}));
    EXPECT_EQ(handler.idRequests, requests);
    // Another channel has a stack of its own; a freed place on this one is usable again.
    EXPECT_EQ(feed({0x95, 100, 64}), started(17, 100, 64));
    feed({0x84, 3, 0});
    EXPECT_EQ(feed({0x94, 100, 64}), started(18, 100, 64));
}

TEST_F(MPEProcessor, NoIdentifierDropsTheNote) {
    handler.giveIds = false;
    EXPECT_EQ(feed({0x91, 60, 100}), (std::vector<Call>{noId(60)}));
    EXPECT_EQ(feed({0x81, 60, 0}), (std::vector<Call>{notFound(1, 60)})) << "nothing was held";
}

TEST_F(MPEProcessor, StoredChannelValuesReachTheNextNote) {
    // Pitch bend 0x2000 before any note: X is 8192/16383, not exactly 0.5.
    EXPECT_EQ(feed({0xE1, 0x00, 0x40}), (std::vector<Call>{}));
    const std::vector<Call> calls = feed({0x91, 60, 100});
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1], control(1, Controller::Pressure, 0.0));
    EXPECT_EQ(calls[2].what, "control");
    EXPECT_EQ(calls[2].b, static_cast<int64>(Controller::X));
    EXPECT_NEAR(calls[2].value, 0.500030519, 1e-9);
    EXPECT_EQ(calls[3], control(1, Controller::Y, 0.0));
    // Values are per channel: channel 2 still has the initial ones.
    EXPECT_EQ(feed({0x92, 61, 100}), started(2, 61, 100));
}

TEST_F(MPEProcessor, ControllerScalesAtTheEnds) {
    feed({0x91, 60, 100});
    const struct {
        std::vector<uint8_t> bytes;
        Controller controller;
        double value;
    } cases[] = {
        {{0xD1, 0}, Controller::Pressure, 0.0},     {{0xD1, 127}, Controller::Pressure, 1.0},
        {{0xE1, 0, 0}, Controller::X, 0.0},         {{0xE1, 0x7F, 0x7F}, Controller::X, 1.0},
        {{0xB1, 74, 0}, Controller::Y, 0.0},        {{0xB1, 74, 127}, Controller::Y, 1.0},
        {{0xA1, 99, 127}, Controller::Pressure, 1.0}, // key number not looked at
    };
    for (const auto& c : cases) EXPECT_EQ(feed(c.bytes), (std::vector<Call>{control(1, c.controller, c.value)}));
}

TEST_F(MPEProcessor, ChannelWideControllersReachEveryHeldNoteOldestFirst) {
    feed({0x96, 60, 1, 0x96, 62, 1, 0x96, 64, 1});
    EXPECT_EQ(feed({0xD6, 127}), (std::vector<Call>{control(1, Controller::Pressure, 1.0), control(2, Controller::Pressure, 1.0),
                                                    control(3, Controller::Pressure, 1.0)}));
    // Polyphonic key pressure on one key changes Pressure of every note of the channel.
    feed({0x86, 64, 0});
    EXPECT_EQ(feed({0xA6, 60, 0}),
              (std::vector<Call>{control(1, Controller::Pressure, 0.0), control(2, Controller::Pressure, 0.0)}));
}

TEST_F(MPEProcessor, MessagesOutsideTheZoneOrNotMPEGoOnWhole) {
    const struct {
        std::vector<uint8_t> bytes;
        int64 size;
    } cases[] = {
        {{0xB1, 1, 64}, 3},  // control change 1 on a member channel
        {{0x90, 60, 100}, 3}, {{0x80, 60, 0}, 3},  {{0x90, 60, 0}, 3}, // master channel 0
        {{0xA0, 60, 10}, 3},  {{0xB0, 74, 10}, 3}, {{0xC0, 5}, 2},     {{0xD0, 10}, 2}, {{0xE0, 0, 64}, 3},
        {{0x9F, 60, 100}, 3}, {{0x8F, 60, 0}, 3},  {{0xAF, 60, 10}, 3}, {{0xBF, 74, 1}, 3}, // channel 15
        {{0xCF, 5}, 2},       {{0xDF, 10}, 2},     {{0xEF, 0, 64}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << std::hex << int(c.bytes[0]));
        EXPECT_EQ(feed(c.bytes), (std::vector<Call>{other(0, c.size)}));
    }
    EXPECT_EQ(handler.idRequests, 0);
}

TEST_F(MPEProcessor, ProgramChangeInTheZoneIsReportedAndGoesNowhereElse) {
    EXPECT_EQ(feed({0xC3, 7}), (std::vector<Call>{programChange()}));
}

TEST_F(MPEProcessor, FirstMatchingSourceWinsWhenTwoSlotsShareIt) {
    Orvanne::Mox::MPE::Setup setup = processor.getSetup();
    setup.pressureSource = 74;
    processor.changeSetup(setup);
    EXPECT_EQ(processor.getSetup().ySource, 74u);
    feed({0x91, 60, 100});
    EXPECT_EQ(feed({0xB1, 74, 127}), (std::vector<Call>{control(1, Controller::Pressure, 1.0)}));
    EXPECT_EQ(feed({0xD1, 127}), (std::vector<Call>{other(0, 2)}));
}

TEST_F(MPEProcessor, ChangedZoneDecidesWhatIsMPE) {
    processor.changeSetup(Orvanne::Mox::MPE::Setup{3, 4, 5, sourceChannelPressure, sourcePitchBend, 74});
    EXPECT_EQ(feed({0x91, 60, 100}), (std::vector<Call>{other(0, 3)}));
    EXPECT_EQ(feed({0x95, 60, 100}), started(1, 60, 100));
    // Begin above end: no channel is in the zone.
    processor.changeSetup(Orvanne::Mox::MPE::Setup{0, 9, 2, sourceChannelPressure, sourcePitchBend, 74});
    EXPECT_EQ(feed({0x95, 60, 0}), (std::vector<Call>{other(0, 3)}));
    // The note held before stays held: reset still ends it.
    EXPECT_EQ(resetCalls(), (std::vector<Call>{noteOff(1, 60, 0.0f), released(1)}));
}

TEST_F(MPEProcessor, SysexThenNoteInOneBuffer) {
    EXPECT_EQ(feed({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7, 0x91, 0x3C, 0x64}),
              std::vector<Call>{sysex(0, 6)} + started(1, 60, 0x64));
}

TEST_F(MPEProcessor, SysexSpanningCallsContinuesWithoutItsStartByte) {
    EXPECT_EQ(feed({0xF0, 0x7E, 0x7F}), (std::vector<Call>{sysex(0, 3)}));
    EXPECT_EQ(feed({}), (std::vector<Call>{sysex(0, 0)})) << "an empty piece while SysEx is open";
    // Status-looking bytes inside the message are not parsed.
    EXPECT_EQ(feed({0x91, 0x3C, 0x64}), (std::vector<Call>{sysex(0, 3)}));
    EXPECT_EQ(feed({0x06, 0x01, 0xF7, 0x91, 0x3C, 0x64}), std::vector<Call>{sysex(0, 3)} + started(1, 60, 0x64));
    EXPECT_EQ(feed({}), (std::vector<Call>{})) << "closed: an empty buffer does nothing";
}

TEST_F(MPEProcessor, DataByteWhereStatusIsDueEndsTheBuffer) {
    EXPECT_EQ(feed({0x3C, 0x64, 0x90, 0x3C, 0x64}), (std::vector<Call>{}));
    // A system-common message passes on as its status byte; its data byte then ends the parse.
    EXPECT_EQ(feed({0xF2, 0x10, 0x20}), (std::vector<Call>{other(0, 1)}));
    EXPECT_EQ(feed({0xF8, 0xFE, 0xF7, 0xD1, 5}),
              (std::vector<Call>{other(0, 1), other(1, 1), other(2, 1)}));
}

TEST_F(MPEProcessor, MessageCutShortIsIgnoredWhole) {
    const std::vector<std::vector<uint8_t>> cases = {
        {0x91}, {0x91, 60}, {0x81, 60}, {0xB1, 74}, {0xE1, 0}, {0xA1, 60}, {0xD1}, {0xC3}, {0x90, 60},
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(testing::Message() << "status " << std::hex << int(bytes[0]) << " size " << bytes.size());
        // Exactly sized heap copy: a read past the end is caught by the address sanitizer.
        std::vector<uint8_t> exact(bytes);
        exact.shrink_to_fit();
        EXPECT_EQ(feed(exact), (std::vector<Call>{}));
    }
    // After whole messages, the cut one at the end is still dropped alone.
    EXPECT_EQ(feed({0x91, 60, 100, 0x81, 60}), started(1, 60, 100));
    EXPECT_EQ(feed({}), (std::vector<Call>{}));
    processor.processMIDIInput(nullptr, 3); // no bytes to read, whatever the count says
    EXPECT_EQ(handler.calls, (std::vector<Call>{}));
}

TEST_F(MPEProcessor, ResetEndsNotesChannelByChannelOldestFirst) {
    feed({0x93, 70, 1, 0x91, 60, 1, 0x93, 72, 1, 0x91, 62, 1});
    EXPECT_EQ(resetCalls(), (std::vector<Call>{noteOff(2, 60, 0.0f), released(2), noteOff(4, 62, 0.0f), released(4),
                                               noteOff(1, 70, 0.0f), released(1), noteOff(3, 72, 0.0f), released(3)}));
    EXPECT_EQ(resetCalls(), (std::vector<Call>{}));
    EXPECT_EQ(feed({0x81, 60, 0}), (std::vector<Call>{notFound(1, 60)}));
}

TEST_F(MPEProcessor, ResetKeepsStoredValuesAndOpenSysex) {
    feed({0xD1, 127, 0xF0, 0x01});
    resetCalls();
    EXPECT_EQ(feed({0xF7, 0x91, 60, 100}), std::vector<Call>{sysex(0, 1)} + started(1, 60, 100, 1.0));
}

TEST(MPEProcessorZeroNotes, EveryNoteOnFindsTheStackFull) {
    RecordingHandler handler;
    Processor processor(&handler, 0);
    std::vector<uint8_t> bytes{0x91, 60, 100};
    handler.buffer = bytes.data();
    processor.processMIDIInput(bytes.data(), bytes.size());
    EXPECT_EQ(handler.calls, (std::vector<Call>{stackFull(1, 60)}));
}

TEST_F(MPEProcessor, ProcessingAndResetNeverAllocateOrLock) {
    // A realistic stretch: notes on member channels with pressure, bend and CC 74, SysEx, clock,
    // refusals, then reset.
    const std::vector<uint8_t> stream = {
        0x91, 60, 100, 0x92, 64, 90, 0xD1, 40, 0xE1, 0x10, 0x45, 0xB2, 74, 30, 0xF8, 0xF0, 1, 2, 0xF7,
        0x90, 40, 40, 0xB1, 1, 2, 0xC5, 3, 0x81, 61, 0, 0x91, 60, 0, 0x93, 66, 20, 0xA3, 66, 70, 0xF0, 0x7E,
    };
    handler.buffer = stream.data();
    Orvanne::AllocationHook hook;
    for (int round = 0; round < 10; ++round) {
        processor.processMIDIInput(stream.data(), stream.size());
        processor.processMIDIInput(stream.data() + stream.size() - 1, 1); // open SysEx: continuation
        processor.processMIDIInput(stream.data() + 18, 1);                 // its 0xF7
        for (uint8_t pitch = 0; pitch < 20; ++pitch) {
            const uint8_t noteOnBytes[] = {0x94, pitch, 1};
            processor.processMIDIInput(noteOnBytes, 3); // the last four find the stack full
        }
        processor.reset();
        handler.calls.clear();
    }
    EXPECT_EQ(hook.allocations(), 0u);
    EXPECT_EQ(hook.locks(), 0u);
}
