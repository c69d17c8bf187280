#include "orvanne/utf.h"

#include <algorithm>
#include <stdexcept>

namespace Orvanne::Utf {
namespace {

constexpr char32_t maxCodePoint = 0x10FFFF;

[[noreturn]] void fromBytesError() { throw std::range_error("wstring_convert: from_bytes error"); }
[[noreturn]] void toBytesError() { throw std::range_error("wstring_convert: to_bytes error"); }

constexpr bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
constexpr bool isHigh(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool isLow(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code point of the UTF-8 sequence at p (p < last) and its length in bytes; 0 when it is
// malformed (cut short by last, a bad lead or trail byte, overlong, a surrogate, too large).
std::size_t decodeUtf8(const char* at, const char* last, char32_t& c) {
    const auto* p = reinterpret_cast<const unsigned char*>(at);
    const unsigned char lead = *p;
    std::size_t length;
    char32_t minimum;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        c = lead & 0x1F; length = 2; minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        c = lead & 0x0F; length = 3; minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        c = lead & 0x07; length = 4; minimum = 0x10000;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(last - at) < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    if (c < minimum || c > maxCodePoint || isSurrogate(c)) return 0;
    return length;
}

// The code point at p (p < last) and its length in units; 0 for a lone surrogate.
std::size_t decodeUtf16(const char16_t* p, const char16_t* last, char32_t& c) {
    c = *p;
    if (isHigh(c)) {
        if (p + 1 == last || !isLow(p[1])) return 0;
        c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(p[1]) - 0xDC00);
        return 2;
    }
    return isLow(c) ? 0 : 1;
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The conversion loop of both directions: each code point of in is decoded and appended to out; a
// malformed one is refused (Strict) or becomes one replacement character for its first unit.
template <class Out, class Unit>
Out transcode(std::basic_string_view<Unit> in, Mode mode, std::size_t reserve,
              std::size_t (*decode)(const Unit*, const Unit*, char32_t&), void (*append)(Out&, char32_t),
              void (*refuse)()) {
    Out out;
    out.reserve(reserve);
    const Unit* p = in.data();
    const Unit* last = p + in.size();
    while (p < last) {
        char32_t c;
        std::size_t length = decode(p, last, c);
        if (length == 0) {
            if (mode == Mode::Strict) refuse();
            c = replacementCharacter;
            length = 1;
        }
        append(out, c);
        p += length;
    }
    return out;
}

} // namespace

std::u16string toUtf16(std::string_view utf8, Mode mode) {
    return transcode<std::u16string>(utf8, mode, utf8.size(), decodeUtf8, appendUtf16, fromBytesError);
}

std::string toUtf8(std::u16string_view utf16, Mode mode) {
    // Most texts are ASCII, which is its own UTF-8: one copy, in either mode.
    if (std::all_of(utf16.begin(), utf16.end(), [](char16_t unit) { return unit < 0x80; }))
        return std::string(utf16.begin(), utf16.end());
    return transcode<std::string>(utf16, mode, utf16.size() * 3, decodeUtf16, appendUtf8, toBytesError);
}

std::u16string_view terminatedText(const char16_t* buffer, std::size_t maxUnits) {
    if (!buffer) return {};
    std::size_t length = 0;
    while (length < maxUnits && buffer[length] != 0) ++length;
    return {buffer, length};
}

} // namespace Orvanne::Utf
