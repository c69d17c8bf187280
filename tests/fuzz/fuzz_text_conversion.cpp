// Fuzzes the conversion between UTF-8 and UTF-16 (orvanne/utf.h, orvanne/stringconvert.h) against a
// reference decoder written apart from it, from the table of well-formed byte sequences rather
// than from computed ranges. Checks:
//   - Strict refuses exactly the malformed texts, with std::range_error; a well-formed text comes
//     back unchanged from UTF-16 → UTF-8 → UTF-16 and from UTF-8 → UTF-16 → UTF-8;
//   - Replace never throws, gives the reference's text (one U+FFFD per lone surrogate, or per byte
//     that begins no well-formed sequence, decoding going on at the next byte) and always
//     well-formed output;
//   - the plug-in API's variants: the fixed-buffer conversion writes the text and a terminator
//     when it fits and nothing otherwise; the bounded conversion out of UTF-16 stops at a zero
//     unit or the limit, drops a surrogate pair the limit cuts and reads nothing past the limit;
//     the byte copy stops at a zero byte or the limit. Texts sit at the end of exactly sized
//     allocations, so the address sanitizer sees any read beyond them.
// Input layout: two bytes choose the limits; the rest is the text, read both as UTF-8 bytes and
// as UTF-16 units.
#include "orvanne/stringconvert.h"
#include "orvanne/utf.h"
#include "support/fuzzcheck.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Orvanne;
using fuzzsupport::check;

namespace {

// ---- The reference ----

// Bytes of the well-formed UTF-8 sequence at p (n bytes left), or 0: the table of well-formed
// byte sequences, lead byte by lead byte, with the allowed range of the second byte.
std::size_t wellFormedUtf8(const unsigned char* p, std::size_t n) {
    const unsigned char lead = p[0];
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead >= 0xE1 && lead <= 0xEC) length = 3;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead >= 0xEE && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else return 0;
    if (n < length || p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return length;
}

char32_t codePointOfUtf8(const unsigned char* p, std::size_t length) {
    static constexpr unsigned char leadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t c = p[0] & leadMask[length];
    for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (p[i] & 0x3F);
    return c;
}

// The code points of a UTF-8 text; malformed parts give U+FFFD, and malformed tells whether there
// were any.
std::u32string decodeUtf8(const std::string& text, bool& malformed) {
    std::u32string out;
    malformed = false;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = wellFormedUtf8(p + i, text.size() - i);
        if (length == 0) {
            out.push_back(0xFFFD);
            malformed = true;
            ++i;
        } else {
            out.push_back(codePointOfUtf8(p + i, length));
            i += length;
        }
    }
    return out;
}

std::u32string decodeUtf16(std::u16string_view text, bool& malformed) {
    std::u32string out;
    malformed = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out.push_back(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (high || low) {
            out.push_back(0xFFFD);
            malformed = true;
        } else {
            out.push_back(unit);
        }
    }
    return out;
}

