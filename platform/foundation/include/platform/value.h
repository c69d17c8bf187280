// Value: one typed object of a dictionary or array, the stand-in for the platform's `id`.
//
// A value is nil, a number (bool, signed 64-bit integer, 64-bit float), a UTF-8 string, or a
// shared platform object: byte buffer (NSData), array (NSArray) or dictionary (NSDictionary).
// Copying a Value shares the object it refers to, as copying an object reference does; numbers
// and strings are copied. These are exactly the types a property list can hold.
// [any-thread]: a value is safe to read from several threads; the objects it refers to follow
// their own rules.
//
//     auto blob = state->objectForKey("Processor State").data();   // null unless a byte buffer
//     int channels = info.objectForKey("Channels").intValue();      // number or numeric text
#pragma once

#include "platform/nsdata.h"

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

class NSArray;
class NSDictionary;

class Value {
public:
    // The nil value, for look-ups that answer by reference.
    static const Value& nil();

    enum class Type { nil, boolean, integer, real, string, data, array, dictionary };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool number) : storage(number) {}
    template <std::integral Integer>
        requires(!std::same_as<Integer, bool>)
    Value(Integer number) : storage(static_cast<std::int64_t>(number)) {}
    template <std::floating_point Real>
    Value(Real number) : storage(static_cast<double>(number)) {}
    Value(std::string text) : storage(std::move(text)) {}
    Value(std::string_view text) : storage(std::string(text)) {}
    // A null pointer gives nil.
    Value(const char* text);
    // Byte buffers, arrays and dictionaries, mutable ones too; null objects give nil.
    template <std::derived_from<NSData> Object>
    Value(std::shared_ptr<Object> object) {
        if (object) storage = std::shared_ptr<NSData>(std::move(object));
    }
    template <std::derived_from<NSArray> Object>
    Value(std::shared_ptr<Object> object) {
        if (object) storage = std::shared_ptr<NSArray>(std::move(object));
    }
    template <std::derived_from<NSDictionary> Object>
    Value(std::shared_ptr<Object> object) {
        if (object) storage = std::shared_ptr<NSDictionary>(std::move(object));
    }

    Type type() const { return static_cast<Type>(storage.index()); }
    bool isNil() const { return type() == Type::nil; }

    // The held string or object; null when the value holds something else. The string pointer
    // lives as long as this value, so it is not offered on temporaries.
    const std::string* string() const& { return std::get_if<std::string>(&storage); }
    const std::string* string() const&& = delete;
    std::shared_ptr<NSData> data() const;
    std::shared_ptr<NSArray> array() const;
    std::shared_ptr<NSDictionary> dictionary() const;

    // Numbers answer like the platform's number object (bool 0/1, a real truncated toward zero and
    // clamped to the result's range); strings are read like the platform's string: leading
    // white space, an optional sign, then digits ("12abc" gives 12, "x" gives 0); everything else
    // gives 0 or false.
    bool boolValue() const;
    int intValue() const;
    std::int64_t integerValue() const;
    double doubleValue() const;

    // One line of text: numbers in decimal, strings as they are at the top level and quoted
    // inside containers, data as {length = n, bytes = 0x...}, arrays as (a, b), dictionaries
    // as {key = value; ...}; nil as (null).
    std::string description() const;

    // Deep comparison: same type and same contents (byte buffers by bytes, containers element by
    // element). An integer never equals a real.
    friend bool operator==(const Value& left, const Value& right);

private:
    // The order of the alternatives follows Type.
    std::variant<std::monostate, bool, std::int64_t, double, std::string, std::shared_ptr<NSData>,
                 std::shared_ptr<NSArray>, std::shared_ptr<NSDictionary>>
        storage;
};

} // namespace platform
