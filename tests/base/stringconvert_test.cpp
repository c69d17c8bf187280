/*
 * Checks the conversions between UTF-8 and UTF-16 in two namespaces, one of which adds forms for
 * fixed buffers and bounded UTF-16 input. Whole strings must survive a round trip, and malformed
 * text must raise a range_error with a fixed message. Fixed buffers must either receive the
 * complete text with its terminator or stay unchanged, which a buffer pre-filled with a marker
 * makes visible. Bounded reads must stop at a terminator or at the given maximum, whichever comes
 * first.
 */
#include "orvanne/stringconvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace BaseText = Orvanne::StringConvert;
namespace MoxText = Orvanne::Mox::StringConvert;

namespace {

// A buffer pre-filled with a marker so untouched units can be seen.
struct Buffer {
    Buffer() { std::fill(std::begin(units), std::end(units), u'#'); }
    bool untouched() const {
        return std::all_of(std::begin(units), std::end(units), [](char16_t u) { return u == u'#'; });
    }
    // Two units more than the limit of 128, so that after a 127-unit text with its terminator at
    // index 127 the marker at index 128 can still be checked.
    char16_t units[130];
};

// Returns the message so that one comparison checks both that the error was raised and what it
// says. Exceptions of other types pass through and fail the test.
std::string expectRangeError(auto&& call) {
    try {
        call();
    } catch (const std::range_error& error) {
        return error.what();
    }
    return "no error";
}

} // namespace

TEST(StringConvert, WholeStringsRoundTripIncludingCharactersOutsideTheBasicPlane) {
    const std::string text = "Grüße \xF0\x9F\x8E\xB9 \xE2\x82\xAC"; // umlauts, a musical keyboard, the euro sign
    const std::u16string wide = BaseText::convert(text);
    EXPECT_EQ(wide, u"Grüße \U0001F3B9 €");
    // Five letters, a space, two units for the keyboard, a space and the euro sign make 10.
    EXPECT_EQ(wide.size(), 10u) << "the keyboard becomes a surrogate pair";
    EXPECT_EQ(BaseText::convert(wide), text);
    EXPECT_EQ(MoxText::convert(text), wide);
    EXPECT_EQ(MoxText::convert(wide), text);
    EXPECT_EQ(MoxText::convert(wide.c_str()), text);
}

TEST(StringConvert, AByteOrderMarkIsAnOrdinaryCharacter) {
    // The literal is split because a hexadecimal escape would otherwise take the following "a" as
    // another digit.
    const std::u16string wide = BaseText::convert(std::string("\xEF\xBB\xBF" "a"));
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_EQ(wide[0], 0xFEFF);
}

TEST(StringConvert, MalformedInputRaisesTheRangeErrorWithTheStandardText) {
    const char* const badUtf8[] = {
        "\xC3",             // cut short
        "\x80",             // continuation without lead
        "\xC0\xAF",         // overlong
        "\xED\xA0\x80",     // an encoded surrogate
        "\xF4\x90\x80\x80", // above 0x10FFFF
        "\xFF",
    };
    for (const char* bad : badUtf8)
        EXPECT_EQ(expectRangeError([&] { BaseText::convert(std::string(bad)); }), "wstring_convert: from_bytes error");

    // 0xD83C and 0xDFB9 are the two halves of the keyboard character U+1F3B9; each is invalid
    // without the other.
    const std::u16string loneHigh(1, char16_t(0xD83C));
    const std::u16string loneLow = u"a" + std::u16string(1, char16_t(0xDFB9));
    for (const auto& bad : {loneHigh, loneLow}) {
        EXPECT_EQ(expectRangeError([&] { BaseText::convert(bad); }), "wstring_convert: to_bytes error");
        EXPECT_EQ(expectRangeError([&] { MoxText::convert(bad.c_str()); }), "wstring_convert: to_bytes error");
    }

    // The input starts with two good characters, so an unchanged buffer shows that nothing is
    // written before the whole text has been converted.
    Buffer buffer;
    EXPECT_EQ(expectRangeError([&] { MoxText::convert(std::string("ok\xC3"), buffer.units); }),
              "wstring_convert: from_bytes error");
    EXPECT_TRUE(buffer.untouched());
}

