// The snapshot of an audio unit that crosses to the host (remoteprotocol.h), taken in the
// extension's process, and the parameter tree a host-side mirror builds from it.
#pragma once

#include "remoteprotocol.h"

#include "platform/auaudiounit.h"

#include <memory>

namespace platform::ipc {

// Everything a host reads of audioUnit. [main-thread of the extension]
RemoteUnitSnapshot snapshotOf(AUAudioUnit& audioUnit);
// tree as a record. [main-thread]
RemoteParameterNode recordOf(const AUParameterTree& tree);
RemotePreset recordOf(const AUAudioUnitPreset& preset);
std::shared_ptr<AUAudioUnitPreset> presetOf(const RemotePreset& record);

// A full state as it crosses (a binary property list; no bytes for none), and back (null for bytes
// that hold no dictionary). [any-thread]
std::vector<std::uint8_t> bytesOf(const std::shared_ptr<NSDictionary>& state);
std::shared_ptr<NSDictionary> dictionaryOf(const std::vector<std::uint8_t>& bytes);

// A parameter tree with record's groups and parameters and their values; null when the platform
// refuses a node (two parameters of one address are kept, as a tree keeps them). [main-thread]
std::shared_ptr<AUParameterTree> treeOf(const RemoteParameterNode& record);

} // namespace platform::ipc
