/*
 * Turns a request of frames and channel counts into byte offsets within one shared block, and
 * carries that request through control messages. RenderLayout::make checks the limits first, then
 * places doorbell, header, events, MIDI output and channel buffers one after another, each
 * starting on a multiple of 64. The offsets follow from the request and compile-time sizes alone,
 * so no offset has to be sent.
 */
#include "renderlayout.h"

#include "platform/avaudioformat.h"

namespace platform::ipc {
namespace {

constexpr std::size_t alignment = 64;

// Rounds up to a multiple of 64: 400 becomes 448, while 448 stays as it is.
std::size_t aligned(std::size_t offset) { return (offset + alignment - 1) / alignment * alignment; }

void writeChannels(ControlMessageWriter& writer, const std::vector<std::uint32_t>& channels) {
    writer.u32(static_cast<std::uint32_t>(channels.size()));
    for (const std::uint32_t count : channels) writer.u32(count);
}

std::vector<std::uint32_t> readChannels(ControlMessageReader& reader) {
    std::vector<std::uint32_t> channels(reader.count(4));
    for (std::uint32_t& count : channels) count = reader.u32();
    return channels;
}

} // namespace

void writeLayoutRequest(ControlMessageWriter& writer, const RenderLayoutRequest& request) {
    writer.u32(request.maximumFrames);
    writeChannels(writer, request.inputChannels);
    writeChannels(writer, request.outputChannels);
    writer.boolean(request.renderingOffline);
    writer.boolean(request.hasMusicalContext);
    writer.boolean(request.hasTransportState);
    writer.boolean(request.hasMIDIOutput);
}

// The fields carry no tags, so this order must match writeLayoutRequest exactly. Limits are not
// checked here but in RenderLayout::make.
RenderLayoutRequest readLayoutRequest(ControlMessageReader& reader) {
    RenderLayoutRequest request;
    request.maximumFrames = reader.u32();
    request.inputChannels = readChannels(reader);
    request.outputChannels = readChannels(reader);
    request.renderingOffline = reader.boolean();
    request.hasMusicalContext = reader.boolean();
    request.hasTransportState = reader.boolean();
    request.hasMIDIOutput = reader.boolean();
    return request;
}

std::optional<RenderLayout> RenderLayout::make(const RenderLayoutRequest& request, std::string& problem) {
    // Checked before any size is computed: 16384 frames, the most allowed, make 65536 bytes a
    // channel.
    if (request.maximumFrames == 0 || request.maximumFrames > maximumRemoteFrames) {
        problem = "render calls of " + std::to_string(request.maximumFrames) + " frames at most";
        return std::nullopt;
    }
    if (request.inputChannels.size() > maximumRemoteBuses || request.outputChannels.size() > maximumRemoteBuses) {
        problem = "more than " + std::to_string(maximumRemoteBuses) + " buses";
        return std::nullopt;
    }
    for (const auto* side : {&request.inputChannels, &request.outputChannels}) {
        for (const std::uint32_t channels : *side) {
            if (channels > AVAudioFormat::kMaxChannelCount) {
                problem = "a bus of " + std::to_string(channels) + " channels";
                return std::nullopt;
            }
        }
    }
    RenderLayout layout;
    layout.asked = request;
    layout.headerOffset = aligned(sizeof(RenderDoorbellWords));
    layout.eventsOffset = aligned(layout.headerOffset + sizeof(RenderCallHeader));
    layout.midiOutputOffset = aligned(layout.eventsOffset + remoteEventCapacity);
    // The distance between channels, rounded so that each one starts aligned: 100 frames fill 400
    // bytes but take 448.
    layout.channelBytes = aligned(request.maximumFrames * sizeof(float));
    std::size_t offset = aligned(layout.midiOutputOffset + remoteMIDIOutputCapacity);
    // A bus of 0 channels still gets an offset, which keeps the vector's indices equal to bus
    // numbers. With 512 frames a channel takes 2048 bytes, so inputs {2, 0} starting at S get S
    // and S + 4096, and the first output also starts at S + 4096.
    for (const std::uint32_t channels : request.inputChannels) {
        layout.inputOffsets.push_back(offset);
        offset += channels * layout.channelBytes;
    }
    for (const std::uint32_t channels : request.outputChannels) {
        layout.outputOffsets.push_back(offset);
        offset += channels * layout.channelBytes;
    }
    layout.totalSize = offset;
    return layout;
}

} // namespace platform::ipc