std::string encodeUtf8(const std::u32string& codePoints) {
    std::string out;
    for (const char32_t c : codePoints) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string encodeUtf16(const std::u32string& codePoints) {
    std::u16string out;
    for (const char32_t c : codePoints) {
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

// ---- Calls that may throw ----

template <class Call>
auto strictly(Call&& call) -> std::optional<decltype(call())> {
    try {
        return call();
    } catch (const std::range_error&) {
        return std::nullopt;
    }
}

// A copy of units at the end of an allocation of exactly that many units.
std::unique_ptr<char16_t[]> exactCopy(std::u16string_view units) {
    std::unique_ptr<char16_t[]> copy(new char16_t[units.size()]);
    std::copy(units.begin(), units.end(), copy.get());
    return copy;
}

constexpr char16_t untouched = 0xABCD;

// ---- The checks, by operation ----

void checkUtf8ToUtf16(const std::string& bytes) {
    bool malformed = false;
    const std::u32string reference = decodeUtf8(bytes, malformed);

    const auto strict = strictly([&] { return Utf::toUtf16(bytes, Utf::Mode::Strict); });
    check(strict.has_value() == !malformed, "Strict refuses exactly the malformed UTF-8");
    const std::u16string replaced = Utf::toUtf16(bytes, Utf::Mode::Replace);
    check(replaced == encodeUtf16(reference), "Replace gives the reference's UTF-16");
    if (strict) {
        check(*strict == replaced, "both modes agree on well-formed UTF-8");
        const auto back = strictly([&] { return Utf::toUtf8(*strict, Utf::Mode::Strict); });
        check(back && *back == bytes, "well-formed UTF-8 survives the round trip");
        check(StringConvert::convert(bytes) == *strict, "StringConvert is the strict mode");
    }
    bool replacedMalformed = false;
    decodeUtf16(replaced, replacedMalformed);
    check(!replacedMalformed, "Replace output is well-formed UTF-16");
}

void checkUtf16ToUtf8(const std::u16string& units) {
    bool malformed = false;
    const std::u32string reference = decodeUtf16(units, malformed);

    const auto strict = strictly([&] { return Utf::toUtf8(units, Utf::Mode::Strict); });
    check(strict.has_value() == !malformed, "Strict refuses exactly the malformed UTF-16");
    const std::string replaced = Utf::toUtf8(units, Utf::Mode::Replace);
    check(replaced == encodeUtf8(reference), "Replace gives the reference's UTF-8");
    if (strict) {
        check(*strict == replaced, "both modes agree on well-formed UTF-16");
        const auto back = strictly([&] { return Utf::toUtf16(*strict, Utf::Mode::Strict); });
        check(back && *back == units, "well-formed UTF-16 survives the round trip");
        check(StringConvert::convert(units) == *strict, "StringConvert is the strict mode");
    }
    bool replacedMalformed = false;
    decodeUtf8(replaced, replacedMalformed);
    check(!replacedMalformed, "Replace output is well-formed UTF-8");
}

// Mox::StringConvert::convert(utf8, buffer, limit) into a buffer of exactly limit units.
void checkFixedBuffer(const std::string& bytes, uint32 limit, bool defaultLimit) {
    bool malformed = false;
    const std::u16string expected = encodeUtf16(decodeUtf8(bytes, malformed));
    const uint32 units = defaultLimit ? 128 : limit;
    std::unique_ptr<char16_t[]> buffer(new char16_t[units]);
    std::fill_n(buffer.get(), units, untouched);
    const auto fitted = strictly([&] {
        return defaultLimit ? Mox::StringConvert::convert(bytes, buffer.get())
                            : Mox::StringConvert::convert(bytes, buffer.get(), limit);
    });
    check(fitted.has_value() == !malformed, "the fixed-buffer conversion refuses exactly malformed text");
    const bool fits = fitted && expected.size() < units;
    if (fitted) check(*fitted == fits, "a text fits when it has fewer units than the buffer");
    const std::size_t written = fits ? expected.size() + 1 : 0;
    if (fits) {
        check(std::equal(expected.begin(), expected.end(), buffer.get()), "the fixed buffer holds the text");
        check(buffer[expected.size()] == 0, "the text is terminated");
    }
    check(std::all_of(buffer.get() + written, buffer.get() + units, [](char16_t u) { return u == untouched; }),
          "nothing is written beyond the text and its terminator");
}

// Mox::StringConvert::convert(units, limit) over units that fill their allocation, and the
// zero-terminated form.
void checkBoundedUtf16(const std::u16string& units, uint32 limit) {
    const std::u16string_view all(units);
    std::u16string_view text = all.substr(0, std::min<std::size_t>(limit, all.find(u'\0')));
    if (text.size() == limit && !text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF)
        text.remove_suffix(1);
    bool malformed = false;
    const std::string expected = encodeUtf8(decodeUtf16(text, malformed));

    const auto copy = exactCopy(units);
    const auto bounded = strictly([&] { return Mox::StringConvert::convert(copy.get(), limit); });
    check(bounded.has_value() == !malformed, "the bounded conversion refuses exactly a lone surrogate");
    if (bounded) check(*bounded == expected, "the bounded conversion gives the units up to zero or the limit");
    check(Mox::StringConvert::convert(static_cast<const char16_t*>(nullptr), limit).empty(),
          "a null text gives the empty string");

    // Zero-terminated: the units up to the first zero.
    std::u16string terminated(all.substr(0, all.find(u'\0')));
    bool terminatedMalformed = false;
    const std::string whole = encodeUtf8(decodeUtf16(terminated, terminatedMalformed));
    terminated.push_back(0);
    const auto terminatedCopy = exactCopy(terminated);
    const auto converted = strictly([&] { return Mox::StringConvert::convert(terminatedCopy.get()); });
    check(converted.has_value() == !terminatedMalformed, "the terminated conversion refuses exactly a lone surrogate");
    if (converted) check(*converted == whole, "the terminated conversion gives the units up to the terminator");
}

void checkByteCopy(const std::string& bytes, uint32 limit) {
    std::unique_ptr<char[]> copy(new char[bytes.size()]);
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    const std::string expected = bytes.substr(0, std::min<std::size_t>(limit, bytes.find('\0')));
    check(StringConvert::convert(copy.get(), limit) == expected, "the byte copy stops at zero or the limit");
    check(Mox::StringConvert::convert(copy.get(), limit) == expected, "both byte copies agree");
    check(StringConvert::convert(static_cast<const char*>(nullptr), limit).empty(), "a null text gives the empty string");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint8_t bufferChoice = in.ConsumeIntegral<uint8_t>();
    const uint8_t limitChoice = in.ConsumeIntegral<uint8_t>();
    const std::vector<uint8_t> rest = in.ConsumeRemainingBytes<uint8_t>();
    const std::string bytes(rest.begin(), rest.end());
    std::u16string units(rest.size() / 2, u'\0');
    if (!units.empty()) std::memcpy(units.data(), rest.data(), units.size() * sizeof(char16_t));

    checkUtf8ToUtf16(bytes);
    checkUtf16ToUtf8(units);
    // The default 128 units, or a limit near the text's length in units (where the edge lies).
    const std::u16string wide = Utf::toUtf16(bytes, Utf::Mode::Replace);
    const bool defaultLimit = bufferChoice == 0;
    const auto nearLength = static_cast<int64_t>(wide.size()) + static_cast<int64_t>(bufferChoice % 5) - 2;
    checkFixedBuffer(bytes, static_cast<uint32>(std::clamp<int64_t>(nearLength, 0, 1 << 16)), defaultLimit);
    // Limits within the allocation: the units are not terminated.
    checkBoundedUtf16(units, units.empty() ? 0 : limitChoice % (units.size() + 1));
    checkByteCopy(bytes, bytes.empty() ? 0 : limitChoice % (bytes.size() + 1));
    return 0;
}
