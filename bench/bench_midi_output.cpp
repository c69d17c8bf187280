// The render path's MIDI output: a block's 128 output events (notes, controllers, a system-exclusive
// message) sent as MIDI 1.0 messages to a host block that copies them, beside a baseline that hands
// the host the same bytes already encoded. The ratio is what encoding, clamping and framing cost.
#include "baselineratio.h"

#include "hosting/eventlist.h"
#include "orvanne/mox/midimapping.h"
#include "wrapper/midioutputforwarder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace {

// Both benchmarks deliver the same 128 messages per iteration to a HostSink through the same type
// of block. One starts from the events fill() makes and lets the forwarder translate them, the
// other from byte vectors built before timing starts. fill() and the baseline's table follow the
// same i % 4 cycle, 32 messages of each kind, so a change to one must be made in the other or the
// ratio compares different work.
constexpr int32 eventsPerBlock = 128;
constexpr uint32 frames = 512;
// The body without its framing bytes; the baseline's copy carries 0xF0 and 0xF7 around it. Events
// are given a pointer to this array, so it has to outlive them.
const std::uint8_t sysExBody[] = {0x7E, 0x7F, 0x06, 0x01};

// What a host does with a message: copies it out.
struct HostSink {
    std::array<std::uint8_t, 64> last{};
    std::uint64_t taken = 0;
    platform::OSStatus take(platform::NSInteger length, const std::uint8_t* bytes) {
        // Copies at most the 64 bytes that last can hold; a longer message is cut but still
        // counted.
        std::memcpy(last.data(), bytes, static_cast<std::size_t>(std::min<platform::NSInteger>(length, 64)));
        ++taken;
        return platform::noErr;
    }
};

void fill(EventList& events) {
    for (int32 i = 0; i < eventsPerBlock; ++i) {
        Event e{};
        // Four frames apart, so the last event lies at 127 * 4 = 508, inside the 512-frame block.
        // More events per block would need a longer block.
        e.sampleOffset = i * 4;
        switch (i % 4) {
        case 0:
            e.type = Event::noteOnEvent;
            e.noteOn = {0, static_cast<int16>(40 + i % 40), 0, 0.8f, 0, -1};
            break;
        case 1:
            e.type = Event::noteOffEvent;
            e.noteOff = {0, static_cast<int16>(40 + i % 40), 0, -1, 0};
            break;
        case 2:
            e.type = Event::controllerEvent;
            e.controller = {1, controllerPitchBend, 0.25f};
            break;
        default:
            e.type = Event::dataEvent;
            e.data = {sizeof sysExBody, dataTypeMidiSysEx, sysExBody};
            break;
        }
        events.addEvent(e);
    }
}

void BM_ForwardOutputEvents(benchmark::State& state) {
    EventList events(eventsPerBlock);
    fill(events);
    // Declared before the forwarder, whose block refers to it, so that it is destroyed after it.
    HostSink sink;
    MIDIOutputForwarder forwarder;
    forwarder.connect(platform::makeBlock<platform::AUMIDIOutputEventBlock>(
                          [&sink](platform::AUEventSampleTime, std::uint8_t, platform::NSInteger length,
                                  const std::uint8_t* bytes) { return sink.take(length, bytes); }),
                      1);
    double sampleTime = 0;
    // The list is filled once and sent again each time; only the block's start time moves.
    for (auto _ : state) {
        forwarder.send(events, sampleTime, frames);
        sampleTime += frames;
    }
    benchmark::DoNotOptimize(sink.taken);
    state.SetItemsProcessed(state.iterations() * eventsPerBlock);
}
BENCHMARK(BM_ForwardOutputEvents);

// The same messages, encoded beforehand, through the same kind of block.
void BM_PreEncodedBaseline(benchmark::State& state) {
    std::vector<std::vector<std::uint8_t>> messages;
    for (int32 i = 0; i < eventsPerBlock; ++i) {
        switch (i % 4) {
        // Velocity 0.8 from fill() in seven bits: 0.8 * 127 = 101.6, rounded to 102.
        case 0: messages.push_back({0x90, static_cast<std::uint8_t>(40 + i % 40), 102}); break;
        case 1: messages.push_back({0x80, static_cast<std::uint8_t>(40 + i % 40), 0}); break;
        // Bend 0.25 on channel 1 as 14 bits, low seven first: 0x20 << 7 is 4096, a quarter of the
        // range.
        case 2: messages.push_back({0xE1, 0x00, 0x20}); break;
        default: messages.push_back({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}); break;
        }
    }
    HostSink sink;
    const auto block = platform::makeBlock<platform::AUMIDIOutputEventBlock>(
        [&sink](platform::AUEventSampleTime, std::uint8_t, platform::NSInteger length, const std::uint8_t* bytes) {
            return sink.take(length, bytes);
        });
    platform::AUEventSampleTime sampleTime = 0;
    for (auto _ : state) {
        // Uses the offsets fill() gives its events, so the host block sees the same times from
        // both sides.
        for (int32 i = 0; i < eventsPerBlock; ++i) {
            const auto& message = messages[static_cast<std::size_t>(i)];
            (*block)(sampleTime + i * 4, 0, static_cast<platform::NSInteger>(message.size()), message.data());
        }
        sampleTime += frames;
    }
    benchmark::DoNotOptimize(sink.taken);
    // Counted per message, as in the other benchmark, so the two rates can be divided directly.
    state.SetItemsProcessed(state.iterations() * eventsPerBlock);
}
BENCHMARK(BM_PreEncodedBaseline);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The measured benchmark comes first and its baseline second; both names must match the
    // registered functions.
    BaselineRatioReporter reporter({BaselineRatioReporter::Pair{"BM_ForwardOutputEvents", "BM_PreEncodedBaseline"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
