/*
 * Converts whole ranges between UTF-8 and UTF-16, decoding one code point at a time and encoding
 * it again at once. Malformed input throws, and the partial result is lost with the local string.
 * Zeros are converted like other characters, because the end pointer alone marks the end of the
 * text.
 */
#include "utf16converter.h"

#include <stdexcept>

namespace Orvanne {
namespace {

constexpr char32_t maxCodePoint = 0x10FFFF;

[[noreturn]] void fromBytesError() { throw std::range_error("wstring_convert: from_bytes error"); }
[[noreturn]] void toBytesError() { throw std::range_error("wstring_convert: to_bytes error"); }

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

} // namespace

std::u16string Utf16Converter::fromBytes(const char* begin, const char* end) const {
    std::u16string out;
    // One unit per byte is enough: 1 to 3 bytes give one unit and 4 bytes give two.
    out.reserve(static_cast<std::size_t>(end - begin));
    const auto* p = reinterpret_cast<const unsigned char*>(begin);
    const auto* last = reinterpret_cast<const unsigned char*>(end);
    while (p < last) {
        const unsigned char lead = *p;
        char32_t c;
        int trail;
        // The smallest code point that needs this length; anything below it is an overlong form.
        // C0 80 decodes to 0, which is under 0x80, and is refused.
        char32_t minimum;
        if (lead < 0x80) {
            c = lead; trail = 0; minimum = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            c = lead & 0x1F; trail = 1; minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            c = lead & 0x0F; trail = 2; minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            c = lead & 0x07; trail = 3; minimum = 0x10000;
        } else {
            fromBytesError();
        }
        // The lead and its trail bytes need trail + 1 bytes. This check must precede the loop
        // below, which would otherwise read past last.
        if (last - p <= trail) {
            if (trail > 0) fromBytesError(); // sequence cut short
        }
        for (int i = 1; i <= trail; ++i) {
            if ((p[i] & 0xC0) != 0x80) fromBytesError();
            c = (c << 6) | (p[i] & 0x3F);
        }
        if (c < minimum || c > maxCodePoint || isSurrogate(c)) fromBytesError();
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200,
            // give DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        p += trail + 1;
    }
    return out;
}

std::string Utf16Converter::toBytes(const char16_t* begin, const char16_t* end) const {
    std::string out;
    // Three bytes is the most a single unit yields; a surrogate pair yields four for its two
    // units.
    out.reserve(static_cast<std::size_t>(end - begin) * 3);
    for (const char16_t* p = begin; p < end; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF) {
            // The bound is tested first, so p[1] is read only when it lies inside the range.
            if (p + 1 >= end || p[1] < 0xDC00 || p[1] > 0xDFFF) toBytesError();
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(p[1]) - 0xDC00);
            // Steps over the low surrogate; the loop's own increment then passes the high one's
            // place.
            ++p;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            toBytesError();
        }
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
            // U+1F600 becomes F0 9F 98 80.
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

} // namespace Orvanne
