// What a host and an extension's process say to each other about one audio unit: the message
// types of the control channel and the records they carry.
//
// Conversation:
//   1. The extension's process starts and sends `hello` (its process id).
//   2. The host sends `instantiate`; the reply carries the audio unit's snapshot (everything a
//      host reads of it: buses, parameter tree, presets, properties).
//   3. The host sends requests (each starts with a request number and is answered by one `reply`
//      with that number, a status and the operation's answer), in any order, one at a time.
//      `setParameter` alone is not answered: values travel without waiting.
//   4. The extension sends, unasked, the changes the plug-in makes (`parameterValues`,
//      `propertyChanged`).
//   "values" are every parameter's value after the operation: a count, then (u64 address, f32
//   value) each, so that the host's tree holds them when the call returns.
//   5. The host closes its end; the extension shuts the audio unit down and exits.
//
// Every record is read with limits (names, counts, tree depth) and checked: a snapshot that
// holds a value a host could not use (a range that is no range, a format the platform refuses)
// is refused as a whole.
#pragma once

#include "controlmessage.h"

#include "platform/audiocomponentdescription.h"
#include "platform/auparameter.h"
#include "platform/mactypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::ipc {

enum class RemoteMessage : std::uint32_t {
    // extension → host
    hello = 1,             // u32 process id
    reply = 2,             // u64 request, i32 status, text error description, then the answer
    parameterValues = 3,   // count, then (u64 address, f32 value) each: the plug-in's own changes
    propertyChanged = 4,   // u32 RemoteProperty, then its new value (see RemoteProperty)

    // host → extension; each starts with a u64 request number
    instantiate = 16,      // description (5 × u32), u32 options → snapshot
    allocate = 17,         // RenderLayoutRequest, one descriptor (the shared memory) → f64 latency, f64 tail
    deallocate = 18,       // → nothing
    setBusFormat = 19,     // u32 bus type, u32 index, f64 rate, u32 channels → nothing
    setBusEnabled = 20,    // u32 bus type, u32 index, bool → nothing
    setMaximumFrames = 21, // u32 frames → bool taken
    setRenderingOffline = 22, // bool → nothing
    setParameter = 23,     // u64 address, f32 value, u32 event type; not answered
    stringFromValue = 24,  // u64 address, bool has value, f32 value → text
    valueFromString = 25,  // u64 address, text → f32
    fullState = 26,        // → bytes (binary property list; empty for none)
    setFullState = 27,     // bytes (binary property list) → values, the current preset afterwards
    setCurrentPreset = 28, // bool has preset, RemotePreset → the current preset afterwards, values
    userPresets = 29,      // → presets
    saveUserPreset = 30,   // RemotePreset → presets afterwards
    deleteUserPreset = 31, // RemotePreset → presets afterwards
    presetStateFor = 32,   // RemotePreset → bytes
    setShouldBypass = 33,  // bool → nothing
    overview = 34,         // i64 count → addresses
    currentPreset = 35,    // → bool has preset, RemotePreset
};

// Properties the extension tells of when they change.
enum class RemoteProperty : std::uint32_t {
    latency = 1,        // f64 latency, f64 tail time
    tailTime = 2,       // f64
    bypass = 3,         // bool
    parameterTree = 4,  // bool has tree, RemoteParameterNode (the new tree)
    currentPreset = 5,  // bool has preset, RemotePreset
};

inline constexpr std::size_t maximumRemoteName = 4096;
inline constexpr std::size_t maximumTreeDepth = 32;

struct RemoteBus {
    std::string name;
    bool enabled = true;
    std::uint32_t maximumChannels = 0;
    double sampleRate = 0;
    std::uint32_t channels = 0;
};

struct RemotePreset {
    std::int64_t number = 0;
    std::optional<std::string> name;
};

// A parameter (isGroup false) or a group of the tree; the root is a group.
struct RemoteParameterNode {
    bool isGroup = false;
    std::string identifier;
    std::string name;
    // Parameters only.
    AUParameterAddress address = 0;
    float minimum = 0;
    float maximum = 0;
    float value = 0;
    std::uint32_t unit = 0;
    std::string unitName;
    std::uint32_t flags = 0;
    std::vector<std::string> valueStrings;
    std::vector<AUParameterAddress> dependents;
    // Groups only.
    std::vector<RemoteParameterNode> children;
};

struct RemoteUnitSnapshot {
    std::vector<RemoteBus> inputs;
    std::vector<RemoteBus> outputs;
    // Pairs (input channels, output channels); nothing for no restriction.
    std::optional<std::vector<std::int32_t>> channelCapabilities;
    std::optional<RemoteParameterNode> parameterTree;
    std::optional<std::vector<RemotePreset>> factoryPresets;
    std::optional<RemotePreset> currentPreset;
    bool supportsUserPresets = false;
    std::vector<RemotePreset> userPresets;
    double latency = 0;
    double tailTime = 0;
    bool canProcessInPlace = false;
    bool supportsMPE = false;
    std::uint32_t midiProtocol = 0;
    std::vector<std::string> midiOutputNames;
    bool shouldBypassEffect = false;
    std::uint32_t maximumFramesToRender = 0;
    bool renderingOffline = false;
};

void writeDescription(ControlMessageWriter& writer, const AudioComponentDescription& description);
AudioComponentDescription readDescription(ControlMessageReader& reader);

void writePreset(ControlMessageWriter& writer, const RemotePreset& preset);
RemotePreset readPreset(ControlMessageReader& reader);
void writePresets(ControlMessageWriter& writer, const std::vector<RemotePreset>& presets);
std::vector<RemotePreset> readPresets(ControlMessageReader& reader);

void writeParameterNode(ControlMessageWriter& writer, const RemoteParameterNode& node);
// Fails the reader for a tree deeper than maximumTreeDepth, a range that is no range, a
// parameter whose value lies outside it.
RemoteParameterNode readParameterNode(ControlMessageReader& reader, std::size_t depth = 0);

void writeSnapshot(ControlMessageWriter& writer, const RemoteUnitSnapshot& snapshot);
// Fails the reader, besides the failures above, for buses whose format the platform would not
// take (no channels, more than AVAudioFormat::kMaxChannelCount, a rate that is no rate).
RemoteUnitSnapshot readSnapshot(ControlMessageReader& reader);

// A reply's head: the request it answers, its status and error text.
struct RemoteReplyHead {
    std::uint64_t request = 0;
    OSStatus status = 0;
    std::string error;
};
ControlMessageWriter startReply(const RemoteReplyHead& head);
RemoteReplyHead readReplyHead(ControlMessageReader& reader);

} // namespace platform::ipc
