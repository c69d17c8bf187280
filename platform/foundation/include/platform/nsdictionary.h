// NSDictionary / NSMutableDictionary: string keys to values, held by std::shared_ptr.
//
// A dictionary never holds nil: setting nil for a key removes the key, and nil entries given to
// the constructor are left out. Keys are kept in sorted order. Not synchronised: share a
// dictionary between threads only while nobody changes it. [any-thread, one writer at a time]
//
//     auto state = NSMutableDictionary::dictionary();
//     if (baseState) state->addEntriesFromDictionary(*baseState);
//     state->setObject(processorBlob, "Processor State");
#pragma once

#include "platform/value.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class NSDictionary {
public:
    using Entries = std::map<std::string, Value, std::less<>>;

    NSDictionary() = default;
    explicit NSDictionary(Entries entries);
    virtual ~NSDictionary() = default;
    NSDictionary(const NSDictionary&) = delete;
    NSDictionary& operator=(const NSDictionary&) = delete;

    static std::shared_ptr<NSDictionary> dictionaryWithEntries(Entries entries);

    std::size_t count() const { return storage.size(); }
    // The value for key; nil when the key is absent. The reference lives until the dictionary
    // changes, so chained look-ups read well:
    //     info.objectForKey("NSExtension").dictionary()->objectForKey("NSExtensionAttributes")
    const Value& objectForKey(std::string_view key) const;
    // A plain look-up, the same as objectForKey: no key has a special meaning.
    const Value& valueForKey(std::string_view key) const { return objectForKey(key); }
    std::vector<std::string> allKeys() const;
    const Entries& entries() const { return storage; }
    Entries::const_iterator begin() const { return storage.begin(); }
    Entries::const_iterator end() const { return storage.end(); }

    bool isEqualToDictionary(const NSDictionary& other) const { return storage == other.storage; }
    std::string description() const;

protected:
    Entries storage;
};

class NSMutableDictionary : public NSDictionary {
public:
    using NSDictionary::NSDictionary;

    static std::shared_ptr<NSMutableDictionary> dictionary();

    // Sets the value for key, replacing an earlier one; nil removes the key.
    void setObject(Value object, std::string key);
    void removeObjectForKey(std::string_view key);
    // Sets every entry of other, replacing entries of the same key.
    void addEntriesFromDictionary(const NSDictionary& other);
};

} // namespace platform
