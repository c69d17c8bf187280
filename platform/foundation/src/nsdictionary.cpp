/*
 * Maps string keys to values and keeps nil out of the map: the constructor drops nil entries, and
 * setObject takes nil as a request to remove the key. Looking up an absent key answers nil.
 */
#include "platform/nsdictionary.h"

namespace platform {

NSDictionary::NSDictionary(Entries entries) : storage(std::move(entries)) {
    std::erase_if(storage, [](const auto& entry) { return entry.second.isNil(); });
}

std::shared_ptr<NSDictionary> NSDictionary::dictionaryWithEntries(Entries entries) {
    return std::make_shared<NSDictionary>(std::move(entries));
}

// The result refers into the map, so it must not be used after its entry is removed or the
// dictionary is gone.
const Value& NSDictionary::objectForKey(std::string_view key) const {
    const auto found = storage.find(key);
    return found == storage.end() ? Value::nil() : found->second;
}

std::vector<std::string> NSDictionary::allKeys() const {
    std::vector<std::string> keys;
    keys.reserve(storage.size());
    for (const auto& entry : storage) keys.push_back(entry.first);
    return keys;
}

std::shared_ptr<NSMutableDictionary> NSMutableDictionary::dictionary() { return std::make_shared<NSMutableDictionary>(); }

void NSMutableDictionary::setObject(Value object, std::string key) {
    if (object.isNil()) {
        removeObjectForKey(key);
        return;
    }
    storage.insert_or_assign(std::move(key), std::move(object));
}

void NSMutableDictionary::removeObjectForKey(std::string_view key) {
    const auto found = storage.find(key);
    if (found != storage.end()) storage.erase(found);
}

void NSMutableDictionary::addEntriesFromDictionary(const NSDictionary& other) {
    // A dictionary added to itself would iterate over what it changes; it changes nothing anyway.
    if (&other == this) return;
    // On equal keys the other dictionary wins: {a: 1, b: 2} with {b: 3} added becomes {a: 1, b:
    // 3}.
    for (const auto& [key, value] : other.entries()) storage.insert_or_assign(key, value);
}

} // namespace platform
