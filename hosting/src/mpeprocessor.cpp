/*
 * Cuts a raw MIDI buffer into messages and turns those on the zone's member channels into per-note
 * events on the handler. Byte input and the high-resolution calls meet in startNote, releaseNote
 * and applyController, so both work on the same held notes and last controller values of each
 * channel. Channel messages outside the zone, and controllers that no setup source names, go to
 * onOtherInput from the byte path, while the high-resolution calls answer false instead. An
 * unfinished sysex is the one piece of parser state that lasts from one buffer to the next.
 */
#include "hosting/mpeprocessor.h"

#include "hosting/midimessagelength.h"

#include <algorithm>

namespace Orvanne::Mox::MPE {

namespace {

constexpr size_t channelCount = 16;

// The low four bits are the channel, so 0x93 gives 3. The result cannot pass 15, which is why the
// byte path may index the channel table without a range test.
constexpr uint32 channelOf(const uint8_t* data) { return data[0] & 0x0Fu; }

// 7-bit values: the byte as it stands (a stray status byte where data is due is not masked).
double scale7(uint8_t byte) { return byte * (1.0 / 127.0); }

float velocityOf(uint8_t byte) { return static_cast<float>(byte) * (1.0f / 127.0f); }

} // namespace

struct Processor::Impl {
    // Not owned, and called without a null test: it must be valid for as long as input or reset
    // can arrive.
    Handler* handler;
    Setup setup;
    std::array<ChannelData, channelCount> channels;
    // The limit holds for each channel by itself, not for the zone as a whole.
    size_t maxNotes;
    // Set when a buffer ends before sysexEnd; the next buffer is then read as a continuation from
    // its first byte.
    bool sysexInProgress = false;
};

Processor::Processor(Handler* handler, size_t maxNotes)
    : impl(std::make_unique<Impl>(Impl{handler, Setup{}, {}, maxNotes, false})) {
    // startNote never goes beyond maxNotes entries and clear keeps a vector's capacity, so no
    // later note-on has to allocate.
    for (ChannelData& channel : impl->channels) channel.notes.reserve(maxNotes);
}

Processor::~Processor() = default;

const Setup& Processor::getSetup() const { return impl->setup; }

// Held notes and stored values stay as they are. endNote tests the new zone, so a note held on a
// channel that has left it is ended by reset, not by its note-off.
void Processor::changeSetup(const Setup& setup) { impl->setup = setup; }

// Both ends belong to the zone; a begin above the end makes it empty. The setup is not checked
// against channelCount, so callers that index the table with a channel from outside test that too.
bool Processor::inZone(uint32 channel) const {
    return impl->setup.memberBeginChannel <= channel && channel <= impl->setup.memberEndChannel;
}

// Ends each held note with release velocity 0 and gives its ID back after the note-off. The
// controller values, the setup and an open sysex are left alone.
void Processor::reset() {
    for (ChannelData& channel : impl->channels) {
        for (const Note& note : channel.notes) {
            impl->handler->onMPENoteOff(note.noteId, note.pitch, 0.0f);
            impl->handler->releaseNoteID(note.noteId);
        }
        channel.notes.clear();
    }
}

void Processor::processMIDIInput(const uint8_t* data, size_t size) {
    if (data == nullptr) size = 0; // nothing to read, whatever the count says
    size_t position = 0;
    while (true) {
        const size_t remaining = size - position;
        const uint8_t* current = data + position;
        // An open sysex is tested first because its continuation does not begin with sysexStart
        // and would otherwise be taken for stray data.
        if (impl->sysexInProgress || (remaining > 0 && current[0] == sysexStart)) {
            const uint8_t* end = std::find(current, current + remaining, sysexEnd);
            if (end == current + remaining) {
                impl->sysexInProgress = true;
                impl->handler->onSysexInput(current, remaining);
                return;
            }
            // The added 1 takes sysexEnd itself into the piece handed over.
            const size_t length = static_cast<size_t>(end - current) + 1;
            impl->handler->onSysexInput(current, length);
            impl->sysexInProgress = false;
            if (length >= remaining) return;
            position += length;
            continue;
        }
        // A byte below 0x80 is no status byte, so its message length is unknown and the rest of
        // the buffer is left unread.
        if (remaining == 0 || current[0] < 0x80) return;

        // This length moves the position; the sizes returned by the methods called below are not
        // used. It must be at least 1 for the loop to advance.
        const size_t length = messageLength(current[0]);
        // A message cut short by the end of the buffer is dropped whole.
        if (length > remaining) return;
        switch (current[0] >> 4) {
        case 0x8: onNoteOff(current, remaining); break;
        case 0x9: onNoteOn(current, remaining); break;
        case 0xA: onAftertouch(current, remaining); break;
        case 0xB: onController(current, remaining); break;
        case 0xC: onProgramChange(current, remaining); break;
        case 0xD: onChannelPressure(current, remaining); break;
        case 0xE: onPitchWheel(current, remaining); break;
        default: impl->handler->onOtherInput(current, 1); break;
        }
        if (length >= remaining) return;
        position += length;
    }
}

size_t Processor::onNoteOff(const uint8_t* data, size_t) {
    endNote(data, data[2]);
    return 3;
}

size_t Processor::onNoteOn(const uint8_t* data, size_t) {
    const uint32 channel = channelOf(data);
    const uint8_t velocity = data[2];
    // By MIDI convention a note-on with velocity 0 is a note-off. endNote makes its own zone test,
    // so this can come first.
    if (velocity == 0) {
        endNote(data, 0);
        return 3;
    }
    if (!inZone(channel)) {
        impl->handler->onOtherInput(data, 3);
        return 3;
    }
    startNote(channel, data[1], velocityOf(velocity));
    return 3;
}

void Processor::startNote(uint32 channel, uint32 pitch, float velocity) {
    ChannelData& state = impl->channels[channel];
    // Tested before an ID is generated, so a note refused here leaves no ID to give back.
    if (state.notes.size() >= impl->maxNotes) {
        impl->handler->errorNoteDroppedBecauseNoteStackFull(channel, pitch);
        return;
    }
    int32 noteId = 0;
    if (!impl->handler->generateNewNoteID(noteId)) {
        impl->handler->errorNoteDroppedBecauseNoNoteID(pitch);
        return;
    }
    state.notes.push_back(Note{noteId, pitch}); // within the room reserved at construction
    impl->handler->onMPENoteOn(noteId, pitch, velocity);
    // The new note starts from the channel's latest values, which may have arrived before it. The
    // indices 0, 1 and 2 must match the numeric values of Pressure, X and Y, since applyController
    // stores by those.
    impl->handler->onMPEControllerChange(noteId, Controller::Pressure, state.values[0]);
    impl->handler->onMPEControllerChange(noteId, Controller::X, state.values[1]);
    impl->handler->onMPEControllerChange(noteId, Controller::Y, state.values[2]);
}

void Processor::endNote(const uint8_t* data, uint8_t releaseVelocity) {
    const uint32 channel = channelOf(data);
    if (!inZone(channel)) {
        impl->handler->onOtherInput(data, 3);
        return;
    }
    releaseNote(channel, data[1], velocityOf(releaseVelocity));
}

void Processor::releaseNote(uint32 channel, uint32 pitch, float releaseVelocity) {
    std::vector<Note>& notes = impl->channels[channel].notes;
    // Notes are appended in order, so the oldest with this pitch ends first: with 60 held as IDs 5
    // and 6, the first note-off ends 5.
    const auto held = std::find_if(notes.begin(), notes.end(), [pitch](const Note& note) { return note.pitch == pitch; });
    if (held == notes.end()) {
        impl->handler->errorNoteForNoteOffNotFound(channel, pitch);
        return;
    }
    const int32 noteId = held->noteId;
    // The iterator is still needed for the erase below, so the handler must not change this
    // channel's notes from these two callbacks.
    impl->handler->onMPENoteOff(noteId, pitch, releaseVelocity);
    impl->handler->releaseNoteID(noteId);
    notes.erase(held);
}

size_t Processor::onAftertouch(const uint8_t* data, size_t) {
    updateController(data, 3, sourceChannelPressure, scale7(data[2]));
    return 3;
}

size_t Processor::onController(const uint8_t* data, size_t) {
    updateController(data, 3, data[1], scale7(data[2]));
    return 3;
}

size_t Processor::onProgramChange(const uint8_t* data, size_t) {
    if (inZone(channelOf(data)))
        impl->handler->errorProgramChangeReceivedInMPEZone();
    else
        impl->handler->onOtherInput(data, 2);
    return 2;
}

size_t Processor::onChannelPressure(const uint8_t* data, size_t) {
    updateController(data, 2, sourceChannelPressure, scale7(data[1]));
    return 2;
}

size_t Processor::onPitchWheel(const uint8_t* data, size_t) {
    // The first data byte holds the low seven bits, the second the high seven. Bytes 0x00 0x40
    // give 64 * 128 = 8192, scaled to just over 0.5; the masks keep the result within 0 to 1.
    const uint32 bend = (static_cast<uint32>(data[2] & 0x7F) << 7) | (data[1] & 0x7Fu);
    updateController(data, 3, sourcePitchBend, bend * (1.0 / 16383.0));
    return 3;
}

void Processor::updateController(const uint8_t* data, size_t length, uint32 source, double value) {
    if (!applyController(channelOf(data), source, value)) impl->handler->onOtherInput(data, length);
}

bool Processor::applyController(uint32 channel, uint32 source, double value) {
    const Setup& setup = impl->setup;
    Controller slot;
    // The first match wins: a source set for both pressure and X drives pressure alone.
    if (setup.pressureSource == source)
        slot = Controller::Pressure;
    else if (setup.xSource == source)
        slot = Controller::X;
    else if (setup.ySource == source)
        slot = Controller::Y;
    else
        return false;
    if (channel >= channelCount || !inZone(channel)) return false;
    ChannelData& state = impl->channels[channel];
    // Stored even when no note is held, so that the next note on this channel starts with it.
    state.values[static_cast<size_t>(slot)] = value;
    for (const Note& note : state.notes) impl->handler->onMPEControllerChange(note.noteId, slot, value);
    return true;
}

// ---- High-resolution input ----

bool Processor::noteOn(uint32 channel, uint32 pitch, float velocity) {
    if (channel >= channelCount || !inZone(channel)) return false;
    // True says that the channel is in the zone, not that a note began: a full channel or a
    // missing ID is reported through the handler.
    startNote(channel, pitch, velocity);
    return true;
}

bool Processor::noteOff(uint32 channel, uint32 pitch, float velocity) {
    if (channel >= channelCount || !inZone(channel)) return false;
    releaseNote(channel, pitch, velocity);
    return true;
}

bool Processor::controllerChange(uint32 channel, uint32 source, double value) {
    return applyController(channel, source, value);
}

bool Processor::programChange(uint32 channel) {
    // No test against channelCount is needed, as nothing is indexed by the channel.
    if (!inZone(channel)) return false;
    impl->handler->errorProgramChangeReceivedInMPEZone();
    return true;
}

// Finds the same note that releaseNote would end next. The zone is not consulted, and noteId is
// left untouched when the answer is false.
bool Processor::heldNote(uint32 channel, uint32 pitch, int32& noteId) const {
    if (channel >= channelCount) return false;
    for (const Note& note : impl->channels[channel].notes)
        if (note.pitch == pitch) {
            noteId = note.noteId;
            return true;
        }
    return false;
}

} // namespace Orvanne::Mox::MPE
