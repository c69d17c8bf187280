/*
 * Keeps the process-wide list of audio components and the factories that build them. Registration
 * replaces an entry by exact identity, while searches treat the query as a pattern with wildcards.
 * One mutex guards the entries, and lookups return copies, so callers hold nothing that a later
 * registration could change.
 */
#include "platform/audiocomponentregistry.h"

#include <algorithm>
#include <utility>

namespace platform {

namespace {

// Flags take no part in identity: registering the same three codes with other flags replaces the
// entry.
bool sameIdentity(const AudioComponentDescription& a, const AudioComponentDescription& b) {
    return a.componentType == b.componentType && a.componentSubType == b.componentSubType &&
           a.componentManufacturer == b.componentManufacturer;
}

// Only a zero in the query is a wildcard; a registered zero is matched by a zero query alone.
bool codeMatches(OSType registered, OSType query) { return query == 0 || query == registered; }

} // namespace

AudioComponentRegistry& AudioComponentRegistry::shared() {
    static AudioComponentRegistry registry;
    return registry;
}

bool AudioComponentRegistry::matches(const AudioComponentDescription& registered,
                                     const AudioComponentDescription& query) {
    // The mask picks the flag bits that count. With mask 2 and query flags 3, only bit 2 must be
    // set in the component; with mask 0 its flags are ignored.
    const std::uint32_t mask = query.componentFlagsMask;
    return codeMatches(registered.componentType, query.componentType) &&
           codeMatches(registered.componentSubType, query.componentSubType) &&
           codeMatches(registered.componentManufacturer, query.componentManufacturer) &&
           (registered.componentFlags & mask) == (query.componentFlags & mask);
}

bool AudioComponentRegistry::registerComponent(const AudioComponentDescription& description, std::string name,
                                               std::uint32_t version, AUAudioUnitFactoryBlock factory) {
    if (!factory) return false;
    Entry entry{{description, std::move(name), version}, std::move(factory)};
    // The replaced factory is destroyed after the lock: its captures may have their own teardown.
    Entry replaced;
    std::lock_guard lock(mutex);
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& existing) {
        return sameIdentity(existing.info.description, description);
    });
    if (found == entries.end()) {
        entries.push_back(std::move(entry));
    } else {
        // The new entry takes the old one's place, so the order that firstMatch depends on stays
        // the same.
        replaced = std::exchange(*found, std::move(entry));
    }
    return true;
}

std::vector<AudioComponentInfo> AudioComponentRegistry::componentsMatching(
    const AudioComponentDescription& query) const {
    std::vector<AudioComponentInfo> found;
    std::lock_guard lock(mutex);
    for (const Entry& entry : entries)
        if (matches(entry.info.description, query)) found.push_back(entry.info);
    return found;
}

std::optional<AudioComponentInfo> AudioComponentRegistry::componentWithIdentity(
    const AudioComponentDescription& description) const {
    std::lock_guard lock(mutex);
    for (const Entry& entry : entries)
        if (sameIdentity(entry.info.description, description)) return entry.info;
    return std::nullopt;
}

std::optional<std::pair<AudioComponentInfo, AUAudioUnitFactoryBlock>> AudioComponentRegistry::firstMatch(
    const AudioComponentDescription& query) const {
    // The factory is copied out, so the caller can run it after the lock is gone, even if it uses
    // the registry itself.
    std::lock_guard lock(mutex);
    for (const Entry& entry : entries)
        if (matches(entry.info.description, query)) return std::make_pair(entry.info, entry.factory);
    return std::nullopt;
}

} // namespace platform
