// MIDI for a unit that takes it: a note started by a render event and one started through
// scheduleMIDIEventBlock both sound and, once ended, decay to silence within the tail time; held
// notes end in silence on All Notes Off (control change 123) alone, as a host's stop sends it.
// A unit without audio output that sends MIDI (a MIDI processor) is heard through its
// MIDIOutputEventBlock instead: the notes must come out there, each ended by a note off.
#include "checks.h"

#include "checkcontext.h"
#include "tailwait.h"
#include "checkedrender.h"

#include "offlinehost/midioutputrecorder.h"

#include <algorithm>
#include <array>

namespace Orvanne::Mox::Validation {
namespace {

constexpr double held = 0.3;
// A note must reach this peak to count as sounding: -60 dBFS.
constexpr float soundLevel = 1e-3f;

void requireMIDI(const CheckContext& context) {
    if (!context.profile().takesMIDI) throw CheckSkipped("an effect: it takes no MIDI");
}

// Renders held seconds and requires sound in them.
void requireSound(OfflineHost& host, RenderSchedule* schedule, const std::string& what) {
    Channels output;
    renderFramesChecked(host, framesIn(held, standardRate), schedule, &output);
    const float peak = peakOf(output);
    require(peak >= soundLevel, what + " gave no sound: the output peaks at " + levelText(peak));
}

// Renders on for the tail time and a margin, then requires silence.
void requireSilenceAfterTail(OfflineHost& host, RenderSchedule* schedule, const std::string& what) {
    host.idle();
    const double tail = host.audioUnit()->tailTime();
    const double wait = std::min(longestTailWait, tail + tailMargin);
    renderFramesChecked(host, framesIn(wait, standardRate), schedule);
    Channels after;
    renderFramesChecked(host, framesIn(measuredSilence, standardRate), schedule, &after);
    const float left = peakOf(after);
    require(left <= silenceLevel, secondsText(wait) + " after " + what + " (tail time " + secondsText(tail) +
                                      ") the output still peaks at " + levelText(left));
}

// ---- A MIDI processor: what comes out of its MIDI output

// A host over a new unit, prepared with recorder as its MIDI output.
std::unique_ptr<OfflineHost> makeListeningHost(CheckContext& context, MIDIOutputRecorder& recorder) {
    auto host = context.makeHost();
    host->audioUnit()->setMIDIOutputEventBlock(recorder.block());
    context.prepare(*host);
    return host;
}

// Requires that the unit sent a note on since clear, and that every note on it sent was ended
// after it: by a note off (or a note on of velocity 0) of its channel and key, or by All Sound
// Off or All Notes Off (control change 120, 123) on its channel.
void requireNotesSentAndEnded(const MIDIOutputRecorder& recorder, const std::string& what) {
    const auto messages = recorder.messages();
    require(recorder.dropped() == 0, "the unit sent more MIDI than " + what + " can explain");
    std::array<std::array<int, 128>, 16> held{};
    std::size_t started = 0;
    for (const auto& message : messages) {
        const auto& bytes = message.bytes;
        if (bytes.empty() || bytes[0] < 0x80 || bytes[0] >= 0xF0) continue;
        const std::size_t channel = bytes[0] & 0x0F;
        const uint8 kind = bytes[0] & 0xF0;
        const bool keyed = bytes.size() >= 3 && bytes[1] < 128;
        if (kind == 0x90 && keyed && bytes[2] > 0) {
            ++held[channel][bytes[1]];
            ++started;
        } else if ((kind == 0x80 || kind == 0x90) && keyed) {
            held[channel][bytes[1]] = std::max(0, held[channel][bytes[1]] - 1);
        } else if (kind == 0xB0 && bytes.size() >= 3 && (bytes[1] == 120 || bytes[1] == 123)) {
            held[channel].fill(0);
        }
    }
    require(started > 0, what + " sent no note on through MIDIOutputEventBlock (" +
                             MIDIOutputRecorder::countsByKind(messages) + ")");
    for (std::size_t channel = 0; channel < 16; ++channel)
        for (std::size_t key = 0; key < 128; ++key)
            require(held[channel][key] == 0, what + " left a note on of MIDI channel " + std::to_string(channel + 1) +
                                                 ", key " + std::to_string(key) + " without its note off");
}

std::string midiNotesOut(CheckContext& context) {
    MIDIOutputRecorder recorder;
    auto host = makeListeningHost(context, recorder);
    const uint64 heldFrames = framesIn(held, standardRate);

    const auto first = static_cast<uint8>(context.between(48, 72));
    RenderSchedule schedule;
    schedule.noteOn(100, 0, first, 100).noteOff(heldFrames, 0, first);
    renderFramesChecked(*host, heldFrames + standardBlock, &schedule);
    requireNotesSentAndEnded(recorder, "a note on and off as render events");

    recorder.clear();
    const auto scheduleMIDI = host->audioUnit()->scheduleMIDIEventBlock();
    require(scheduleMIDI != nullptr, "the audio unit gives no scheduleMIDIEventBlock");
    const auto second = static_cast<uint8>(context.between(48, 72));
    const uint8 noteOn[] = {0x90, second, 100};
    const uint8 noteOff[] = {0x80, second, 0};
    (*scheduleMIDI)(platform::AUEventSampleTimeImmediate, 0, 3, noteOn);
    renderFramesChecked(*host, heldFrames);
    (*scheduleMIDI)(platform::AUEventSampleTimeImmediate, 0, 3, noteOff);
    renderFramesChecked(*host, standardBlock);
    requireNotesSentAndEnded(recorder, "a note on and off through scheduleMIDIEventBlock");
    return "notes by render event and through scheduleMIDIEventBlock come out of MIDIOutputEventBlock, each ended";
}

std::string allNotesOffOut(CheckContext& context) {
    MIDIOutputRecorder recorder;
    auto host = makeListeningHost(context, recorder);
    RenderSchedule schedule;
    for (const uint8 note : {60, 64, 67}) schedule.noteOn(0, 0, note, 100);
    schedule.noteOn(50, 1, 55, 90);
    renderFramesChecked(*host, framesIn(held, standardRate), &schedule);
    const uint64 at = host->position();
    for (const uint8 channel : {0, 1}) schedule.midi(at, {static_cast<uint8>(0xB0 | channel), 123, 0});
    renderFramesChecked(*host, framesIn(held, standardRate), &schedule);
    requireNotesSentAndEnded(recorder, "4 held notes on 2 channels and All Notes Off");
    return "4 held notes on 2 channels come out of MIDIOutputEventBlock and end on All Notes Off";
}

// ---- A unit heard in its audio

std::string midiNotes(CheckContext& context) {
    requireMIDI(context);
    if (context.profile().sendsMIDIOnly()) return midiNotesOut(context);
    auto host = context.makePreparedHost();
    const uint64 heldFrames = framesIn(held, standardRate);

    // A render event, a little into the first block.
    const auto first = static_cast<uint8>(context.between(48, 72));
    RenderSchedule schedule;
    schedule.noteOn(100, 0, first, 100).noteOff(heldFrames, 0, first);
    requireSound(*host, &schedule, "a note on as a render event");
    requireSilenceAfterTail(*host, &schedule, "its note off");

    // The same through the unit's MIDI scheduling, as a host's MIDI thread sends it.
    const auto scheduleMIDI = host->audioUnit()->scheduleMIDIEventBlock();
    require(scheduleMIDI != nullptr, "the audio unit gives no scheduleMIDIEventBlock");
    const auto second = static_cast<uint8>(context.between(48, 72));
    const uint8 noteOn[] = {0x90, second, 100};
    const uint8 noteOff[] = {0x80, second, 0};
    (*scheduleMIDI)(platform::AUEventSampleTimeImmediate, 0, 3, noteOn);
    requireSound(*host, nullptr, "a note on through scheduleMIDIEventBlock");
    (*scheduleMIDI)(platform::AUEventSampleTimeImmediate, 0, 3, noteOff);
    requireSilenceAfterTail(*host, nullptr, "its note off through scheduleMIDIEventBlock");
    return "notes started as render events and through scheduleMIDIEventBlock sound and end in silence";
}

std::string allNotesOff(CheckContext& context) {
    requireMIDI(context);
    if (context.profile().sendsMIDIOnly()) return allNotesOffOut(context);
    auto host = context.makePreparedHost();
    // A chord on MIDI channel 1 and a note on channel 2, never ended by a note off.
    RenderSchedule schedule;
    for (const uint8 note : {60, 64, 67}) schedule.noteOn(0, 0, note, 100);
    schedule.noteOn(50, 1, 55, 90);
    requireSound(*host, &schedule, "a chord");
    const uint64 at = host->position();
    for (const uint8 channel : {0, 1}) schedule.midi(at, {static_cast<uint8>(0xB0 | channel), 123, 0});
    requireSilenceAfterTail(*host, &schedule, "All Notes Off on the channels of the held notes");
    return "4 held notes on 2 channels end in silence on All Notes Off";
}

} // namespace

std::vector<Check> midiChecks() {
    return {
        {"midi-notes",
         "notes by render event and by scheduleMIDIEventBlock sound, and end in silence within the tail after note off",
         midiNotes},
        {"all-notes-off", "held notes end in silence on All Notes Off (control change 123) alone", allNotesOff},
    };
}

} // namespace Orvanne::Mox::Validation
