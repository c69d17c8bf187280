// MIDI output: the plug-in's output events as MIDI 1.0 messages to the host's MIDIOutputEventBlock:
// the conversion of each kind of event, the audio unit's MIDIOutputNames, and what the render call
// sends: in order, at the call's sample time plus each event's offset, on the cable of its bus;
// hostile events clamped or dropped, refusals of the host survived, nothing allocated or locked.
#include "renderhost.h"
#include "wrapperfixture.h"

#include "orvanne/mox/midimapping.h"
#include "rtcheck/allocationhook.h"
#include "testsupport/mockcomponent.h"
#include "testsupport/mockpresets.h"
#include "wrapper/midioutputencoding.h"

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace wrappertest {
namespace {

using Bytes = std::vector<std::uint8_t>;

Event noteOn(int16 channel, int16 pitch, float velocity, int32 offset = 0, int32 bus = 0) {
    // The braces zero the whole record, so whatever a helper does not set is 0.
    Event e{};
    e.busIndex = bus;
    e.sampleOffset = offset;
    e.type = Event::noteOnEvent;
    e.noteOn = {channel, pitch, 0.0f, velocity, 0, -1};
    return e;
}

Event noteOff(int16 channel, int16 pitch, float velocity, int32 offset = 0, int32 bus = 0) {
    Event e{};
    e.busIndex = bus;
    e.sampleOffset = offset;
    e.type = Event::noteOffEvent;
    // The velocity is the third member here but the fourth in `noteOn`, so the two lists cannot be
    // copied from one another.
    e.noteOff = {channel, pitch, velocity, -1, 0.0f};
    return e;
}

Event polyPressure(int16 channel, int16 pitch, float pressure) {
    // Bus and offset cannot be chosen for this kind: both stay 0, so the message goes out at the
    // start of the block on cable 0.
    Event e{};
    e.type = Event::polyPressureEvent;
    e.polyPressure = {channel, pitch, pressure, -1};
    return e;
}

Event controller(int16 channel, int16 number, float value, int32 offset = 0, int32 bus = 0) {
    Event e{};
    e.busIndex = bus;
    e.sampleOffset = offset;
    e.type = Event::controllerEvent;
    // The value runs from 0 to 1 whatever the controller. The number is stored unchecked, so that
    // tests can pass ones that do not exist.
    e.controller = {channel, number, value};
    return e;
}

Event sysEx(const std::uint8_t* bytes, uint32 size, int32 offset = 0, uint32 type = dataTypeMidiSysEx) {
    Event e{};
    e.sampleOffset = offset;
    e.type = Event::dataEvent;
    // Only the pointer is stored. The bytes must stay alive until the event has been converted or
    // rendered.
    e.data = {size, type, bytes};
    return e;
}

Bytes bytesOf(const MIDIShortMessage& message) {
    // A message of length 0 becomes an empty list, which is how the tables below express that an
    // event is dropped.
    return Bytes(message.bytes.begin(), message.bytes.begin() + message.length);
}

TEST(MIDIOutputEncoding, EachKindOfEventBecomesItsMIDIMessage) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    Event expression{};
    expression.type = Event::noteExpressionValueEvent;
    // A valid note on in every respect but its type. A conversion that did not look at the type
    // would turn it into a message, and the row would fail.
    Event unknown = noteOn(0, 60, 1.0f);
    unknown.type = 99;
    // Values out of range are clamped, but a wrong key drops the event, since a clamped key would
    // be a different note. A velocity that is not a number drops a note on, yet a note off still
    // goes out with velocity 0, or the note would hang. A note on keeps at least velocity 1,
    // because MIDI reads 0 as a note off.
    struct Case {
        const char* what;
        Event event;
        Bytes expected;
    } cases[] = {
        {"note on, full velocity", noteOn(0, 60, 1.0f), {0x90, 60, 127}},
        {"note on, velocity rounded", noteOn(3, 64, 0.5f), {0x93, 64, 64}},
        {"note on, velocity 0 still starts a note", noteOn(0, 60, 0.0f), {0x90, 60, 1}},
        {"note on, velocity above 1 clamped", noteOn(0, 60, 7.0f), {0x90, 60, 127}},
        {"note on, channel clamped up", noteOn(-3, 60, 1.0f), {0x90, 60, 127}},
        {"note on, channel clamped down", noteOn(40, 60, 1.0f), {0x9F, 60, 127}},
        {"note on, velocity not a number", noteOn(0, 60, nan), {}},
        {"note on, key above 127", noteOn(0, 128, 1.0f), {}},
        {"note on, negative key", noteOn(0, -1, 1.0f), {}},
        {"note off", noteOff(15, 0, 0.0f), {0x8F, 0, 0}},
        {"note off, velocity not a number", noteOff(2, 127, nan), {0x82, 127, 0}},
        {"note off, negative velocity", noteOff(2, 60, -1.0f), {0x82, 60, 0}},
        {"poly pressure", polyPressure(1, 61, 0.25f), {0xA1, 61, 32}},
        {"poly pressure, not a number", polyPressure(1, 61, nan), {}},
        {"control change", controller(4, 7, 100.0f / 127), {0xB4, 7, 100}},
        {"control change 123", controller(0, 123, 0.0f), {0xB0, 123, 0}},
        {"channel pressure", controller(5, controllerChannelPressure, 1.0f), {0xD5, 127}},
        {"pitch bend, centre", controller(0, controllerPitchBend, 0.5f), {0xE0, 0x00, 0x40}},
        {"pitch bend, lowest", controller(0, controllerPitchBend, 0.0f), {0xE0, 0x00, 0x00}},
        {"pitch bend, highest", controller(0, controllerPitchBend, 1.0f), {0xE0, 0x7F, 0x7F}},
        {"pitch bend, 14 bits", controller(9, controllerPitchBend, 1000.0f / 16383), {0xE9, 1000 & 0x7F, 1000 >> 7}},
        {"program change", controller(0, controllerProgramChange, 5.0f / 127), {0xC0, 5}},
        {"controller number beyond", controller(0, 131, 0.5f), {}},
        {"negative controller number", controller(0, -1, 0.5f), {}},
        {"controller value not a number", controller(0, 1, nan), {}},
        {"note expression has no message", expression, {}},
        {"an unknown kind", unknown, {}},
    };
    // Scaling rounds to the nearest step: 0.5 * 127 = 63.5 becomes 64, and 0.25 * 127 = 31.75
    // becomes 32. Pitch bend scales to 16383 and sends the low seven bits first: 0.5 gives 8192,
    // sent as 0x00 0x40, and 1000 is sent as 104 and 7, since 7 * 128 + 104 = 1000.
    for (const Case& c : cases) EXPECT_EQ(bytesOf(shortMessageOf(c.event)), c.expected) << c.what;
}

TEST(MIDIOutputEncoding, SystemExclusiveDataIsFramedWhereItLacksF0OrF7) {
    const std::uint8_t framed[] = {0xF0, 0x7E, 0x01, 0xF7};
    const std::uint8_t bare[] = {0x7E, 0x01};
    const std::uint8_t startOnly[] = {0xF0, 0x7E, 0x01};
    // 0x90 has its top bit set, which marks a status byte. Between F0 and F7 only data bytes below
    // 0x80 may stand, so the whole message is dropped, not repaired.
    const std::uint8_t statusInside[] = {0xF0, 0x7E, 0x90, 0xF7};
    // Filled with a valid data byte, so length is the only reason for which it can be refused.
    std::vector<std::uint8_t> huge(maxSysExBytes, 0x11);
    struct Case {
        const char* what;
        // The size is given apart from the bytes, so a row can claim four bytes behind a null
        // pointer or none behind a valid one.
        DataEvent data;
        Bytes expected;
    } cases[] = {
        {"framed", {4, dataTypeMidiSysEx, framed}, {0xF0, 0x7E, 0x01, 0xF7}},
        {"bare", {2, dataTypeMidiSysEx, bare}, {0xF0, 0x7E, 0x01, 0xF7}},
        {"start only", {3, dataTypeMidiSysEx, startOnly}, {0xF0, 0x7E, 0x01, 0xF7}},
        {"null bytes", {4, dataTypeMidiSysEx, nullptr}, {}},
        {"no bytes", {0, dataTypeMidiSysEx, framed}, {}},
        {"another type of data", {4, 1, framed}, {}},
        {"a status byte inside", {4, dataTypeMidiSysEx, statusInside}, {}},
        {"longer than a message may be once framed", {maxSysExBytes - 1, dataTypeMidiSysEx, huge.data()}, {}},
    };
    std::vector<std::uint8_t> out(maxSysExBytes);
    for (const Case& c : cases) {
        // The result is the length written, with 0 for no message. `out` is reused from row to
        // row, so only that many bytes are compared and leftovers of an earlier row do not count.
        const uint32 length = sysExMessageOf(c.data, out.data(), static_cast<uint32>(out.size()));
        EXPECT_EQ(Bytes(out.begin(), out.begin() + length), c.expected) << c.what;
    }
    // The longest that fits, and a buffer too small for a message.
    EXPECT_EQ(sysExMessageOf({maxSysExBytes - 2, dataTypeMidiSysEx, huge.data()}, out.data(), maxSysExBytes),
              maxSysExBytes);
    // Two bare bytes need four once F0 and F7 are added, so room for three gives 0 and not a cut
    // message. The same two bytes set the limit above: `maxSysExBytes - 2` just fits, and
    // `maxSysExBytes - 1` is one too long.
    EXPECT_EQ(sysExMessageOf({2, dataTypeMidiSysEx, bare}, out.data(), 3), 0u);
}

// One message as the host received it.
struct Sent {
    platform::AUEventSampleTime time = 0;
    // Carries the index of the event output bus that the event came from.
    std::uint8_t cable = 0;
    Bytes bytes;
    // Lets whole lists of messages be compared at once, with time, cable and bytes all having to
    // match.
    bool operator==(const Sent&) const = default;
};

// A host's MIDI output block that keeps what it takes in room made beforehand (so rendering
// allocates nothing of the test's), and refuses every message while `refusing` is set.
class HostMIDIOutput {
public:
    HostMIDIOutput() {
        times.resize(capacity);
        cables.resize(capacity);
        bytes.resize(capacity * maxBytes);
        lengths.resize(capacity);
        // The block keeps `this`, so the object must stay where it is for as long as an audio unit
        // may call the block.
        block = platform::makeBlock<platform::AUMIDIOutputEventBlock>(
            [this](platform::AUEventSampleTime time, std::uint8_t cable, platform::NSInteger length,
                   const std::uint8_t* midi) -> platform::OSStatus {
                // Counted before the refusal, so `calls` tells how often the host was asked and
                // `count` how many messages it took.
                ++calls;
                if (refusing || count == capacity) return platform::kAudioUnitErr_CannotDoInCurrentContext;
                times[count] = time;
                cables[count] = cable;
                // A longer message is cut to its slot so that it cannot run into the next one.
                lengths[count] = static_cast<std::size_t>(std::min<platform::NSInteger>(length, maxBytes));
                // Each message has a fixed slot of `maxBytes`: the third one, with `count` at 2,
                // starts at byte 32.
                std::copy(midi, midi + lengths[count], bytes.begin() + static_cast<std::ptrdiff_t>(count * maxBytes));
                ++count;
                return platform::noErr;
            });
    }

    // Builds new vectors, so it belongs after the rendering and outside a stretch in which
    // allocations are counted.
    std::vector<Sent> sent() const {
        std::vector<Sent> result;
        for (std::size_t i = 0; i < count; ++i) {
            const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(i * maxBytes);
            result.push_back({times[i], cables[i], Bytes(first, first + static_cast<std::ptrdiff_t>(lengths[i]))});
        }
        return result;
    }
    void clear() {
        // The storage keeps its size and old contents, and `refusing` stays as it is; a test that
        // sets it has to reset it.
        count = 0;
        calls = 0;
    }

    platform::AUMIDIOutputEventBlock block;
    bool refusing = false;
    std::size_t count = 0;
    std::size_t calls = 0;

private:
    // Once this many are kept, further messages are refused like any other. The most a test here
    // gathers without clearing is 500.
    static constexpr std::size_t capacity = 1024;
    // Enough for these tests, whose longest message at the host is six bytes.
    static constexpr std::size_t maxBytes = 16;
    std::vector<platform::AUEventSampleTime> times;
    std::vector<std::uint8_t> cables;
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> lengths;
};

// A stereo effect with two event output buses whose processBlock adds `emitted` to its output
// events (copying records only: nothing allocates).
class MIDIOutput : public WrapperTest {
protected:
    std::shared_ptr<AUv3Wrapper> makeUnit(std::vector<testsupport::BusConfig> eventOutputs) {
        testsupport::PluginConfig config = testsupport::stereoEffectConfig();
        config.component.eventOutputs = std::move(eventOutputs);
        // Reads `emitted` at each call, so a test can change the events between two renders
        // without building a new unit.
        config.component.onProcess = [this](ProcessData& data) {
            for (Event event : emitted) data.outputEvents->addEvent(event);
            // Throws after the events were added, so the output list is not empty when the call
            // fails. That is the case in which something could be sent by mistake.
            if (throwAfterAdding) throw std::runtime_error("processBlock fails");
            return resultOk;
        };
        return makeWrapper(config, "22");
    }
    // Keys is bus 0 and Drums bus 1, so their events are expected on cables 0 and 1.
    std::shared_ptr<AUv3Wrapper> makeUnit() { return makeUnit({{"Keys"}, {"Drums"}}); }

    // With the default of 64 frames the last valid offset is 63, and the sample times in the tests
    // advance by 64 from call to call.
    platform::OSStatus render(AUv3Wrapper& unit, double sampleTime, std::uint32_t frames = 64) {
        RenderCall call;
        call.frames = frames;
        call.sampleTime = sampleTime;
        call.pull = pull;
        return renderThroughHost(unit, output.prepare(frames), call);
    }

    std::vector<Event> emitted;
    bool throwAfterAdding = false;
    HostOutput output = HostOutput::nullBuffers(2);
    const platform::AURenderPullInputBlock pull = fillingPull(0.0f);
    // Belongs to the fixture, while the units are local to the tests. They are destroyed first, so
    // none is left holding a block whose host is gone.
    HostMIDIOutput host;
};

std::vector<std::string> namesOf(const std::shared_ptr<platform::NSArray>& names) {
    std::vector<std::string> result;
    // A value that is no string becomes a visible placeholder, so the comparison fails with a
    // readable text and no null pointer is followed.
    for (const platform::Value& name : *names) result.push_back(name.string() ? *name.string() : "(not a string)");
    return result;
}

TEST_F(MIDIOutput, OutputNamesAreThePlugInsEventOutputBuses) {
    struct Case {
        const char* what;
        std::vector<testsupport::BusConfig> buses;
        // Left empty, the plug-in reports its buses as configured. A value makes it claim another
        // count than it has, and a count that is negative or beyond what 8 bits can number gives
        // no names at all.
        std::optional<int32> count;
        std::vector<std::string> expected;
    } cases[] = {
        {"two buses", {{"Keys"}, {"Drums"}}, {}, {"Keys", "Drums"}},
        {"none", {}, {}, {}},
        {"a bus that cannot be described is named by its number",
         {{"Keys"}, {"Lost", arrangementStereo, {}, busTypeMain, busFlagDefaultActive, resultFalse}},
         {},
         {"Keys", "MIDI Out 2"}},
        {"a negative count", {{"Keys"}}, -1, {}},
        {"more than 8-bit cables can tell apart", {{"Keys"}}, 100000, {}},
    };
    for (const Case& c : cases) {
        testsupport::PluginConfig config = testsupport::stereoEffectConfig();
        config.component.eventOutputs = c.buses;
        config.component.eventOutputCount = c.count;
        auto unit = makeWrapper(config, "22");
        EXPECT_EQ(namesOf(unit->MIDIOutputNames()), c.expected) << c.what;
    }
    // Without a plug-in the array is empty but not null, since `namesOf` dereferences it.
    EXPECT_EQ(namesOf(makeWrapperWithoutPlugin()->MIDIOutputNames()), std::vector<std::string>()) << "no plug-in";
}

TEST_F(MIDIOutput, EventsReachTheHostInOrderAtTheCallsSampleTimePlusTheirOffsets) {
    auto unit = makeUnit();
    unit->setMIDIOutputEventBlock(host.block);
    ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
    const std::uint8_t identity[] = {0x7E, 0x7F, 0x06, 0x01};
    // The offsets are 0, 10, 5 and 63, out of order on purpose. Events go out in the order in
    // which they were added, so the message for 1010 is expected before the one for 1005.
    emitted = {noteOn(0, 60, 1.0f, 0), controller(2, 1, 64.0f / 127, 10, 1), sysEx(identity, 4, 5),
               noteOff(0, 60, 0.0f, 63)};
    ASSERT_EQ(render(*unit, 1000), platform::noErr);
    EXPECT_EQ(host.sent(), (std::vector<Sent>{{1000, 0, {0x90, 60, 127}},
                                              {1010, 1, {0xB2, 1, 64}},
                                              {1005, 0, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}},
                                              {1063, 0, {0x80, 60, 0}}}));

    // Every block sends its own events once: the list does not fill up over the calls.
    host.clear();
    // A hundred events in each of five blocks must give 500 messages. If the list were not emptied
    // between calls, earlier events would be sent again or new ones find no room.
    emitted.assign(100, noteOn(0, 61, 1.0f, 1));
    for (int block = 0; block < 5; ++block) ASSERT_EQ(render(*unit, 2000.0 + 64 * block), platform::noErr);
    EXPECT_EQ(host.count, 500u);
    EXPECT_EQ(host.sent().back(), (Sent{2000 + 64 * 4 + 1, 0, {0x90, 61, 127}}));
}

