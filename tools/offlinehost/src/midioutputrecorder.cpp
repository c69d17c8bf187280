/*
 * Captures the MIDI sent through an output block into room made at construction, and turns it into
 * messages and text afterwards. The block shares ownership of the storage with the recorder, so a
 * block still held elsewhere stays valid after the recorder is gone. The block, messages(),
 * dropped() and clear() work on the same counters without a lock, so reading or clearing must not
 * overlap a render.
 */
#include "offlinehost/midioutputrecorder.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace Orvanne::Mox {

struct MIDIOutputRecorder::Storage {
    struct Entry {
        platform::AUEventSampleTime sampleTime;
        uint8 cable;
        // An index into bytes, where this message starts; messages are stored back to back in the
        // order they arrived.
        std::size_t first;
        std::size_t length;
    };
    std::vector<Entry> entries; // size() is the capacity; count the entries held
    std::vector<uint8> bytes;   // size() is the capacity; used the bytes held
    std::size_t count = 0;
    std::size_t used = 0;
    std::size_t dropped = 0;
};

MIDIOutputRecorder::MIDIOutputRecorder(std::size_t maxMessages, std::size_t maxBytes)
    : storage(std::make_shared<Storage>()) {
    storage->entries.resize(maxMessages);
    storage->bytes.resize(maxBytes);
    outputBlock = platform::makeBlock<platform::AUMIDIOutputEventBlock>(
        [kept = storage](platform::AUEventSampleTime sampleTime, uint8 cable, platform::NSInteger length,
                         const uint8* midiBytes) -> platform::OSStatus {
            // [render-thread] Fills room made before; never allocates.
            Storage& s = *kept;
            const auto size = length > 0 && midiBytes ? static_cast<std::size_t>(length) : 0;
            // A message is stored whole or not at all. used never exceeds bytes.size(), so the
            // subtraction cannot wrap: with 10 bytes of room and 8 used, a 3-byte message is
            // dropped, yet a later 2-byte one still fits.
            if (s.count == s.entries.size() || size > s.bytes.size() - s.used) {
                ++s.dropped;
                // The sender is told noErr even for a dropped message; the loss shows only in
                // dropped().
                return platform::noErr;
            }
            std::copy(midiBytes, midiBytes + size, s.bytes.begin() + static_cast<std::ptrdiff_t>(s.used));
            s.entries[s.count++] = {sampleTime, cable, s.used, size};
            s.used += size;
            return platform::noErr;
        });
}

std::vector<MIDIOutputRecorder::Message> MIDIOutputRecorder::messages() const {
    std::vector<Message> result;
    result.reserve(storage->count);
    for (std::size_t i = 0; i < storage->count; ++i) {
        const Storage::Entry& entry = storage->entries[i];
        const auto first = storage->bytes.begin() + static_cast<std::ptrdiff_t>(entry.first);
        result.push_back({entry.sampleTime, entry.cable,
                          std::vector<uint8>(first, first + static_cast<std::ptrdiff_t>(entry.length))});
    }
    return result;
}

std::size_t MIDIOutputRecorder::dropped() const { return storage->dropped; }

void MIDIOutputRecorder::clear() {
    // Only the counters go back. The vectors must keep their size, because that size is the
    // capacity the block checks against.
    storage->count = 0;
    storage->used = 0;
    storage->dropped = 0;
}

std::string MIDIOutputRecorder::countsByKind(const std::vector<Message>& messages) {
    // Channel messages by the high nibble of their status (8 to E), then system exclusive, then
    // anything else.
    static constexpr std::array<const char*, 9> names = {"note off",         "note on",    "poly pressure",
                                                         "control change",   "program change",
                                                         "channel pressure", "pitch bend", "system exclusive",
                                                         "other"};
    std::array<std::size_t, names.size()> counts{};
    for (const Message& message : messages) {
        // An empty message reads as status 0 and so is counted as "other".
        const uint8 status = message.bytes.empty() ? 0 : message.bytes[0];
        // The channel in the low nibble falls away: 0x93 >> 4 is 9, and 9 - 8 gives index 1, "note
        // on".
        if (status >= 0x80 && status < 0xF0) ++counts[static_cast<std::size_t>((status >> 4) - 8)];
        else if (status == 0xF0) ++counts[7];
        else ++counts[8];
    }
    std::string text;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (counts[k] == 0) continue;
        text += (text.empty() ? "" : ", ") + std::string(names[k]) + " " + std::to_string(counts[k]);
    }
    return text.empty() ? "none" : text;
}

std::string MIDIOutputRecorder::bytesText(const std::vector<uint8>& bytes) {
    std::string text;
    for (const uint8 byte : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", byte);
        text += (text.empty() ? "" : " ") + std::string(hex);
    }
    return text;
}

} // namespace Orvanne::Mox
