// MIDI messages per second through the MPE processor for a realistic MPE stream (notes on member
// channels, each with channel pressure, pitch bend and CC 74 moving while it sounds), fed one
// message per call as the render block does, beside a baseline that only scans the same bytes.
#include "baselineratio.h"
#include "hosting/mpeprocessor.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox::MPE;

namespace {

// One message of the stream: where it starts in the bytes and how long it is.
struct Message {
    uint32_t start;
    uint32_t length;
};

struct Stream {
    std::vector<uint8_t> bytes;
    std::vector<Message> messages;

    void add(std::initializer_list<uint8_t> message) {
        messages.push_back(Message{static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(message.size())});
        bytes.insert(bytes.end(), message);
    }
};

// Phrases of eight overlapping notes on member channels 1..8; while they sound, every channel
// sends pressure, bend and timbre in turn, as an MPE controller does when played.
Stream makeStream() {
    Stream stream;
    for (int phrase = 0; phrase < 64; ++phrase) {
        for (uint8_t voice = 0; voice < 8; ++voice)
            stream.add({static_cast<uint8_t>(0x91 + voice), static_cast<uint8_t>(48 + voice * 3 + phrase % 12),
                        static_cast<uint8_t>(60 + voice * 7)});
        for (int step = 0; step < 24; ++step) {
            for (uint8_t voice = 0; voice < 8; ++voice) {
                const auto channel = static_cast<uint8_t>(1 + voice);
                const auto wave = static_cast<uint8_t>((step * 5 + voice * 11) & 0x7F);
                stream.add({static_cast<uint8_t>(0xD0 | channel), wave});
                stream.add({static_cast<uint8_t>(0xE0 | channel), wave, static_cast<uint8_t>(0x38 + (step & 0x0F))});
                stream.add({static_cast<uint8_t>(0xB0 | channel), 74, static_cast<uint8_t>(127 - wave)});
            }
        }
        for (uint8_t voice = 0; voice < 8; ++voice)
            stream.add({static_cast<uint8_t>(0x81 + voice), static_cast<uint8_t>(48 + voice * 3 + phrase % 12), 40});
    }
    return stream;
}

// Does what a cheap real handler does: hands out identifiers and keeps the last values.
class SinkHandler : public Handler {
public:
    bool generateNewNoteID(int32& noteId) override {
        noteId = nextId++;
        return true;
    }
    void releaseNoteID(int32) override { ++released; }
    void onMPENoteOn(int32, uint32 pitch, float velocity) override { sum += pitch + velocity; }
    void onMPENoteOff(int32, uint32 pitch, float velocity) override { sum += pitch + velocity; }
    void onMPEControllerChange(int32 noteId, Controller controller, double value) override {
        sum += noteId + static_cast<uint32>(controller) + value;
    }
    void onOtherInput(const uint8_t* data, size_t size) override { sum += data[0] + size; }
    void onSysexInput(const uint8_t*, size_t size) override { sum += size; }
    void errorNoteDroppedBecauseNoNoteID(uint32) override { ++errors; }
    void errorNoteDroppedBecauseNoteStackFull(uint32, uint32) override { ++errors; }
    void errorNoteForNoteOffNotFound(uint32, uint32) override { ++errors; }
    void errorProgramChangeReceivedInMPEZone() override { ++errors; }

    double sum = 0;
    int32 nextId = 0;
    int64 released = 0;
    int64 errors = 0;
};

void BM_MPEProcessor(benchmark::State& state) {
    const Stream stream = makeStream();
    SinkHandler handler;
    Processor processor(&handler, 16);
    for (auto _ : state)
        for (const Message& message : stream.messages) processor.processMIDIInput(stream.bytes.data() + message.start, message.length);
    benchmark::DoNotOptimize(handler.sum);
    if (handler.errors != 0) state.SkipWithError("the stream should be clean MPE");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(stream.messages.size()));
}
BENCHMARK(BM_MPEProcessor);

// The baseline touches every byte of every message, one message at a time, and nothing else.
void BM_ScanBytesBaseline(benchmark::State& state) {
    const Stream stream = makeStream();
    uint64_t sum = 0;
    for (auto _ : state) {
        for (const Message& message : stream.messages) {
            const uint8_t* data = stream.bytes.data() + message.start;
            benchmark::DoNotOptimize(data);
            for (uint32_t i = 0; i < message.length; ++i) sum += data[i];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(stream.messages.size()));
}
BENCHMARK(BM_ScanBytesBaseline);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    BaselineRatioReporter reporter({BaselineRatioReporter::Pair{"BM_MPEProcessor", "BM_ScanBytesBaseline"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
