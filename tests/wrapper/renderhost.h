// What the render tests play as the audio-unit host: an output buffer list (null data pointers,
// or memory of the host's own), render-event lists whose records hold their bytes, pull blocks,
// and one render call through the host-facing render block or the internal one.
//
// Everything is made before rendering, so a render call made with these allocates nothing of the
// test's own.
#pragma once

#include "platform/aublocks.h"
#include "platform/audiobufferlist.h"
#include "platform/aurenderevent.h"
#include "wrapper/auv3wrapper.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace wrappertest {

// Render events of one call, linked in the order they were added.
class RenderEvents {
public:
    // Type 1, or 2 with a ramp.
    RenderEvents& parameter(platform::AUParameterAddress address, float value, std::int64_t sampleTime = 0,
                            std::uint32_t rampFrames = 0) {
        platform::AURenderEvent& event = add(sizeof(platform::AURenderEvent));
        event.parameter.eventType = rampFrames ? platform::AURenderEventParameterRamp : platform::AURenderEventParameter;
        event.parameter.eventSampleTime = sampleTime;
        event.parameter.rampDurationSampleFrames = rampFrames;
        event.parameter.parameterAddress = address;
        event.parameter.value = value;
        return *this;
    }
    // Type 8, or 9 for a message that starts with 0xF0; the record holds all the bytes.
    RenderEvents& midi(std::int64_t sampleTime, std::initializer_list<std::uint8_t> bytes) {
        return midiRecord(sampleTime, bytes, static_cast<std::uint16_t>(bytes.size()), bytes.size());
    }
    // A MIDI record whose length field says length, with room for storedBytes bytes (at least
    // bytes, which start it; the rest are zeros).
    RenderEvents& midiRecord(std::int64_t sampleTime, std::initializer_list<std::uint8_t> bytes, std::uint16_t length,
                             std::size_t storedBytes) {
        platform::AURenderEvent& event = add(platform::AUMIDIEventRecordSize(std::max(storedBytes, bytes.size())));
        const bool sysex = bytes.size() > 0 && *bytes.begin() == 0xF0;
        event.MIDI.eventType = sysex ? platform::AURenderEventMIDISysEx : platform::AURenderEventMIDI;
        event.MIDI.eventSampleTime = sampleTime;
        event.MIDI.length = length;
        std::memcpy(reinterpret_cast<std::uint8_t*>(&event) + platform::AUMIDIEventBytesOffset, bytes.begin(),
                    bytes.size());
        return *this;
    }
    // Type 10: a MIDI event list with one packet per entry of packets (each its words), made with
    // the platform's MIDIEventListAdd, in a record of exactly the bytes it takes.
    RenderEvents& eventList(std::int64_t sampleTime, const std::vector<std::vector<std::uint32_t>>& packets,
                            platform::MIDIProtocolID protocol = platform::kMIDIProtocol_2_0) {
        std::size_t bytes = offsetof(platform::AUMIDIEventList, eventList) + platform::kMIDIEventListHeaderSize;
        for (const auto& words : packets) bytes += platform::kMIDIEventPacketHeaderSize + 4 * words.size();
        platform::AURenderEvent& event = addExact(bytes);
        setListHeader(event, sampleTime);
        platform::MIDIEventList* list = &event.MIDIEventsList.eventList;
        const std::size_t listSize = bytes - offsetof(platform::AUMIDIEventList, eventList);
        platform::MIDIEventPacket* packet = platform::MIDIEventListInit(list, protocol);
        for (const auto& words : packets)
            packet = platform::MIDIEventListAdd(list, listSize, packet, 0, words.size(), words.data());
        return *this;
    }
    // Type 10 as a host that lies might lay it out: numPackets, then body (the packets' raw words:
    // time stamp low and high, word count, words, ...), in a record of exactly storedBytes bytes
    // (the body cut there, zeros after it).
    RenderEvents& rawEventList(std::int64_t sampleTime, std::uint32_t numPackets, const std::vector<std::uint32_t>& body,
                               std::size_t storedBytes) {
        platform::AURenderEvent& event = addExact(storedBytes);
        setListHeader(event, sampleTime);
        event.MIDIEventsList.eventList.protocol = platform::kMIDIProtocol_2_0;
        event.MIDIEventsList.eventList.numPackets = numPackets;
        const std::size_t at = offsetof(platform::AUMIDIEventList, eventList) + platform::kMIDIEventListHeaderSize;
        std::memcpy(reinterpret_cast<std::uint8_t*>(&event) + at, body.data(),
                    std::min(body.size() * 4, storedBytes - at));
        return *this;
    }
    // Any other type.
    RenderEvents& other(std::uint8_t type, std::int64_t sampleTime = 0) {
        platform::AURenderEvent& event = add(sizeof(platform::AURenderEvent));
        event.head.eventType = static_cast<platform::AURenderEventType>(type);
        event.head.eventSampleTime = sampleTime;
        return *this;
    }