TEST_F(MIDIOutput, HostileEventsAreClampedOrDroppedAndTheRestStillGo) {
    auto unit = makeUnit();
    unit->setMIDIOutputEventBlock(host.block);
    ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
    // Three of the seven get through. With the block at 480, offset -500 becomes 0 and gives 480,
    // the largest offset becomes 63 and gives 543, and the last event on bus 1 gives 483. The four
    // dropped ones in between must not stop those that follow.
    emitted = {
        noteOn(0, 60, 1.0f, -500),                                // before the block: at its start
        noteOff(0, 60, 0.0f, std::numeric_limits<int32>::max()),  // past it: at its last frame
        noteOn(0, 62, 1.0f, 0, 2),                                // no such bus
        noteOn(0, 62, 1.0f, 0, -1),                               // no such bus
        sysEx(nullptr, 1000000),                                  // null data, absurd size
        noteOn(0, 300, 1.0f),                                     // no such key
        controller(0, 64, 1.0f, 3, 1),
    };
    ASSERT_EQ(render(*unit, 480), platform::noErr);
    EXPECT_EQ(host.sent(),
              (std::vector<Sent>{{480, 0, {0x90, 60, 127}}, {543, 0, {0x80, 60, 0}}, {483, 1, {0xB0, 64, 127}}}));

    // A host that refuses messages loses those and no others, and the call still succeeds.
    host.clear();
    host.refusing = true;
    ASSERT_EQ(render(*unit, 544), platform::noErr);
    // Each of the three messages was offered once: a refusal neither ends the sending nor causes
    // another try.
    EXPECT_EQ(host.calls, 3u);
    host.refusing = false;
    ASSERT_EQ(render(*unit, 608), platform::noErr);
    // Three and not six: the refused messages were not saved up for this block.
    EXPECT_EQ(host.count, 3u);

    // A sample time that is no number starts at 0; a processBlock that throws sends nothing.
    host.clear();
    emitted = {noteOn(0, 60, 1.0f, 7)};
    ASSERT_EQ(render(*unit, std::numeric_limits<double>::quiet_NaN()), platform::noErr);
    EXPECT_EQ(host.sent(), (std::vector<Sent>{{7, 0, {0x90, 60, 127}}}));
    host.clear();
    throwAfterAdding = true;
    // An exception from the plug-in becomes an error code for the host, and the event added before
    // the throw is not sent.
    EXPECT_EQ(render(*unit, 0), platform::kAudioUnitErr_InstanceInvalidated);
    EXPECT_EQ(host.count, 0u);
}

