// AudioComponentRegistry: the audio units a process can instantiate in-process, each registered
// under a component description with a name and a version (AUAudioUnit::registerSubclass fills
// it; AUAudioUnit::instantiateWithComponentDescription reads it).
//
// Identity. A component is identified by its type, subtype and manufacturer. Registering one
// whose three codes are already registered replaces that entry (factory, name, version, flags) in
// its place; a new one is added at the end.
//
// Matching a query description against a registered one (flags mask semantics):
//   - type, subtype and manufacturer each match when the query's is 0 (any) or equal;
//   - the flags match when the bits the query's componentFlagsMask selects are equal:
//     (registered.componentFlags & query.componentFlagsMask) ==
//     (query.componentFlags & query.componentFlagsMask); a mask of 0 accepts any flags.
// Look-ups answer matches in registration order; instantiation uses the first.
//
// Thread safety: every operation may be called from any thread; the registry's lock is never held
// while a factory runs.
#pragma once

#include "platform/audiocomponentdescription.h"
#include "platform/nserror.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class AUAudioUnit;

// How an audio unit is to be loaded: an extension's component out of its host's process (the
// default) or in it (audiounitextensions.h); a component a program registered itself always in it.
using AudioComponentInstantiationOptions = std::uint32_t;
inline constexpr AudioComponentInstantiationOptions kAudioComponentInstantiation_LoadOutOfProcess = 1;
inline constexpr AudioComponentInstantiationOptions kAudioComponentInstantiation_LoadInProcess = 2;

// Status codes of instantiation: nothing registered matches; an audio unit's initialiser failed
// without saying why.
inline constexpr OSStatus invalidComponentID = -3000;
inline constexpr OSStatus kAudioUnitErr_FailedInitialization = -10875;

// Makes and initialises one audio unit for description; null on failure, with *outError (when
// outError is not null) telling why.
using AUAudioUnitFactoryBlock = std::function<std::shared_ptr<AUAudioUnit>(
    const AudioComponentDescription& description, AudioComponentInstantiationOptions options, NSError* outError)>;

struct AudioComponentInfo {
    AudioComponentDescription description;
    std::string name;
    std::uint32_t version = 0;
};

class AudioComponentRegistry {
public:
    // The process's registry. [any-thread]
    static AudioComponentRegistry& shared();

    // Registers factory under description, name and version, replacing a component of the same
    // type, subtype and manufacturer. An empty factory is refused (false). [any-thread]
    bool registerComponent(const AudioComponentDescription& description, std::string name, std::uint32_t version,
                           AUAudioUnitFactoryBlock factory);

    // Every registered component that query matches, in registration order. [any-thread]
    std::vector<AudioComponentInfo> componentsMatching(const AudioComponentDescription& query) const;
    // The component registered with exactly this type, subtype and manufacturer. [any-thread]
    std::optional<AudioComponentInfo> componentWithIdentity(const AudioComponentDescription& description) const;

    // The first component that query matches and its factory; nullopt when none. [any-thread]
    std::optional<std::pair<AudioComponentInfo, AUAudioUnitFactoryBlock>> firstMatch(
        const AudioComponentDescription& query) const;

    // Whether registered matches query (the rule above). [any-thread]
    static bool matches(const AudioComponentDescription& registered, const AudioComponentDescription& query);

private:
    struct Entry {
        AudioComponentInfo info;
        AUAudioUnitFactoryBlock factory;
    };

    mutable std::mutex mutex;
    std::vector<Entry> entries;
};

} // namespace platform
