/*
 * Shares a fixed set of voices among incoming notes and mixes them. Notes are found by identifier,
 * or by channel and pitch when they carry none (-1); a start counter tells which voice is oldest.
 * Pitch bend is common to all voices: setPitchBend only sets the target, and render moves towards
 * it in short steps between stretches of audio.
 */
#include "examples/instrument/voicepool.h"

#include "examples/instrument/noteexpression.h"

#include <algorithm>
#include <cmath>

namespace Orvanne::Examples::Instrument {
namespace {

// The bend's glide: quick enough to follow a wheel, slow enough not to click.
constexpr double bendSmoothingSeconds = 0.005;
// Closer than this (a hundredth of a cent) is there: the glide ends exactly on the target.
constexpr double bendSettled = 1e-4;

} // namespace

void VoicePool::setSampleRate(double rate) {
    if (!(rate > 0)) return;
    sampleRate = rate;
    for (Voice& voice : voices) voice.setSampleRate(rate);
}

void VoicePool::reset() {
    for (Voice& voice : voices) voice.stop();
    applyBend(targetBend); // nothing sounds that could click
}

void VoicePool::setPitchBend(double semitones) {
    if (std::isfinite(semitones)) targetBend = semitones;
}

void VoicePool::stepBend(int32 frames) {
    if (currentBend == targetBend) return;
    // The step depends on the frames it covers, so a shorter last stretch moves less and the glide
    // keeps its pace: 240 frames at 48000 Hz cover about 63 percent of the distance.
    const double distance = targetBend - currentBend;
    // Silent voices cannot click: they take the bend at once, so a note played next starts there.
    if (std::abs(distance) < bendSettled || activeCount() == 0) applyBend(targetBend);
    else applyBend(currentBend + distance * (1.0 - std::exp(-frames / (bendSmoothingSeconds * sampleRate))));
}

void VoicePool::applyBend(double semitones) {
    currentBend = semitones;
    for (Voice& voice : voices) voice.setBend(semitones);
}

Voice* VoicePool::byNoteId(int32 noteId) {
    // -1 marks a note without an identifier, so it must not match voices that carry none either.
    if (noteId == -1) return nullptr;
    for (Voice& voice : voices)
        if (voice.isActive() && voice.noteId() == noteId) return &voice;
    return nullptr;
}

const Voice* VoicePool::findNote(int32 noteId) const {
    return const_cast<VoicePool*>(this)->byNoteId(noteId);
}

// Released voices are passed over, so when the same key sounds twice, the first note-off ends the
// older note and the second the newer one.
Voice* VoicePool::heldByPitch(int16 channel, int16 pitch) {
    Voice* oldest = nullptr;
    for (Voice& voice : voices) {
        if (!voice.isActive() || voice.isReleased() || voice.channel() != channel || voice.pitch() != pitch) continue;
        if (!oldest || voice.order() < oldest->order()) oldest = &voice;
    }
    return oldest;
}

// Prefers a free voice, then the oldest one already released, and only then the oldest still held,
// so a held note is cut off last.
Voice* VoicePool::voiceForNewNote() {
    Voice* oldestReleased = nullptr;
    Voice* oldestHeld = nullptr;
    for (Voice& voice : voices) {
        if (!voice.isActive()) return &voice;
        Voice*& oldest = voice.isReleased() ? oldestReleased : oldestHeld;
        if (!oldest || voice.order() < oldest->order()) oldest = &voice;
    }
    return oldestReleased ? oldestReleased : oldestHeld;
}

void VoicePool::noteOn(const Mox::NoteOnEvent& event, double attackSeconds, double releaseSeconds) {
    if (event.pitch < 0 || event.pitch > 127) return;
    // A note-on without positive velocity counts as a note-off, as is usual in MIDI.
    if (!(event.velocity > 0)) {
        Mox::NoteOffEvent off{};
        off.channel = event.channel;
        off.pitch = event.pitch;
        off.noteId = event.noteId;
        noteOff(off, releaseSeconds);
        return;
    }
    // An identifier belongs to one note: an older voice that still carries it lets go of it.
    while (Voice* older = byNoteId(event.noteId)) {
        // The release may go on sounding, so the identifier has to be dropped as well: otherwise
        // the search would find the same voice again and the loop would not end.
        older->release(releaseSeconds);
        older->dropNoteId();
    }
    NoteStart note;
    note.noteId = event.noteId;
    note.channel = event.channel;
    note.pitch = event.pitch;
    note.tuningCents = std::isfinite(event.tuning) ? event.tuning : 0.0f;
    note.velocity = event.velocity;
    voiceForNewNote()->start(note, nextOrder++, attackSeconds);
}

void VoicePool::noteOff(const Mox::NoteOffEvent& event, double releaseSeconds) {
    Voice* voice = event.noteId != -1 ? byNoteId(event.noteId) : heldByPitch(event.channel, event.pitch);
    if (voice) voice->release(releaseSeconds);
}

void VoicePool::noteExpression(const Mox::NoteExpressionValueEvent& event) {
    // Expression reaches notes only through their identifier; for a note without one, or one that
    // has ended, the event is ignored.
    Voice* voice = byNoteId(event.noteId);
    if (!voice) return;
    switch (event.noteExpressionType) {
    case Mox::noteExpressionVolume: voice->setVolume(event.value); break;
    case Mox::noteExpressionTuning: voice->setTuning(event.value); break;
    case Mox::noteExpressionBrightness: voice->setBrightness(event.value); break;
    case pressureExpressionType: voice->setPressure(event.value); break;
    default: break;
    }
}

void VoicePool::polyPressure(const Mox::PolyPressureEvent& event) {
    Voice* voice = event.noteId != -1 ? byNoteId(event.noteId) : heldByPitch(event.channel, event.pitch);
    if (voice) voice->setPressure(event.pressure);
}

void VoicePool::render(float* left, float* right, int32 frames, double brightness) {
    for (int32 done = 0; done < frames; done += bendStepFrames) {
        // The last stretch may be shorter than a full step. The bend moves before the voices
        // render, so all of them play a stretch at the same bend.
        const int32 count = std::min(bendStepFrames, frames - done);
        stepBend(count);
        for (Voice& voice : voices)
            voice.render(left ? left + done : nullptr, right ? right + done : nullptr, count, brightness);
    }
}

int32 VoicePool::activeCount() const {
    int32 count = 0;
    for (const Voice& voice : voices)
        if (voice.isActive()) ++count;
    return count;
}

} // namespace Orvanne::Examples::Instrument
