/*
 * Turns descriptions, presets, buses, parameter trees, whole unit snapshots and reply heads into
 * control messages and back. The fields carry no tags, so each write function and its read
 * counterpart must keep the same fields in the same order and width. Larger records are built from
 * the smaller ones, down to a recursive parameter tree. Read functions return a record even when
 * reading failed and leave the failure in the reader, so a caller must check the reader before
 * using the result.
 */
#include "remoteprotocol.h"

#include "platform/avaudioformat.h"

#include <cmath>

namespace platform::ipc {
namespace {

// The smallest a record of each kind can be on the wire: what a count is checked against.
constexpr std::size_t minimumTextSize = 4;
// 8 bytes for the number and 1 for the flag that says whether a name follows.
constexpr std::size_t minimumPresetSize = 9;
// 9 bytes: the group flag and two empty texts. Both kinds of node go on after that, so this is a
// lower bound. A minimum above the real size could refuse a valid count.
constexpr std::size_t minimumNodeSize = 1 + 2 * minimumTextSize;
// 21 bytes, in the order writeBuses uses: name, enabled, maximum channels, sample rate, channels.
constexpr std::size_t minimumBusSize = minimumTextSize + 1 + 4 + 8 + 4;

void writeTexts(ControlMessageWriter& writer, const std::vector<std::string>& texts) {
    writer.u32(static_cast<std::uint32_t>(texts.size()));
    for (const std::string& text : texts) writer.text(text);
}

std::vector<std::string> readTexts(ControlMessageReader& reader) {
    // The vector is sized from a number in the message, so count is given the smallest text size
    // to check it against before anything is allocated.
    std::vector<std::string> texts(reader.count(minimumTextSize));
    for (std::string& text : texts) text = reader.text(maximumRemoteName);
    return texts;
}

void writeBuses(ControlMessageWriter& writer, const std::vector<RemoteBus>& buses) {
    writer.u32(static_cast<std::uint32_t>(buses.size()));
    for (const RemoteBus& bus : buses) {
        writer.text(bus.name);
        writer.boolean(bus.enabled);
        writer.u32(bus.maximumChannels);
        writer.f64(bus.sampleRate);
        writer.u32(bus.channels);
    }
}

std::vector<RemoteBus> readBuses(ControlMessageReader& reader) {
    std::vector<RemoteBus> buses(reader.count(minimumBusSize));
    for (RemoteBus& bus : buses) {
        bus.name = reader.text(maximumRemoteName);
        bus.enabled = reader.boolean();
        bus.maximumChannels = reader.u32();
        bus.sampleRate = reader.f64();
        bus.channels = reader.u32();
        // The format is built only to see whether the rate and channel count make one, then
        // dropped. The ok test comes first so that fields of a failed read are not judged.
        if (reader.ok() && !AVAudioFormat::initStandardFormatWithSampleRate(bus.sampleRate, bus.channels))
            reader.fail("a bus of " + std::to_string(bus.channels) + " channels at " + std::to_string(bus.sampleRate) +
                        " Hz, which is no format");
    }
    return buses;
}

} // namespace

void writeDescription(ControlMessageWriter& writer, const AudioComponentDescription& description) {
    writer.u32(description.componentType);
    writer.u32(description.componentSubType);
    writer.u32(description.componentManufacturer);
    writer.u32(description.componentFlags);
    writer.u32(description.componentFlagsMask);
}

// Five 32-bit fields in the order of writeDescription. Their values are not checked, only read.
AudioComponentDescription readDescription(ControlMessageReader& reader) {
    AudioComponentDescription description;
    description.componentType = reader.u32();
    description.componentSubType = reader.u32();
    description.componentManufacturer = reader.u32();
    description.componentFlags = reader.u32();
    description.componentFlagsMask = reader.u32();
    return description;
}

void writePreset(ControlMessageWriter& writer, const RemotePreset& preset) {
    writer.i64(preset.number);
    // The flag keeps a preset without a name apart from one whose name is empty.
    writer.boolean(preset.name.has_value());
    if (preset.name) writer.text(*preset.name);
}

RemotePreset readPreset(ControlMessageReader& reader) {
    RemotePreset preset;
    preset.number = reader.i64();
    if (reader.boolean()) preset.name = reader.text(maximumRemoteName);
    return preset;
}

void writePresets(ControlMessageWriter& writer, const std::vector<RemotePreset>& presets) {
    writer.u32(static_cast<std::uint32_t>(presets.size()));
    for (const RemotePreset& preset : presets) writePreset(writer, preset);
}

std::vector<RemotePreset> readPresets(ControlMessageReader& reader) {
    std::vector<RemotePreset> presets(reader.count(minimumPresetSize));
    for (RemotePreset& preset : presets) preset = readPreset(reader);
    return presets;
}

// Writes the tree depth first, each group followed by its child count and its children. A group
// ends there: its address, range and value are not sent.
void writeParameterNode(ControlMessageWriter& writer, const RemoteParameterNode& node) {
    writer.boolean(node.isGroup);
    writer.text(node.identifier);
    writer.text(node.name);
    if (node.isGroup) {
        writer.u32(static_cast<std::uint32_t>(node.children.size()));
        for (const RemoteParameterNode& child : node.children) writeParameterNode(writer, child);
        return;
    }
    writer.u64(node.address);
    writer.f32(node.minimum);
    writer.f32(node.maximum);
    writer.f32(node.value);
    writer.u32(node.unit);
    writer.text(node.unitName);
    writer.u32(node.flags);
    writeTexts(writer, node.valueStrings);
    writer.u32(static_cast<std::uint32_t>(node.dependents.size()));
    for (const AUParameterAddress dependent : node.dependents) writer.u64(dependent);
}

// Rebuilds what writeParameterNode wrote, with depth counting the levels above this node. A failed
// node comes back partly filled.
RemoteParameterNode readParameterNode(ControlMessageReader& reader, std::size_t depth) {
    RemoteParameterNode node;
    // Checked before anything is read, so a message can't nest groups until the stack runs out. A
    // node at exactly maximumTreeDepth is still accepted.
    if (depth > maximumTreeDepth) {
        reader.fail("a parameter tree deeper than " + std::to_string(maximumTreeDepth));
        return node;
    }
    node.isGroup = reader.boolean();
    node.identifier = reader.text(maximumRemoteName);
    node.name = reader.text(maximumRemoteName);
    if (node.isGroup) {
        // The children exist with default values before they are read, so after a failure the
        // remaining ones keep those defaults.
        node.children.resize(reader.count(minimumNodeSize));
        for (RemoteParameterNode& child : node.children) {
            child = readParameterNode(reader, depth + 1);
            // Stops at the first failure instead of calling the function again for each remaining
            // child.
            if (!reader.ok()) break;
        }
        return node;
    }
    node.address = reader.u64();
    node.minimum = reader.f32();
    node.maximum = reader.f32();
    node.value = reader.f32();
    node.unit = reader.u32();
    node.unitName = reader.text(maximumRemoteName);
    node.flags = reader.u32();
    node.valueStrings = readTexts(reader);
    // Each dependent is one 8-byte address. Whether such a parameter exists in the tree is not
    // checked.
    node.dependents.resize(reader.count(8));
    for (AUParameterAddress& dependent : node.dependents) dependent = reader.u64();
    // isfinite rules out infinities and NaN. Equal ends are allowed, so a range from 1 to 1 passes
    // while 1 to 0 fails.
    if (reader.ok() && !(std::isfinite(node.minimum) && std::isfinite(node.maximum) && node.minimum <= node.maximum))
        reader.fail("parameter " + std::to_string(node.address) + " has no range");
    // Phrased as "not inside" because comparisons with NaN are false: in a range from 0 to 1, NaN
    // fails both tests and is refused, while "below or above" would let it through. The ok test
    // skips this when the range has already failed.
    if (reader.ok() && !(node.value >= node.minimum && node.value <= node.maximum))
        reader.fail("parameter " + std::to_string(node.address) + " has a value outside its range");
    return node;
}

// Optional parts are preceded by a flag, so an absent list differs from an empty one. User presets
// have no flag and are written even when supportsUserPresets is false.
void writeSnapshot(ControlMessageWriter& writer, const RemoteUnitSnapshot& snapshot) {
    writeBuses(writer, snapshot.inputs);
    writeBuses(writer, snapshot.outputs);
    writer.boolean(snapshot.channelCapabilities.has_value());
    if (snapshot.channelCapabilities) {
        writer.u32(static_cast<std::uint32_t>(snapshot.channelCapabilities->size()));
        for (const std::int32_t channels : *snapshot.channelCapabilities) writer.i32(channels);
    }
    writer.boolean(snapshot.parameterTree.has_value());
    if (snapshot.parameterTree) writeParameterNode(writer, *snapshot.parameterTree);
    writer.boolean(snapshot.factoryPresets.has_value());
    if (snapshot.factoryPresets) writePresets(writer, *snapshot.factoryPresets);
    writer.boolean(snapshot.currentPreset.has_value());
    if (snapshot.currentPreset) writePreset(writer, *snapshot.currentPreset);
    writer.boolean(snapshot.supportsUserPresets);
    writePresets(writer, snapshot.userPresets);
    writer.f64(snapshot.latency);
    writer.f64(snapshot.tailTime);
    writer.boolean(snapshot.canProcessInPlace);
    writer.boolean(snapshot.supportsMPE);
    writer.u32(snapshot.midiProtocol);
    writeTexts(writer, snapshot.midiOutputNames);
    writer.boolean(snapshot.shouldBypassEffect);
    writer.u32(snapshot.maximumFramesToRender);
    writer.boolean(snapshot.renderingOffline);
}

// Must follow writeSnapshot field by field, since one skipped or swapped field shifts the meaning
// of all that follow. It doesn't call finish, which leaves the closing check to the caller.
RemoteUnitSnapshot readSnapshot(ControlMessageReader& reader) {
    RemoteUnitSnapshot snapshot;
    snapshot.inputs = readBuses(reader);
    snapshot.outputs = readBuses(reader);
    if (reader.boolean()) {
        std::vector<std::int32_t> capabilities(reader.count(4));
        for (std::int32_t& channels : capabilities) channels = reader.i32();
        // The capabilities are a flat list taken two by two: 4 numbers are two pairs, 3 are
        // refused, and a present but empty list passes.
        if (capabilities.size() % 2 != 0) reader.fail("channel capabilities that are not pairs");
        snapshot.channelCapabilities = std::move(capabilities);
    }
    if (reader.boolean()) {
        snapshot.parameterTree = readParameterNode(reader);
        // The same rule applyExtensionMessage has for a new tree: the root must be a group, even
        // if it holds a single parameter.
        if (reader.ok() && !snapshot.parameterTree->isGroup) reader.fail("a parameter tree whose root is no group");
    }
    if (reader.boolean()) snapshot.factoryPresets = readPresets(reader);
    if (reader.boolean()) snapshot.currentPreset = readPreset(reader);
    snapshot.supportsUserPresets = reader.boolean();
    snapshot.userPresets = readPresets(reader);
    snapshot.latency = reader.f64();
    snapshot.tailTime = reader.f64();
    snapshot.canProcessInPlace = reader.boolean();
    snapshot.supportsMPE = reader.boolean();
    snapshot.midiProtocol = reader.u32();
    snapshot.midiOutputNames = readTexts(reader);
    snapshot.shouldBypassEffect = reader.boolean();
    snapshot.maximumFramesToRender = reader.u32();
    snapshot.renderingOffline = reader.boolean();
    return snapshot;
}

// Returns the writer with only the head in it, so the caller can append the rest of the reply.
ControlMessageWriter startReply(const RemoteReplyHead& head) {
    ControlMessageWriter writer(static_cast<std::uint32_t>(RemoteMessage::reply));
    writer.u64(head.request);
    writer.i32(head.status);
    writer.text(head.error);
    return writer;
}

// Leaves the reader just past the head, at whatever the caller of startReply appended. The error
// text is read with the same limit as a name.
RemoteReplyHead readReplyHead(ControlMessageReader& reader) {
    RemoteReplyHead head;
    head.request = reader.u64();
    head.status = reader.i32();
    head.error = reader.text(maximumRemoteName);
    return head;
}

} // namespace platform::ipc
