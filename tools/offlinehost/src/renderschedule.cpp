/*
 * Keeps parameter and MIDI events sorted by sample position and hands each render block its share
 * as a linked list. The event records lie in storage in adding order, while records holds their
 * positions and word offsets in time order, so sorting never moves an event. Adding can reallocate
 * storage, and eventsForBlock() links the events anew, so a returned list holds only until the
 * next of either call.
 */
#include "offlinehost/renderschedule.h"

#include <algorithm>
#include <cstring>

namespace Orvanne::Mox {

RenderSchedule& RenderSchedule::parameter(uint64 position, platform::AUParameterAddress address, float value,
                                          uint32 rampFrames) {
    platform::AURenderEvent& event = add(position, sizeof(platform::AURenderEvent));
    event.parameter.eventType = rampFrames ? platform::AURenderEventParameterRamp : platform::AURenderEventParameter;
    event.parameter.rampDurationSampleFrames = rampFrames;
    event.parameter.parameterAddress = address;
    event.parameter.value = value;
    return *this;
}

RenderSchedule& RenderSchedule::midi(uint64 position, std::initializer_list<uint8> bytes) {
    return midi(position, bytes.begin(), bytes.size());
}

RenderSchedule& RenderSchedule::midi(uint64 position, const uint8* bytes, std::size_t length) {
    // Null, empty or overlong input adds nothing and is not reported.
    if (!bytes || length == 0 || length > maxMIDIBytes) return *this;
    platform::AURenderEvent& event = add(position, platform::AUMIDIEventRecordSize(length));
    event.MIDI.eventType = bytes[0] == 0xF0 ? platform::AURenderEventMIDISysEx : platform::AURenderEventMIDI;
    event.MIDI.length = static_cast<uint16>(length);
    // Copied by byte offset, since a long message runs past the end of AURenderEvent into the
    // extra room add() reserved.
    std::memcpy(reinterpret_cast<uint8*>(&event) + platform::AUMIDIEventBytesOffset, bytes, length);
    return *this;
}

RenderSchedule& RenderSchedule::noteOn(uint64 position, uint8 channel, uint8 note, uint8 velocity) {
    // The masks wrap values into range: channel 17 becomes 1, and velocity 200 becomes 72.
    return midi(position, {static_cast<uint8>(0x90 | (channel & 0x0F)), static_cast<uint8>(note & 0x7F),
                           static_cast<uint8>(velocity & 0x7F)});
}

RenderSchedule& RenderSchedule::noteOff(uint64 position, uint8 channel, uint8 note, uint8 velocity) {
    return midi(position, {static_cast<uint8>(0x80 | (channel & 0x0F)), static_cast<uint8>(note & 0x7F),
                           static_cast<uint8>(velocity & 0x7F)});
}

void RenderSchedule::clear() {
    storage.clear();
    records.clear();
}

platform::AURenderEvent& RenderSchedule::add(uint64 position, std::size_t bytes) {
    // Rounded up to whole 8-byte words so that the next record starts on a word boundary: 61 bytes
    // take (61 + 7) / 8 = 8 words.
    const std::size_t words = (std::max(bytes, sizeof(platform::AURenderEvent)) + 7) / 8;
    const Record record{position, storage.size(), records.size()};
    storage.resize(storage.size() + words, 0);
    // After every event at the same or an earlier position: adding order is kept.
    const auto at = std::upper_bound(records.begin(), records.end(), position,
                                     [](uint64 p, const Record& r) { return p < r.position; });
    records.insert(at, record);
    auto* event = reinterpret_cast<platform::AURenderEvent*>(storage.data() + record.word);
    // The sample time is the position; eventsForBlock links the records.
    event->head.eventSampleTime = static_cast<platform::AUEventSampleTime>(position);
    return *event;
}

platform::AURenderEvent* RenderSchedule::recordAt(std::size_t index) {
    return reinterpret_cast<platform::AURenderEvent*>(storage.data() + records[index].word);
}

const platform::AURenderEvent* RenderSchedule::eventsForBlock(uint64 start, uint32 frames) {
    if (frames == 0) return nullptr;
    // The range excludes its end: start 512 with 512 frames takes positions 512 to 1023, and an
    // event at 1024 falls to the next block.
    const uint64 end = start + frames;
    auto first = std::lower_bound(records.begin(), records.end(), start,
                                  [](const Record& r, uint64 p) { return r.position < p; });
    platform::AURenderEvent* head = nullptr;
    platform::AURenderEvent* previous = nullptr;
    for (auto it = first; it != records.end() && it->position < end; ++it) {
        platform::AURenderEvent* event = recordAt(static_cast<std::size_t>(it - records.begin()));
        // Removes a link left by an earlier call, which could otherwise lead on past this block.
        event->head.next = nullptr;
        if (previous) previous->head.next = event;
        else head = event;
        previous = event;
    }
    return head;
}

} // namespace Orvanne::Mox