TEST(StringConvert, FixedBufferTakesAtMostOneUnitLessThanItsSize) {
    struct Case {
        std::string text;
        Orvanne::uint32 limit;
        bool accepted;
    };
    // The limit includes the terminator: 127 units fit into 128, while 128 units would need 129.
    // For the same reason an empty text needs a limit of 1 and fails with 0.
    const Case cases[] = {
        {"MOX3-AU Wrapper", 128, true},
        {std::string(127, 'a'), 128, true},
        {std::string(128, 'a'), 128, false},
        {std::string(126, 'a') + "\xF0\x9F\x8E\xB9", 128, false}, // 126 + a pair = 128 units
        {"", 1, true},
        {"a", 1, false},
        {"", 0, false},
        {"abc", 4, true},
    };
    for (const Case& c : cases) {
        Buffer buffer;
        EXPECT_EQ(MoxText::convert(c.text, buffer.units, c.limit), c.accepted) << c.text.size() << "/" << c.limit;
        if (!c.accepted) {
            EXPECT_TRUE(buffer.untouched());
            continue;
        }
        const std::u16string wide = BaseText::convert(c.text);
        EXPECT_EQ(std::u16string(buffer.units, wide.size()), wide);
        EXPECT_EQ(buffer.units[wide.size()], 0);
        EXPECT_EQ(buffer.units[wide.size() + 1], u'#') << "nothing is written after the terminator";
    }

    Buffer defaultLimit;
    // Without a limit argument the boundary lies at 128 as well.
    EXPECT_TRUE(MoxText::convert(std::string(127, 'b'), defaultLimit.units));
    EXPECT_FALSE(MoxText::convert(std::string(128, 'b'), Buffer().units));
}

TEST(StringConvert, BoundedConversionOutOfUtf16StopsAtMaxOrTerminator) {
    EXPECT_EQ(MoxText::convert(u"abc", 2), "ab");
    EXPECT_EQ(MoxText::convert(u"abc", 10), "abc");
    EXPECT_EQ(MoxText::convert(u"ab\0cd", 10), "ab");
    EXPECT_EQ(MoxText::convert(static_cast<const char16_t*>(nullptr), 4), "");
    EXPECT_EQ(MoxText::convert(u"abc", 0), "");
}

TEST(StringConvert, BoundedConversionKeepsSurrogatePairsWholeAndDropsACutPair) {
    // The text has four units. A maximum of 2 ends between the halves of the pair, and the bounded
    // form drops the high half where the unbounded one raises an error for a lone surrogate.
    const char16_t text[] = u"a\U0001F3B9b"; // a, high, low, b
    EXPECT_EQ(MoxText::convert(text, 4), "a\xF0\x9F\x8E\xB9" "b");
    EXPECT_EQ(MoxText::convert(text, 3), "a\xF0\x9F\x8E\xB9");
    EXPECT_EQ(MoxText::convert(text, 2), "a") << "a pair cut by max is dropped";
}

TEST(StringConvert, ByteCopyStopsAtZeroOrMaxWithoutConverting) {
    EXPECT_EQ(BaseText::convert("abcdef", 3), "abc");
    EXPECT_EQ(BaseText::convert("ab\0cd", 10), "ab");
    EXPECT_EQ(BaseText::convert(static_cast<const char*>(nullptr), 5), "");
    // Neither byte can occur in valid UTF-8, so any validation would show here.
    EXPECT_EQ(MoxText::convert("\xFF\xFE", 2), "\xFF\xFE") << "bytes are copied, not validated";
}
