/*
 * Builds lists without nil: construction and appending both drop nil values, and reading past the
 * end answers nil instead of failing.
 */
#include "platform/nsarray.h"

#include <algorithm>

namespace platform {

NSArray::NSArray(std::vector<Value> objects) : storage(std::move(objects)) {
    // Later elements close the gap: {a, nil, b} becomes two elements with b at index 1.
    std::erase_if(storage, [](const Value& object) { return object.isNil(); });
}

std::shared_ptr<NSArray> NSArray::arrayWithObjects(std::vector<Value> objects) {
    return std::make_shared<NSArray>(std::move(objects));
}

const Value& NSArray::objectAtIndex(std::size_t index) const {
    return index < storage.size() ? storage[index] : Value::nil();
}

std::shared_ptr<NSMutableArray> NSMutableArray::array() { return std::make_shared<NSMutableArray>(); }

void NSMutableArray::addObject(Value object) {
    if (!object.isNil()) storage.push_back(std::move(object));
}

} // namespace platform
