// NSArray / NSMutableArray: ordered lists of values, held by std::shared_ptr.
//
// An array never holds nil: nil elements given to it are left out. Not synchronised: share an
// array between threads only while nobody changes it. [any-thread, one writer at a time]
#pragma once

#include "platform/value.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class NSArray {
public:
    NSArray() = default;
    explicit NSArray(std::vector<Value> objects);
    virtual ~NSArray() = default;
    NSArray(const NSArray&) = delete;
    NSArray& operator=(const NSArray&) = delete;

    static std::shared_ptr<NSArray> arrayWithObjects(std::vector<Value> objects);

    std::size_t count() const { return storage.size(); }
    // The element at index; nil past the end. The reference lives until the array changes.
    const Value& objectAtIndex(std::size_t index) const;
    // nil when the array is empty.
    const Value& firstObject() const { return objectAtIndex(0); }
    const std::vector<Value>& objects() const { return storage; }
    std::vector<Value>::const_iterator begin() const { return storage.begin(); }
    std::vector<Value>::const_iterator end() const { return storage.end(); }

    bool isEqualToArray(const NSArray& other) const { return storage == other.storage; }
    std::string description() const;

protected:
    std::vector<Value> storage;
};

class NSMutableArray : public NSArray {
public:
    using NSArray::NSArray;

    static std::shared_ptr<NSMutableArray> array();

    // Appends object; nil is left out.
    void addObject(Value object);
    void removeAllObjects() { storage.clear(); }
};

} // namespace platform
