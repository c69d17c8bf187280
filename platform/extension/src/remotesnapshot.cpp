/*
 * Copies a live audio unit into plain records and builds presets, parameter trees and state
 * dictionaries back from such records. snapshotOf reads the unit's getters once and passes buses,
 * tree and presets to small converters; recordOfNode walks a tree downwards, and nodeOf with
 * treeOf rebuilds one from the leaves up. Nothing is kept between calls, so a snapshot does not
 * follow later changes of the unit.
 */
#include "remotesnapshot.h"

#include "platform/avaudioformat.h"
#include "platform/nspropertylistserialization.h"

namespace platform::ipc {
namespace {

// Null bus arrays give an empty list. A bus without a format is still recorded, with rate 0 and 0
// channels, so the positions of the buses after it do not shift.
std::vector<RemoteBus> busesOf(const std::shared_ptr<AUAudioUnitBusArray>& buses) {
    std::vector<RemoteBus> records;
    if (!buses) return records;
    for (const auto& bus : buses->allBusses()) {
        const auto format = bus->format();
        records.push_back({bus->name(), bus->isEnabled(), bus->maximumChannelCount(), format ? format->sampleRate() : 0,
                           format ? format->channelCount() : 0});
    }
    return records;
}

RemoteParameterNode recordOfNode(const AUParameterNode& node) {
    RemoteParameterNode record;
    record.identifier = node.identifier();
    record.name = node.displayName();
    // Groups recurse depth first and keep the order of their children; null children are left out.
    // A node that is neither group nor parameter leaves with only its identifier and name, and
    // isGroup false.
    if (const auto* group = dynamic_cast<const AUParameterGroup*>(&node)) {
        record.isGroup = true;
        for (const auto& child : group->children())
            if (child) record.children.push_back(recordOfNode(*child));
        return record;
    }
    if (const auto* parameter = dynamic_cast<const AUParameter*>(&node)) {
        record.address = parameter->address();
        record.minimum = parameter->minValue();
        record.maximum = parameter->maxValue();
        record.value = parameter->value();
        record.unit = parameter->unit();
        record.unitName = parameter->unitName();
        record.flags = parameter->flags();
        record.valueStrings = parameter->valueStrings();
        record.dependents = parameter->dependentParameters();
    }
    return record;
}

std::shared_ptr<AUParameterNode> nodeOf(const RemoteParameterNode& record) {
    if (!record.isGroup) {
        auto parameter = AUParameterTree::createParameterWithIdentifier(
            record.identifier, record.name, record.address, record.minimum, record.maximum, record.unit,
            record.unitName, record.flags, record.valueStrings, record.dependents);
        // The value is set separately because the creating call takes the range but no value.
        if (parameter) parameter->setValue(record.value);
        return parameter;
    }
    std::vector<std::shared_ptr<AUParameterNode>> children;
    for (const RemoteParameterNode& child : record.children) {
        auto node = nodeOf(child);
        // One refused node makes its whole group null, and that null climbs through each level to
        // treeOf, so a partly built tree is not handed out.
        if (!node) return nullptr;
        children.push_back(std::move(node));
    }
    return AUParameterTree::createGroupWithIdentifier(record.identifier, record.name, std::move(children));
}

} // namespace

std::vector<std::uint8_t> bytesOf(const std::shared_ptr<NSDictionary>& state) {
    if (!state) return {};
    const auto data = NSPropertyListSerialization::dataWithPropertyList(Value(state), NSPropertyListFormat::binary);
    // A state that cannot be serialized gives the same empty bytes as no state at all.
    return data ? std::vector<std::uint8_t>(data->bytes(), data->bytes() + data->length()) : std::vector<std::uint8_t>();
}

std::shared_ptr<NSDictionary> dictionaryOf(const std::vector<std::uint8_t>& bytes) {
    // Empty bytes stand for "no state", the counterpart of bytesOf, and are not given to the
    // parser.
    if (bytes.empty()) return nullptr;
    const NSData data(bytes.data(), bytes.size());
    return NSPropertyListSerialization::propertyListWithData(data).dictionary();
}

RemoteParameterNode recordOf(const AUParameterTree& tree) {
    RemoteParameterNode record = recordOfNode(tree);
    // Marks the root as a group whatever the cast in recordOfNode found, since a reader of the
    // record takes children from groups only.
    record.isGroup = true;
    return record;
}

RemotePreset recordOf(const AUAudioUnitPreset& preset) { return {preset.number(), preset.name()}; }

std::shared_ptr<AUAudioUnitPreset> presetOf(const RemotePreset& record) {
    auto preset = AUAudioUnitPreset::preset();
    preset->setNumber(record.number);
    // The name is optional in the record and is passed on as it is, also when absent.
    preset->setName(record.name);
    return preset;
}

RemoteUnitSnapshot snapshotOf(AUAudioUnit& audioUnit) {
    RemoteUnitSnapshot snapshot;
    snapshot.inputs = busesOf(audioUnit.inputBusses());
    snapshot.outputs = busesOf(audioUnit.outputBusses());
    // No list leaves the optional unset, meaning no restriction; an empty list is sent as a list
    // that is present but empty.
    if (const auto capabilities = audioUnit.channelCapabilities()) {
        std::vector<std::int32_t> pairs;
        for (std::size_t i = 0; i < capabilities->count(); ++i) pairs.push_back(capabilities->objectAtIndex(i).intValue());
        // The numbers are read as (input, output) pairs, so a last one without a partner is
        // dropped: 2, 2, 1 becomes 2, 2.
        if (pairs.size() % 2 != 0) pairs.pop_back();
        snapshot.channelCapabilities = std::move(pairs);
    }
    if (const auto tree = audioUnit.parameterTree()) snapshot.parameterTree = recordOf(*tree);
    if (const auto presets = audioUnit.factoryPresets()) {
        std::vector<RemotePreset> records;
        for (const auto& preset : *presets)
            if (preset) records.push_back(recordOf(*preset));
        snapshot.factoryPresets = std::move(records);
    }
    if (const auto preset = audioUnit.currentPreset()) snapshot.currentPreset = recordOf(*preset);
    snapshot.supportsUserPresets = audioUnit.supportsUserPresets();
    // Unlike the factory presets, this field is not optional: no list and an empty list both
    // arrive as an empty vector.
    if (const auto presets = audioUnit.userPresets())
        for (const auto& preset : *presets)
            if (preset) snapshot.userPresets.push_back(recordOf(*preset));
    snapshot.latency = audioUnit.latency();
    snapshot.tailTime = audioUnit.tailTime();
    snapshot.canProcessInPlace = audioUnit.canProcessInPlace();
    snapshot.supportsMPE = audioUnit.supportsMPE();
    snapshot.midiProtocol = static_cast<std::uint32_t>(audioUnit.AudioUnitMIDIProtocol());
    if (const auto names = audioUnit.MIDIOutputNames())
        for (std::size_t i = 0; i < names->count(); ++i) {
            const Value& name = names->objectAtIndex(i);
            // An entry that is no string is replaced by its description rather than skipped, which
            // keeps the count and order of the outputs.
            snapshot.midiOutputNames.push_back(name.string() ? *name.string() : name.description());
        }
    snapshot.shouldBypassEffect = audioUnit.shouldBypassEffect();
    snapshot.maximumFramesToRender = audioUnit.maximumFramesToRender();
    snapshot.renderingOffline = audioUnit.isRenderingOffline();
    return snapshot;
}

std::shared_ptr<AUParameterTree> treeOf(const RemoteParameterNode& record) {
    std::vector<std::shared_ptr<AUParameterNode>> children;
    for (const RemoteParameterNode& child : record.children) {
        auto node = nodeOf(child);
        if (!node) return nullptr;
        children.push_back(std::move(node));
    }
    // The root's own identifier and name are not used; only its children go into the new tree.
    return AUParameterTree::createTreeWithChildren(std::move(children));
}

} // namespace platform::ipc
