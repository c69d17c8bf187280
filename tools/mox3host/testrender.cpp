/*
 * Renders a test signal offline through a prepared unit and prints what went in and what came out.
 * runTestRender first counts the input buses, and that decides the rest: a unit with inputs gets a
 * sine and a check of the output's frequency, one without gets a schedule of notes. One
 * renderFrames call does the whole render, and its buffers then feed the level table. The MIDI
 * recorder, emptied just before, is printed last if the unit names MIDI outputs.
 */
#include "testrender.h"

#include "texttable.h"

#include "offlinehost/frequency.h"
#include "offlinehost/levels.h"
#include "offlinehost/testsignal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace Orvanne::Mox {
namespace {

// Messages of the MIDI output listed one by one.
constexpr std::size_t listedMessages = 8;

void addLevels(TextTable& table, const char* kind, uint32 bus, uint32 channel, const std::vector<float>& samples) {
    const ChannelLevels levels = measureLevels(samples.data(), samples.size());
    table.addRow({kind, std::to_string(bus), "channel " + std::to_string(channel), dBFSText(levels.rmsDBFS()),
                  dBFSText(levels.peakDBFS())});
}

// The counts cover the whole recording, the table its first eight messages; a sample time of 24000
// at 48000 Hz shows as 0.500 seconds.
void printMIDIOutput(std::ostream& out, const MIDIOutputRecorder& midiOutput, double sampleRate) {
    const auto messages = midiOutput.messages();
    out << "\nMIDI output\n  " << messages.size() << " messages: " << MIDIOutputRecorder::countsByKind(messages)
        << '\n';
    if (midiOutput.dropped() > 0) out << "  (" << midiOutput.dropped() << " more did not fit the recording)\n";
    if (messages.empty()) return;
    TextTable table({TextTable::Align::right, TextTable::Align::right, TextTable::Align::right, TextTable::Align::left});
    table.addRow({"sample time", "seconds", "cable", "bytes"});
    char seconds[32];
    for (std::size_t i = 0; i < std::min(messages.size(), listedMessages); ++i) {
        const auto& message = messages[i];
        std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(message.sampleTime) / sampleRate);
        table.addRow({std::to_string(message.sampleTime), seconds, std::to_string(message.cable),
                      MIDIOutputRecorder::bytesText(message.bytes)});
    }
    table.print(out, "  ");
    if (messages.size() > listedMessages) out << "  ... and " << messages.size() - listedMessages << " more\n";
}

} // namespace

bool runTestRender(std::ostream& out, OfflineHost& host, const HostOptions& options, MIDIOutputRecorder& midiOutput,
                   std::string& error) {
    const RenderSetup& setup = host.setup();
    // Rounded, so that a product falling just short of a whole number does not lose a frame; 2 s
    // at 48000 Hz are 96000 frames.
    const auto total = static_cast<uint64>(std::llround(options.seconds * setup.sampleRate));
    const uint32 outputChannels = host.outputChannelCount();
    // Buses are counted upwards until one reports no channels, so the host has to answer 0 for the
    // index past the last bus; a bus behind one without channels is not counted.
    uint32 inputBuses = 0;
    while (host.inputChannelCount(inputBuses) > 0) ++inputBuses;
    const bool effect = inputBuses > 0;

    const SineSource sine(testToneFrequency, setup.sampleRate, fromDBFS(testToneLevel));
    RenderSchedule schedule;
    char line[160];
    if (effect) {
        host.setInput(sine.source());
        std::snprintf(line, sizeof line, "%.3f s of a %.0f Hz sine at %.0f dBFS on every input channel", options.seconds,
                      testToneFrequency, testToneLevel);
    } else {
        host.setInput(nullptr);
        const uint32 notes = addTestPhrase(schedule, setup.sampleRate, total);
        std::snprintf(line, sizeof line,
                      "%.3f s of MIDI notes: %u notes of a C4 E4 G4 C5 arpeggio, velocity 100, MIDI channel 1",
                      options.seconds, notes);
    }
    // Rounded up to take in a shorter last block: 96000 frames in blocks of 512 make 188 calls,
    // the last of 256 frames.
    const uint64 blocks = (total + setup.maxFrames - 1) / setup.maxFrames;
    out << "\nTest render\n  " << line << "\n  " << setup.sampleRate << " Hz, " << blocks << " render calls of up to "
        << setup.maxFrames << " frames, output bus " << setup.outputBus << "\n";

    std::vector<std::vector<float>> rendered;
    midiOutput.clear();
    const platform::OSStatus status = host.renderFrames(total, &schedule, rendered);
    if (status != platform::noErr) {
        // The position is turned into a call number counted from 1: frame 1024 with blocks of 512
        // is render call 3.
        const uint64 failed = host.position();
        error = "render call " + std::to_string(failed / setup.maxFrames + 1) + " (from frame " + std::to_string(failed) +
                ") failed: " + renderStatusText(status);
        return false;
    }
    host.idle();

    TextTable table({TextTable::Align::left, TextTable::Align::right, TextTable::Align::left, TextTable::Align::right,
                     TextTable::Align::right});
    table.addRow({"", "bus", "", "RMS", "peak"});
    if (effect) {
        // The input is worked out again from the same sine rather than recorded; one buffer serves
        // all input channels because they were fed the same tone.
        std::vector<float> played(total);
        for (uint64 f = 0; f < total; ++f) played[f] = sine.sampleAt(f);
        for (uint32 bus = 0; bus < inputBuses; ++bus)
            for (uint32 c = 0; c < host.inputChannelCount(bus); ++c) addLevels(table, "input", bus, c, played);
    }
    for (uint32 c = 0; c < outputChannels; ++c) addLevels(table, "output", setup.outputBus, c, rendered[c]);
    out << "\nLevels\n";
    if (inputBuses == 0 && outputChannels == 0) out << "  (no audio buses)\n";
    else table.print(out, "  ");
    // Only a unit fed the single tone has one frequency to look for; the arpeggio has several.
    if (effect && outputChannels > 0) {
        const auto frequency = estimateFrequency(rendered[0].data(), rendered[0].size(), setup.sampleRate);
        // The 0 is not printed: without a frequency the output below says "none found".
        std::snprintf(line, sizeof line, "%.2f Hz", frequency.value_or(0));
        out << "  output tone (channel 0): " << (frequency ? line : "none found") << '\n';
    }
    const auto midiOutputs = host.audioUnit()->MIDIOutputNames();
    if (midiOutputs && midiOutputs->count() > 0) printMIDIOutput(out, midiOutput, setup.sampleRate);
    return true;
}

} // namespace Orvanne::Mox
