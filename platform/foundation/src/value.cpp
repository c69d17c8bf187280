/*
 * Reads a Value as a truth, an integer, a real or text, and compares Values and describes them.
 * Strings are read from their start by the leading helpers, so text after a number is ignored, and
 * integers outside the target range stop at its nearest end. Types with no numeric reading answer
 * false or zero. Descriptions recurse: a Value holding a container asks the container, which asks
 * each of its members in turn.
 */
#include "platform/value.h"

#include "realtext.h"

#include "platform/nsarray.h"
#include "platform/nsdictionary.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace platform {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The platform string's integer reading: leading white space, an optional sign, then as many
// digits as there are; saturates at the 64-bit range.
std::int64_t leadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    // The sign is only remembered here; it is applied after the digits are read.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulated as a negative number, whose range is the larger one.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Asks whether value * 10 - digit would pass the lowest integer, rearranged so that the
        // test cannot overflow. Division rounds toward zero: with value -922337203685477580, digit
        // 8 is accepted and lands exactly on the lowest integer, while digit 9 saturates.
        if (value < (lowest + digit) / 10) {
            value = lowest;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
            break;
        }
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The lowest integer cannot be negated, so "9223372036854775808" gives 9223372036854775807.
    return value == lowest ? std::numeric_limits<std::int64_t>::max() : -value;
}

double leadingReal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    // from_chars accepts a minus sign but not a plus sign, so the plus is skipped by hand.
    if (i < text.size() && text[i] == '+') ++i;
    double value = 0;
    // Reads the longest number at the start, whatever the locale: "3.5 kg" gives 3.5.
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves value alone on overflow: answer as the platform does, with infinity.
        const bool negative = i < text.size() && text[i] == '-';
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    // Text that does not start with a number gives 0.
    return result.ec == std::errc() ? value : 0.0;
}

// The platform string's truth: Y, y, T, t or a digit 1 to 9 after white space, a sign and zeros.
bool leadingTruth(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i == text.size()) return false;
    const char c = text[i];
    // The first character after the zeros decides: "-01" is true, while "0.5" stops at the point
    // and is false.
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Cuts the fraction toward zero, so -3.9 gives -3. Casting a double outside the integer's range is
// undefined, so NaN and both ends are settled before the cast.
template <class Integer>
Integer clampedTruncation(double real) {
    if (std::isnan(real)) return 0;
    constexpr auto lowest = std::numeric_limits<Integer>::min();
    constexpr auto highest = std::numeric_limits<Integer>::max();
    if (real <= static_cast<double>(lowest)) return lowest;
    // The highest 64-bit integer is not a double: compare against 2^63 instead.
    if (real >= std::ldexp(1.0, std::numeric_limits<Integer>::digits)) return highest;
    return static_cast<Integer>(real);
}

// Keeps a value that does not fit at the nearest end: 3000000000 as int becomes 2147483647.
template <class Integer>
Integer clamped(std::int64_t value) {
    if (value < std::numeric_limits<Integer>::min()) return std::numeric_limits<Integer>::min();
    if (value > std::numeric_limits<Integer>::max()) return std::numeric_limits<Integer>::max();
    return static_cast<Integer>(value);
}

// Decides whether text can stand without quotes. Bytes from 0x80 up pass, so accented UTF-8 words
// stay bare; empty text does not, so that it shows as a pair of quotes.
bool isPlainWord(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '.' || c == '-' || c == '/' || static_cast<unsigned char>(c) >= 0x80;
        if (!plain) return false;
    }
    return true;
}

std::string quoted(const std::string& text) {
    if (isPlainWord(text)) return text;
    std::string result = "\"";
    for (const char c : text) {
        // Both characters get a backslash, so a quote inside the text cannot be taken for the
        // closing one.
        if (c == '"' || c == '\\') {
            result += '\\';
            result += c;
        } else if (c == '\n') {
            result += "\\n";
        } else {
            result += c;
        }
    }
    return result + '"';
}

} // namespace

// The static object lives on after the call, so the reference can be kept.
const Value& Value::nil() {
    static const Value none;
    return none;
}

// Null leaves storage as it was default-constructed; building a std::string from null would be
// undefined.
Value::Value(const char* text) {
    if (text) storage = std::string(text);
}

// get_if gives null when storage holds another type, so a wrong guess returns an empty pointer and
// does not throw, as std::get would.
std::shared_ptr<NSData> Value::data() const {
    const auto* object = std::get_if<std::shared_ptr<NSData>>(&storage);
    return object ? *object : nullptr;
}

