// The replacing mode of the shared encoder (the strict one is covered through StringConvert).
#include "orvanne/utf.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using Orvanne::Utf::Mode;
using Orvanne::Utf::terminatedText;
using Orvanne::Utf::toUtf16;
using Orvanne::Utf::toUtf8;

namespace {

const std::u16string fffd(1, char16_t(0xFFFD));
// The same replacement character U+FFFD as above, in its three UTF-8 bytes.
const std::string fffd8 = "\xEF\xBF\xBD";

// Builds text from raw units, because a lone surrogate cannot be written as a universal character
// name in a literal.
std::u16string units(std::initializer_list<char16_t> list) { return std::u16string(list); }

} // namespace

TEST(Utf, BothModesConvertWellFormedTextAlike) {
    // Split before the "e", which the hexadecimal escape \x9F would otherwise absorb as a digit.
    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x8E\xB9 \xE2\x82\xAC \xEF\xBB\xBF \x7F";
    const std::u16string wide = toUtf16(text, Mode::Strict);
    EXPECT_EQ(wide, u"Grüße \U0001F3B9 € \uFEFF \x7F");
    EXPECT_EQ(toUtf16(text, Mode::Replace), wide);
    EXPECT_EQ(toUtf8(wide, Mode::Strict), text);
    EXPECT_EQ(toUtf8(wide, Mode::Replace), text);
    EXPECT_EQ(toUtf16("", Mode::Replace), u"");
    EXPECT_EQ(toUtf8(u"", Mode::Replace), "");
    // The highest code point and the two neighbours of the surrogate range. Strict raises an error
    // for anything it rejects, so equal results show that neither mode refuses these.
    const std::string edges = "\xF4\x8F\xBF\xBF\xEE\x80\x80\xED\x9F\xBF"; // U+10FFFF, U+E000, U+D7FF
    EXPECT_EQ(toUtf16(edges, Mode::Replace), toUtf16(edges, Mode::Strict));
}

TEST(Utf, ReplaceModeTurnsEachByteThatBeginsNoSequenceIntoOneReplacement) {
    struct Case {
        std::string bytes;
        std::u16string expected;
    };
    // After a byte that begins no valid sequence, decoding resumes at the very next byte. For E2
    // 82, E2 fails for lack of a third byte, then 82 fails as a continuation without a lead: two
    // replacements, not one for the whole fragment.
    const Case cases[] = {
        {"\xC3", fffd},                                            // cut short
        {"a\xE2\x82", u"a" + fffd + fffd},                          // cut short after a character
        {"\xE2\x82" "a", fffd + fffd + u"a"},                       // a trail byte missing
        {"\x80", fffd},                                            // continuation without lead
        {"\xC0\xAF", fffd + fffd},                                 // overlong
        {"\xE0\x80\xAF", fffd + fffd + fffd},                      // overlong, three bytes
        {"\xED\xA0\x80", fffd + fffd + fffd},                      // an encoded surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},           // above 0x10FFFF
        {"\xFF" "b\xFE", fffd + u"b" + fffd},
        {"\xF8\x88\x80\x80\x80", fffd + fffd + fffd + fffd + fffd}, // five-byte form
        {"x\xC3\xA4\xC3", u"x\u00E4" + fffd},                        // good before bad is kept
    };
    // Each input runs through both modes, which ties them together: what Replace marks, Strict
    // must refuse.
    for (const Case& c : cases) {
        EXPECT_EQ(toUtf16(c.bytes, Mode::Replace), c.expected) << testing::PrintToString(c.bytes);
        EXPECT_THROW(toUtf16(c.bytes, Mode::Strict), std::range_error) << testing::PrintToString(c.bytes);
    }
}

TEST(Utf, ReplaceModeTurnsEachLoneSurrogateIntoOneReplacement) {
    struct Case {
        std::u16string wide;
        std::string expected;
    };
    // In D83C D83C DFB9 the first high half is followed by another high half and is replaced
    // alone. Decoding continues with the second, which pairs with DFB9 into U+1F3B9.
    const Case cases[] = {
        {units({0xD83C}), fffd8},
        {units({u'a', 0xDFB9}), "a" + fffd8},
        {units({0xD83C, u'b'}), fffd8 + "b"},
        {units({0xD83C, 0xD83C, 0xDFB9}), fffd8 + "\xF0\x9F\x8E\xB9"}, // the second high pairs
        {units({0xDFB9, 0xD83C}), fffd8 + fffd8},                      // low before high
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toUtf8(c.wide, Mode::Replace), c.expected);
        EXPECT_THROW(toUtf8(c.wide, Mode::Strict), std::range_error);
    }
}

TEST(Utf, TerminatedTextStopsAtZeroOrAtTheEndOfTheBuffer) {
    // Has no terminator, so the length is the only thing that ends the reading.
    const char16_t unterminated[3] = {u'a', u'b', u'c'};
    EXPECT_EQ(terminatedText(unterminated, 3), u"abc");
    EXPECT_EQ(terminatedText(unterminated, 2), u"ab");
    EXPECT_EQ(terminatedText(u"ab\0cd", 5), u"ab");
    EXPECT_EQ(terminatedText(unterminated, 0), u"");
    // A null pointer gives an empty text even when the stated length is not zero.
    EXPECT_EQ(terminatedText(nullptr, 4), u"");
}
