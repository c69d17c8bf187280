#include "orvanne/stringconvert.h"

#include "utf16converter.h"

#include <algorithm>

namespace Orvanne {
namespace {

// The shared converter of Orvanne::StringConvert, made on first use.
const Utf16Converter& baseConverter() {
    static const Utf16Converter converter;
    return converter;
}

// The UTF-16-to-UTF-8 converter of Orvanne::Mox::StringConvert, kept apart.
const Utf16Converter& moxConverter() {
    static const Utf16Converter converter;
    return converter;
}

std::string copyBytes(const char* str, uint32 max) {
    std::string result;
    result.reserve(max);
    if (!str) return result;
    for (uint32 i = 0; i < max && str[i] != 0; ++i) result.push_back(str[i]);
    return result;
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

} // namespace

namespace StringConvert {

std::u16string convert(const std::string& utf8Str) {
    return baseConverter().fromBytes(utf8Str.data(), utf8Str.data() + utf8Str.size());
}

std::string convert(const std::u16string& str) {
    return baseConverter().toBytes(str.data(), str.data() + str.size());
}

std::string convert(const char* str, uint32 max) { return copyBytes(str, max); }

} // namespace StringConvert

namespace Mox::StringConvert {

std::u16string convert(const std::string& utf8Str) { return Orvanne::StringConvert::convert(utf8Str); }

bool convert(const std::string& utf8Str, char16_t* str) { return convert(utf8Str, str, 128); }

bool convert(const std::string& utf8Str, char16_t* str, uint32 maxCharacters) {
    const std::u16string wide = Orvanne::StringConvert::convert(utf8Str);
    if (wide.size() >= maxCharacters) return false;
    std::copy(wide.begin(), wide.end(), str);
    str[wide.size()] = 0;
    return true;
}

std::string convert(const char16_t* str) {
    const char16_t* end = str;
    while (*end != 0) ++end;
    return moxConverter().toBytes(str, end);
}

std::string convert(const char16_t* str, uint32 max) {
    std::string result;
    if (!str) return result;
    for (uint32 i = 0; i != max && str[i] != 0; ++i) {
        // A surrogate pair converts as one character; a pair cut by max is dropped.
        const bool high = isHighSurrogate(str[i]);
        if (high && i + 1 == max) break;
        const uint32 units = (high && str[i + 1] != 0) ? 2 : 1;
        result += moxConverter().toBytes(str + i, str + i + units);
        i += units - 1;
    }
    return result;
}

std::string convert(const std::u16string& str) { return Orvanne::StringConvert::convert(str); }

std::string convert(const char* str, uint32 max) { return copyBytes(str, max); }

} // namespace Mox::StringConvert

} // namespace Orvanne
