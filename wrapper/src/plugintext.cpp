/*
 * Converts text between UTF-16 and UTF-8 in both directions. The public functions try the strict
 * converter first and, when it throws std::range_error, start again from the whole text with the
 * lossy loops, which put U+FFFD in place of malformed parts and carry on.
 */
#include "plugintext.h"

#include "orvanne/stringconvert.h"

#include <stdexcept>

namespace Orvanne::Mox {
namespace {

constexpr char32_t replacement = 0xFFFD;

// Does no checking of its own: lossyUtf8 has already replaced lone surrogates, and a surrogate
// pair cannot exceed 0x10FFFF.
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

// Values from 0x10000 up become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving 0xD83D
// and 0xDE00.
void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

bool isHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::string lossyUtf8(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // A high surrogate as the last unit fails the bound check and falls through to the
        // replacement.
        if (isHigh(unit) && i + 1 < text.size() && isLow(text[i + 1])) {
            appendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            appendUtf8(out, isHigh(unit) || isLow(unit) ? replacement : unit);
        }
    }
    return out;
}

std::u16string lossyUtf16(const std::string& text) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte's top bits give the sequence length; 0 marks a stray continuation byte or
        // an impossible lead such as 0xFF, and makes the sequence invalid below.
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are malformed too.
        static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // The table is indexed by length: 0xC0 0x80 decodes to 0 in two bytes, below the 0x80 that
        // needs two, so it is refused.
        valid = valid && c >= smallest[length] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (!valid) {
            appendUtf16(out, replacement);
            // Moves on one byte only, so a good character right after a broken lead is still read;
            // a cut-off 0xE2 0x82 gives two replacements.
            ++i;
            continue;
        }
        appendUtf16(out, c);
        i += length;
    }
    return out;
}

} // namespace

std::string pluginText(const char16_t* buffer, std::size_t units) {
    if (!buffer) return {};
    std::size_t length = 0;
    bool ascii = true;
    // The limit is tested before the unit is read, so a buffer without a terminator is not
    // overrun.
    for (; length < units && buffer[length] != 0; ++length) ascii = ascii && buffer[length] < 0x80;
    // Most plug-in texts are ASCII, which is its own UTF-8: no converter, no UTF-16 copy.
    if (ascii) return std::string(buffer, buffer + length);
    return pluginText(std::u16string(buffer, length));
}

std::string pluginText(const std::u16string& text) {
    try {
        return Orvanne::StringConvert::convert(text);
    } catch (const std::range_error&) {
        return lossyUtf8(text);
    }
}

std::u16string pluginText16(const std::string& text) {
    try {
        return Orvanne::StringConvert::convert(text);
    } catch (const std::range_error&) {
        return lossyUtf16(text);
    }
}

} // namespace Orvanne::Mox
