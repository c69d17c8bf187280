// The strict UTF-8 <-> UTF-16 converter behind StringConvert.
#pragma once

#include <cstddef>
#include <string>

namespace Orvanne {

class Utf16Converter {
public:
    // Throws std::range_error("wstring_convert: from_bytes error") on malformed UTF-8.
    std::u16string fromBytes(const char* begin, const char* end) const;
    // Throws std::range_error("wstring_convert: to_bytes error") on a lone surrogate.
    std::string toBytes(const char16_t* begin, const char16_t* end) const;
};

} // namespace Orvanne
