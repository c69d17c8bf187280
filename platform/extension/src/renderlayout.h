// The shared memory of an out-of-process audio unit's render calls, laid out once when render
// resources are allocated:
//
//     offset 0     RenderDoorbellWords (renderdoorbell.h)
//     then         RenderCallHeader: what the host says of the call (frames, time stamp, the bus,
//                  the musical context and transport values, the input pulls' statuses) and what
//                  the extension answers (status, action flags, MIDI output bytes)
//     then         the render events of the call (renderevents.h), eventCapacity bytes
//     then         the MIDI the audio unit sent during the call, midiOutputCapacity bytes
//     then         each input bus's channels, then each output bus's: maximumFrames floats each
//
// Both sides compute the layout from the same request (frames and channel counts, sent with the
// memory); the extension refuses memory whose size differs. Values the extension writes are read
// by the host with their bounds checked: it may be broken or hostile.
#pragma once

#include "controlmessage.h"
#include "renderdoorbell.h"

#include "platform/audiotimestamp.h"
#include "platform/aublocks.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::ipc {

inline constexpr std::uint32_t maximumRemoteBuses = 32;
inline constexpr std::uint32_t maximumRemoteFrames = 16384;
inline constexpr std::size_t remoteEventCapacity = 64 * 1024;
inline constexpr std::size_t remoteMIDIOutputCapacity = 32 * 1024;

// What the host asks of the layout (sent with allocate).
struct RenderLayoutRequest {
    std::uint32_t maximumFrames = 0;
    std::vector<std::uint32_t> inputChannels;  // per input bus (0 for a disabled bus)
    std::vector<std::uint32_t> outputChannels; // per output bus
    bool renderingOffline = false;
    bool hasMusicalContext = false;
    bool hasTransportState = false;
    bool hasMIDIOutput = false;
};

void writeLayoutRequest(ControlMessageWriter& writer, const RenderLayoutRequest& request);
RenderLayoutRequest readLayoutRequest(ControlMessageReader& reader);

// Context values of one call, gathered by the host from its blocks before the call.
struct RenderContextValues {
    std::uint32_t musicalContextAnswered = 0; // the musical context block answered true
    std::uint32_t transportStateAnswered = 0;
    double tempo = 0;
    double timeSignatureNumerator = 0;
    std::int64_t timeSignatureDenominator = 0;
    double beatPosition = 0;
    std::int64_t sampleOffsetToNextBeat = 0;
    double measureDownbeatPosition = 0;
    std::uint64_t transportStateFlags = 0;
    double samplePosition = 0;
    double cycleStartBeatPosition = 0;
    double cycleEndBeatPosition = 0;
};

struct RenderCallHeader {
    // Host → extension.
    AudioTimeStamp timestamp;
    std::uint32_t frames;
    std::uint32_t outputBus;
    std::uint32_t actionFlags;
    std::uint32_t eventCount;
    std::uint32_t eventBytes;
    std::int32_t inputStatus[maximumRemoteBuses]; // what each input bus's pull answered
    RenderContextValues context;
    // The scheduling of the host's render thread, which the extension's render thread takes on.
    std::int32_t schedulingPolicy;
    std::int32_t schedulingPriority;
    // Extension → host.
    std::int32_t status;
    std::uint32_t answeredActionFlags;
    std::uint32_t midiOutputBytes;
};

class RenderLayout {
public:
    // The layout for request; nothing, with problem, for frames of 0 or above
    // maximumRemoteFrames, more than maximumRemoteBuses buses a side, or more than
    // AVAudioFormat::kMaxChannelCount channels on a bus.
    static std::optional<RenderLayout> make(const RenderLayoutRequest& request, std::string& problem);

    std::size_t size() const { return totalSize; }
    const RenderLayoutRequest& request() const { return asked; }

    RenderDoorbellWords* doorbell(void* base) const { return static_cast<RenderDoorbellWords*>(base); }
    RenderCallHeader* header(void* base) const { return at<RenderCallHeader>(base, headerOffset); }
    std::uint8_t* events(void* base) const { return at<std::uint8_t>(base, eventsOffset); }
    std::uint8_t* midiOutput(void* base) const { return at<std::uint8_t>(base, midiOutputOffset); }
    // Channel channel of input bus bus: maximumFrames floats.
    float* input(void* base, std::uint32_t bus, std::uint32_t channel) const {
        return at<float>(base, inputOffsets[bus] + channel * channelBytes);
    }
    float* output(void* base, std::uint32_t bus, std::uint32_t channel) const {
        return at<float>(base, outputOffsets[bus] + channel * channelBytes);
    }

private:
    template <class T>
    static T* at(void* base, std::size_t offset) {
        return reinterpret_cast<T*>(static_cast<std::uint8_t*>(base) + offset);
    }

    RenderLayoutRequest asked;
    std::size_t headerOffset = 0;
    std::size_t eventsOffset = 0;
    std::size_t midiOutputOffset = 0;
    std::size_t channelBytes = 0;
    std::vector<std::size_t> inputOffsets;
    std::vector<std::size_t> outputOffsets;
    std::size_t totalSize = 0;
};

} // namespace platform::ipc
