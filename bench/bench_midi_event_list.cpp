// MIDI messages per second into the plug-in's event input, three ways a host can hand one block's
// 64 messages (16 notes starting, 16 mod-wheel moves, 16 pitch bends, 16 notes ending), through
// the MPE handler on its plain route as the render block hands them:
//   - 64 render events of type 8, one message each (the baseline);
//   - one render event of type 10 whose MIDI 1.0 list holds them in one packet of 64 words;
//   - one of type 10 whose MIDI 2.0 list holds them in two packets of 64 words.
// Prints the ratio of each list to the records.
#include "baselineratio.h"
#include "hosting/eventlist.h"
#include "hosting/mpeprocessor.h"
#include "hosting/parameterchanges.h"
#include "platform/aurenderevent.h"
#include "wrapper/midieventlistinput.h"
#include "wrapper/mpehandler.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace {

constexpr int notes = 16;

// The handler wired as the render engine wires it, on the plain route.
struct Input {
    Input() {
        context.inputEvents = &events;
        context.outputParamChanges = &changes;
        context.mpeProcessor = &processor;
        context.enableMPEProcessing.store(false);
    }
    // Empties what a block made, as the render call does after processBlock.
    void endBlock() {
        events.clear();
        changes.clearQueue();
    }

    EventList events{128};
    ParameterChanges changes{16};
    MPEHandler handler;
    MPEHandler::Context context;
    MPE::Processor processor{&handler, 16};
};

// The block's messages as MIDI 1.0 bytes: status, data 1, data 2.
std::vector<std::array<uint8, 3>> messages() {
    std::vector<std::array<uint8, 3>> all;
    for (int k = 0; k < notes; ++k) all.push_back({0x90, static_cast<uint8>(48 + k), 100});
    for (int k = 0; k < notes; ++k) all.push_back({0xB0, 1, static_cast<uint8>(8 * k)});
    for (int k = 0; k < notes; ++k) all.push_back({0xE0, 0, static_cast<uint8>(32 + k)});
    for (int k = 0; k < notes; ++k) all.push_back({0x80, static_cast<uint8>(48 + k), 64});
    return all;
}

// The same message as a MIDI 2.0 one: values scaled up to their full range.
std::array<uint32, 2> midi2(const std::array<uint8, 3>& m) {
    const uint32 first = 0x40000000u | static_cast<uint32>(m[0]) << 16;
    switch (m[0] >> 4) {
    case 0xB: return {first | static_cast<uint32>(m[1]) << 8, static_cast<uint32>(m[2]) << 25};
    case 0xE: return {first, (static_cast<uint32>(m[2]) << 7 | m[1]) << 18};
    default: return {first | static_cast<uint32>(m[1]) << 8, static_cast<uint32>(m[2]) << 25};
    }
}

// A type-10 record holding packets (each at most 64 words), in storage of its own.
struct ListRecord {
    explicit ListRecord(const std::vector<std::vector<uint32>>& packets, platform::MIDIProtocolID protocol)
        : storage(platform::AUMIDIEventListMaxBytes / 8) {
        auto* event = reinterpret_cast<platform::AURenderEvent*>(storage.data());
        event->head.eventType = platform::AURenderEventMIDIEventList;
        platform::MIDIEventList* list = &event->MIDIEventsList.eventList;
        platform::MIDIEventPacket* packet = platform::MIDIEventListInit(list, protocol);
        for (const auto& words : packets)
            packet = platform::MIDIEventListAdd(list, platform::AUMIDIEventListMaxBytes - 20, packet, 0, words.size(),
                                                words.data());
    }
    const platform::AUMIDIEventList& record() const {
        return reinterpret_cast<const platform::AURenderEvent*>(storage.data())->MIDIEventsList;
    }
    std::vector<std::uint64_t> storage;
};

void BM_Type8Records(benchmark::State& state) {
    const auto all = messages();
    std::vector<platform::AURenderEvent> records(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        records[i].MIDI.eventType = platform::AURenderEventMIDI;
        records[i].MIDI.length = 3;
        for (int b = 0; b < 3; ++b) records[i].MIDI.data[b] = all[i][static_cast<std::size_t>(b)];
    }
    Input input;
    for (auto _ : state) {
        for (const platform::AURenderEvent& record : records) input.handler.handleMIDIEvent(input.context, record.MIDI, 0.0);
        benchmark::DoNotOptimize(input.events.getEventCount());
        input.endBlock();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.size()));
}
BENCHMARK(BM_Type8Records);

void runList(benchmark::State& state, const ListRecord& list, std::size_t messageCount) {
    Input input;
    for (auto _ : state) {
        handleMIDIEventList(input.handler, input.context, list.record(), 0.0);
        benchmark::DoNotOptimize(input.events.getEventCount());
        input.endBlock();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(messageCount));
}

void BM_Midi1EventList(benchmark::State& state) {
    const auto all = messages();
    std::vector<uint32> words;
    for (const auto& m : all) words.push_back(0x20000000u | static_cast<uint32>(m[0]) << 16 | m[1] << 8 | m[2]);
    runList(state, ListRecord({words}, platform::kMIDIProtocol_1_0), all.size());
}
BENCHMARK(BM_Midi1EventList);

void BM_Midi2EventList(benchmark::State& state) {
    const auto all = messages();
    std::vector<std::vector<uint32>> packets(2);
    for (std::size_t i = 0; i < all.size(); ++i)
        for (uint32 word : midi2(all[i])) packets[i < all.size() / 2 ? 0 : 1].push_back(word);
    runList(state, ListRecord(packets, platform::kMIDIProtocol_2_0), all.size());
}
BENCHMARK(BM_Midi2EventList);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    BaselineRatioReporter reporter({{"BM_Midi1EventList", "BM_Type8Records"}, {"BM_Midi2EventList", "BM_Type8Records"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