TEST_F(MIDIOutput, TheHostsBlockIsTakenWhenRenderResourcesAreAllocated) {
    auto unit = makeUnit();
    emitted = {noteOn(0, 60, 1.0f)};

    // None set: the events go nowhere, and nothing breaks.
    ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
    EXPECT_EQ(render(*unit, 0), platform::noErr);

    // Set while allocated: heard from the next allocation on.
    unit->setMIDIOutputEventBlock(host.block);
    EXPECT_EQ(unit->MIDIOutputEventBlock(), host.block);
    EXPECT_EQ(render(*unit, 64), platform::noErr);
    // `calls` and not `count`, which shows that the block was not called at all, rather than
    // called and refusing.
    EXPECT_EQ(host.calls, 0u);
    // Allocates again without releasing first; this is the moment at which the unit takes up the
    // block set above.
    ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
    EXPECT_EQ(render(*unit, 128), platform::noErr);
    EXPECT_EQ(host.count, 1u);

    // Taken away: the allocated unit keeps sending to the block it took; the next allocation
    // sends nothing.
    unit->setMIDIOutputEventBlock(nullptr);
    EXPECT_EQ(render(*unit, 192), platform::noErr);
    EXPECT_EQ(host.count, 2u);
    ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
    EXPECT_EQ(render(*unit, 256), platform::noErr);
    EXPECT_EQ(host.count, 2u);

    // A plug-in without event output buses sends nothing, whatever it adds.
    auto silent = makeUnit({});
    silent->setMIDIOutputEventBlock(host.block);
    ASSERT_EQ(silent->allocateRenderResourcesAndReturnError(nullptr), true);
    EXPECT_EQ(render(*silent, 0), platform::noErr);
    EXPECT_EQ(host.count, 2u);
}