std::shared_ptr<NSArray> Value::array() const {
    const auto* object = std::get_if<std::shared_ptr<NSArray>>(&storage);
    return object ? *object : nullptr;
}

std::shared_ptr<NSDictionary> Value::dictionary() const {
    const auto* object = std::get_if<std::shared_ptr<NSDictionary>>(&storage);
    return object ? *object : nullptr;
}

bool Value::boolValue() const {
    switch (type()) {
    case Type::boolean: return std::get<bool>(storage);
    case Type::integer: return std::get<std::int64_t>(storage) != 0;
    case Type::real: return std::get<double>(storage) != 0.0;
    case Type::string: return leadingTruth(std::get<std::string>(storage));
    default: return false;
    }
}

// Reals are cut straight to int; the other types go through integerValue() and are then clamped.
int Value::intValue() const {
    if (type() == Type::real) return clampedTruncation<int>(std::get<double>(storage));
    return clamped<int>(integerValue());
}

std::int64_t Value::integerValue() const {
    switch (type()) {
    case Type::boolean: return std::get<bool>(storage) ? 1 : 0;
    case Type::integer: return std::get<std::int64_t>(storage);
    case Type::real: return clampedTruncation<std::int64_t>(std::get<double>(storage));
    case Type::string: return leadingInteger(std::get<std::string>(storage));
    default: return 0;
    }
}

double Value::doubleValue() const {
    switch (type()) {
    case Type::boolean: return std::get<bool>(storage) ? 1.0 : 0.0;
    // Integers beyond 2^53 may be rounded, since a double cannot hold all of them.
    case Type::integer: return static_cast<double>(std::get<std::int64_t>(storage));
    case Type::real: return std::get<double>(storage);
    case Type::string: return leadingReal(std::get<std::string>(storage));
    default: return 0.0;
    }
}

// Text comes back bare at this level; inside a container it is quoted where needed.
std::string Value::description() const {
    switch (type()) {
    case Type::nil: return "(null)";
    case Type::boolean: return std::get<bool>(storage) ? "1" : "0";
    case Type::integer: return std::to_string(std::get<std::int64_t>(storage));
    case Type::real: return realText(std::get<double>(storage));
    case Type::string: return std::get<std::string>(storage);
    case Type::data: return data()->description();
    case Type::array: return array()->description();
    case Type::dictionary: return dictionary()->description();
    }
    return {};
}

// Values of different types are never equal, so integer 1 differs from real 1.0 and from true.
// Once the types match, the std::get calls below cannot throw. A real NaN is not equal to itself.
bool operator==(const Value& left, const Value& right) {
    if (left.type() != right.type()) return false;
    switch (left.type()) {
    case Value::Type::nil: return true;
    case Value::Type::boolean: return std::get<bool>(left.storage) == std::get<bool>(right.storage);
    case Value::Type::integer: return std::get<std::int64_t>(left.storage) == std::get<std::int64_t>(right.storage);
    case Value::Type::real: return std::get<double>(left.storage) == std::get<double>(right.storage);
    case Value::Type::string: return *left.string() == *right.string();
    case Value::Type::data: return left.data()->isEqualToData(*right.data());
    case Value::Type::array: return left.array()->isEqualToArray(*right.array());
    case Value::Type::dictionary: return left.dictionary()->isEqualToDictionary(*right.dictionary());
    }
    return false;
}

// Containers' one-line descriptions quote their strings, which Value::description does not.
std::string NSArray::description() const {
    std::string text = "(";
    // Gives, for example, (a, "b c", 1); an empty array is "()".
    for (std::size_t i = 0; i < storage.size(); ++i) {
        if (i) text += ", ";
        const auto* string = storage[i].string();
        text += string ? quoted(*string) : storage[i].description();
    }
    return text + ')';
}

std::string NSDictionary::description() const {
    std::string text = "{";
    for (const auto& [key, value] : storage) {
        const auto* string = value.string();
        // Each entry ends in "; ", giving for example {a = 1; b = "x y";}.
        text += quoted(key) + " = " + (string ? quoted(*string) : value.description()) + "; ";
    }
    // Removes the space after the last entry. In an empty dictionary it would remove the opening
    // brace, hence the test.
    if (!storage.empty()) text.pop_back();
    return text + '}';
}

} // namespace platform
