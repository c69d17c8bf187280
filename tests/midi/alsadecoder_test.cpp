// The ALSA sequencer system's event decoding: sequencer events into complete MIDI messages.
#include "platform/alsamidieventdecoder.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace platform;

namespace {

using Bytes = std::vector<Byte>;

// Copies the bytes out, so that an expected message can be compared without depending on what the
// decoder does with its buffer in later calls.
Bytes decoded(ALSAMIDIEventDecoder& decoder, const snd_seq_event_t& event) {
    const auto bytes = decoder.decode(event);
    return Bytes(bytes.begin(), bytes.end());
}

snd_seq_event_t event(const std::function<void(snd_seq_event_t&)>& fill) {
    snd_seq_event_t e;
    // The set macros fill only the fields they need, and a local event starts with undefined
    // content, so it is cleared before the fill runs.
    snd_seq_ev_clear(&e);
    fill(e);
    return e;
}

} // namespace

TEST(ALSAMIDIEventDecoder, ChannelEventsBecomeCompleteMessages) {
    struct Case {
        const char* trace;
        snd_seq_event_t event;
        Bytes expected;
    };
    // Channels count from 0 in the event and sit in the low four bits of the status: note on for
    // channel 2 is 0x90 + 2 = 0x92. Pitch bend is signed in the event and gets 8192 added. Centre
    // 0 becomes 0x2000, sent as the low seven bits 0x00 and then the high seven bits 0x40.
    const Case cases[] = {
        {"note on, channel 3", event([](auto& e) { snd_seq_ev_set_noteon(&e, 2, 60, 100); }), {0x92, 60, 100}},
        {"note on with velocity 0 stays a note on", event([](auto& e) { snd_seq_ev_set_noteon(&e, 0, 61, 0); }),
         {0x90, 61, 0}},
        {"note off", event([](auto& e) { snd_seq_ev_set_noteoff(&e, 15, 127, 64); }), {0x8F, 127, 64}},
        {"key pressure", event([](auto& e) { snd_seq_ev_set_keypress(&e, 1, 60, 33); }), {0xA1, 60, 33}},
        {"controller", event([](auto& e) { snd_seq_ev_set_controller(&e, 0, 7, 100); }), {0xB0, 7, 100}},
        {"program change", event([](auto& e) { snd_seq_ev_set_pgmchange(&e, 9, 42); }), {0xC9, 42}},
        {"channel pressure", event([](auto& e) { snd_seq_ev_set_chanpress(&e, 4, 90); }), {0xD4, 90}},
        {"pitch bend lowest", event([](auto& e) { snd_seq_ev_set_pitchbend(&e, 0, -8192); }), {0xE0, 0x00, 0x00}},
        {"pitch bend centre", event([](auto& e) { snd_seq_ev_set_pitchbend(&e, 1, 0); }), {0xE1, 0x00, 0x40}},
        {"pitch bend highest", event([](auto& e) { snd_seq_ev_set_pitchbend(&e, 2, 8191); }), {0xE2, 0x7F, 0x7F}},
        {"14-bit controller: MSB and LSB messages, each with its status",
         event([](auto& e) {
             // The value is 100 * 128 + 5. The upper part goes to controller 7 and the lower to
             // controller 7 + 32 = 39. The macro marks the event as a plain controller, so the
             // type is changed after it.
             snd_seq_ev_set_controller(&e, 0, 7, (100 << 7) | 5);
             e.type = SND_SEQ_EVENT_CONTROL14;
         }),
         {0xB0, 7, 100, 0xB0, 39, 5}},
    };
    ALSAMIDIEventDecoder decoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        EXPECT_EQ(decoded(decoder, c.event), c.expected);
    }
}

TEST(ALSAMIDIEventDecoder, RepeatedStatusIsKeptNotRunning) {
    ALSAMIDIEventDecoder decoder;
    const auto first = event([](auto& e) { snd_seq_ev_set_noteon(&e, 0, 60, 100); });
    const auto second = event([](auto& e) { snd_seq_ev_set_noteon(&e, 0, 64, 100); });
    EXPECT_EQ(decoded(decoder, first), (Bytes{0x90, 60, 100}));
    // Has the same status byte as the message before. It must be sent again, since each result is
    // used as a message of its own.
    EXPECT_EQ(decoded(decoder, second), (Bytes{0x90, 64, 100}));
    EXPECT_EQ(decoded(decoder, first), (Bytes{0x90, 60, 100}));
}

TEST(ALSAMIDIEventDecoder, SystemExclusiveLongerThanTheBufferComesOutWhole) {
    ALSAMIDIEventDecoder decoder(16);
    // Tries one length that fits, one that fills the 16 bytes exactly, one that is a byte too
    // long, and one far beyond.
    for (const std::size_t length : {std::size_t(6), std::size_t(16), std::size_t(17), std::size_t(1000)}) {
        SCOPED_TRACE(length);
        Bytes sysex(length, 0x55);
        sysex.front() = 0xF0;
        sysex.back() = 0xF7;
        // The event stores only a pointer to the bytes, so the vector has to outlive the decode
        // call.
        auto e = event([&](auto& ev) { snd_seq_ev_set_sysex(&ev, static_cast<unsigned>(sysex.size()), sysex.data()); });
        EXPECT_EQ(decoded(decoder, e), sysex);
    }
    EXPECT_EQ(decoder.bufferSize(), 1000u);
    // The grown buffer still serves short messages.
    EXPECT_EQ(decoded(decoder, event([](auto& e) { snd_seq_ev_set_noteoff(&e, 0, 1, 2); })), (Bytes{0x80, 1, 2}));
}

TEST(ALSAMIDIEventDecoder, EventsWithoutMIDIGiveNothing) {
    ALSAMIDIEventDecoder decoder;
    const auto announcement = event([](auto& e) {
        e.type = SND_SEQ_EVENT_PORT_START;
        e.data.addr.client = 20;
        e.data.addr.port = 0;
    });
    Byte sysex[] = {0xF0, 1, 2, 0xF7};
    const auto fixedLengthSysex = event([&](auto& e) {
        snd_seq_ev_set_sysex(&e, sizeof sysex, sysex);
        // Changes only the length bits. The type still says system exclusive, but fixed length
        // means the data lies inside the event, so the decoder must not follow it as a pointer.
        e.flags = (e.flags & ~SND_SEQ_EVENT_LENGTH_MASK) | SND_SEQ_EVENT_LENGTH_FIXED; // malformed
    });
    EXPECT_TRUE(decoded(decoder, announcement).empty());
    EXPECT_TRUE(decoded(decoder, fixedLengthSysex).empty());
    EXPECT_TRUE(decoded(decoder, event([](auto& e) { e.type = SND_SEQ_EVENT_NONE; })).empty());
}