TEST_F(MIDIOutput, SendingAllocatesAndLocksNothing) {
    auto unit = makeUnit();
    unit->setMIDIOutputEventBlock(host.block);
    ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
    static const std::uint8_t identity[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    // One event of each kind that has its own encoding, over both buses, so the measurement covers
    // every path to the host's block.
    emitted = {noteOn(0, 60, 0.8f, 0),  polyPressure(0, 60, 0.5f), controller(0, controllerPitchBend, 0.7f, 9, 1),
               sysEx(identity, 6, 12), noteOff(0, 60, 0.0f, 40)};
    ASSERT_EQ(render(*unit, 0), platform::noErr); // the first block may set up lazily

    constexpr int blocks = 200;
    int failures = 0;
    std::size_t allocations = 0;
    std::size_t locks = 0;
    {
        // Lives only around the render loop. The results are copied out before it ends and checked
        // afterwards, because the assertions may themselves allocate.
        Orvanne::AllocationHook hook;
        for (int block = 1; block <= blocks; ++block) {
            // Only resets the counter, so the count after the loop is that of the last block
            // alone.
            host.count = 0;
            // Counted rather than asserted, to keep the test framework's own work out of the
            // measured stretch.
            if (render(*unit, 64.0 * block) != platform::noErr) ++failures;
        }
        allocations = hook.allocations();
        locks = hook.locks();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
    // Shows that all five messages really went out; with nothing sent, the zero counts above would
    // mean little.
    EXPECT_EQ(host.count, 5u);
    EXPECT_EQ(plugin->violations(), std::vector<std::string>());
}

} // namespace
} // namespace wrappertest