    // The first record, or null for no events.
    const platform::AURenderEvent* head() const { return events.empty() ? nullptr : events.front(); }

private:
    platform::AURenderEvent& add(std::size_t bytes) { return addExact(std::max(bytes, sizeof(platform::AURenderEvent))); }
    // Storage of exactly bytes (whole 8-byte units), so that the address sanitizer sees any read
    // beyond it.
    platform::AURenderEvent& addExact(std::size_t bytes) {
        storage.push_back(std::make_unique<std::uint64_t[]>((bytes + 7) / 8));
        auto* event = reinterpret_cast<platform::AURenderEvent*>(storage.back().get());
        if (!events.empty()) events.back()->head.next = event;
        events.push_back(event);
        return *event;
    }
    static void setListHeader(platform::AURenderEvent& event, std::int64_t sampleTime) {
        event.head.eventType = platform::AURenderEventMIDIEventList;
        event.head.eventSampleTime = sampleTime;
    }

    std::vector<std::unique_ptr<std::uint64_t[]>> storage;
    std::vector<platform::AURenderEvent*> events;
};

// The host's output list for one bus: `count` buffers that either carry null data pointers (the
// audio unit gives its own) or point at the host's memory.
class HostOutput {
public:
    static constexpr std::uint32_t capacity = 4096;

    static HostOutput nullBuffers(std::uint32_t count) { return HostOutput(count, false); }
    static HostOutput ownBuffers(std::uint32_t count) { return HostOutput(count, true); }

    // Sets every buffer as the host hands it over for a call of frames frames (host memory filled
    // with fill first).
    platform::AudioBufferList* prepare(std::uint32_t frames, float fill = 0) {
        for (std::uint32_t j = 0; j < list->mNumberBuffers; ++j) {
            platform::AudioBuffer& buffer = list->buffer(j);
            buffer.mNumberChannels = 1;
            buffer.mDataByteSize = frames * sizeof(float);
            buffer.mData = hostOwned ? memory[j].data() : nullptr;
            for (float& sample : memory[j]) sample = fill;
        }
        return list.get();
    }
    platform::AudioBufferList* get() { return list.get(); }
    // The host's own memory of buffer j.
    float* hostMemory(std::uint32_t j) { return memory[j].data(); }
    // The first frames samples of what buffer j points at now.
    std::vector<float> samples(std::uint32_t j, std::uint32_t frames) const {
        const auto* data = static_cast<const float*>(list->buffer(j).mData);
        return data ? std::vector<float>(data, data + frames) : std::vector<float>();
    }

private:
    HostOutput(std::uint32_t count, bool own)
        : list(platform::allocateAudioBufferList(count)), memory(count, std::vector<float>(capacity)), hostOwned(own) {}

    platform::AudioBufferListPtr list;
    std::vector<std::vector<float>> memory;
    bool hostOwned;
};

// A pull block that fills every buffer of bus b with value + b and answers status.
inline platform::AURenderPullInputBlock fillingPull(float value, platform::OSStatus status = platform::noErr) {
    return platform::makeBlock<platform::AURenderPullInputBlock>(
        [value, status](platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp*,
                        platform::AUAudioFrameCount frames, platform::NSInteger bus,
                        platform::AudioBufferList* list) -> platform::OSStatus {
            for (std::uint32_t j = 0; j < list->mNumberBuffers; ++j) {
                auto* data = static_cast<float*>(list->buffer(j).mData);
                for (std::uint32_t f = 0; f < frames; ++f) data[f] = value + static_cast<float>(bus);
            }
            return status;
        });
}

// One render call's arguments besides the output list.
struct RenderCall {
    std::uint32_t frames = 64;
    platform::NSInteger bus = 0;
    const platform::AURenderEvent* events = nullptr;
    platform::AURenderPullInputBlock pull;
    double sampleTime = 0;
    std::uint64_t hostTime = 0;
    platform::AudioUnitRenderActionFlags* flags = nullptr;

    platform::AudioTimeStamp timestamp() const {
        platform::AudioTimeStamp stamp{};
        stamp.mSampleTime = sampleTime;
        stamp.mHostTime = hostTime;
        stamp.mFlags = platform::kAudioTimeStampSampleHostTimeValid;
        return stamp;
    }
};

// Through the block hosts call (the platform's checks and scheduled MIDI included).
inline platform::OSStatus renderThroughHost(Orvanne::Mox::AUv3Wrapper& unit, platform::AudioBufferList* output,
                                            const RenderCall& call) {
    const platform::AudioTimeStamp stamp = call.timestamp();
    return (*unit.renderBlock())(call.flags, &stamp, call.frames, call.bus, output, call.events, call.pull);
}

// Straight into a block of internalRenderBlock, as a host that kept it would.
inline platform::OSStatus renderDirectly(const platform::AUInternalRenderBlock& block,
                                         platform::AudioBufferList* output, const RenderCall& call) {
    const platform::AudioTimeStamp stamp = call.timestamp();
    return (*block)(call.flags, &stamp, call.frames, call.bus, output, call.events, call.pull);
}

} // namespace wrappertest
