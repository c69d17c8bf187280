/*
 * Pins down how an identifier is stored, printed, parsed and generated. Most tests compare against
 * one pattern, counting(), whose sixteen bytes run from 1 to 16, so a swapped byte or word shows
 * up at once. Stored bytes are checked through bytesOf, which does not depend on the class's own
 * text functions. The parsing tests also check that refused input leaves the identifier as it was.
 */
#include "orvanne/funknown.h"
#include "orvanne/fuid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using Orvanne::FUID;
using Orvanne::uint32;
using Orvanne::uint8;

namespace {

// Each byte becomes two lowercase digits, with the zero kept: 0x0A gives 0a. The third character
// of the buffer holds the terminator.
std::string bytesOf(const FUID& id) {
    std::string out;
    for (uint8 b : id.data) {
        char two[3];
        std::snprintf(two, sizeof(two), "%02x", b);
        out += two;
    }
    return out;
}

FUID counting() { return FUID(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10); }

} // namespace

TEST(FUID, FourNumbersAreStoredMostSignificantByteFirst) {
    const FUID id = counting();
    EXPECT_EQ(bytesOf(id), "0102030405060708090a0b0c0d0e0f10");
    EXPECT_EQ(id.getLong1(), 0x01020304u);
    EXPECT_EQ(id.getLong3(), 0x090A0B0Cu);
    uint32 l1, l2, l3, l4;
    id.to4Int(l1, l2, l3, l4);
    EXPECT_EQ(l2, 0x05060708u);
    EXPECT_EQ(l4, 0x0D0E0F10u);
}

TEST(FUID, FUnknownIdentifierHasTheGivenBytesAndTexts) {
    EXPECT_EQ(bytesOf(Orvanne::FUnknown::iid), "0000000000000000c000000000000046");
    // 33 is 32 digits plus the terminator. The registry form below needs 39: 32 digits, four
    // dashes, two braces and the terminator.
    char text[33];
    Orvanne::FUnknown::iid.toString(text);
    EXPECT_STREQ(text, "0000000000000000C000000000000046");
    char registry[39];
    Orvanne::FUnknown::iid.toRegistryString(registry);
    EXPECT_STREQ(registry, "{00000000-0000-0000-C000-000000000046}");
    char printed[128];
    Orvanne::FUnknown::iid.print(FUID::styleFuid, printed, sizeof(printed));
    EXPECT_STREQ(printed, "FUID (0x00000000, 0x00000000, 0xC0000000, 0x00000046)");
}

TEST(FUID, PrintStyles) {
    struct Case {
        Orvanne::int32 style;
        const char* expected;
    };
    // The last case passes 17, which is none of the named styles, and expects the class form.
    const Case cases[] = {
        {FUID::styleInlineUid, "INLINE_UID (0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10)"},
        {FUID::styleDeclareUid, "DECLARE_UID (0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10)"},
        {FUID::styleFuid, "FUID (0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10)"},
        {FUID::styleClassIid, "DECLARE_CLASS_IID (Interface, 0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10)"},
        {17, "DECLARE_CLASS_IID (Interface, 0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10)"},
    };
    for (const Case& c : cases) {
        char buffer[128];
        counting().print(c.style, buffer, sizeof(buffer));
        EXPECT_STREQ(buffer, c.expected) << "style " << c.style;
    }
}

TEST(FUID, PrintCutsToTheBufferOrWritesALineToStandardOutput) {
    char small[10];
    // The buffer is filled with a visible character first, so a missing terminator would show. Ten
    // bytes leave room for nine characters and the terminator.
    std::memset(small, 'x', sizeof(small));
    counting().print(FUID::styleFuid, small, sizeof(small));
    EXPECT_STREQ(small, "FUID (0x0");

    testing::internal::CaptureStdout();
    // A null buffer or a size of 0 each selects standard output, where a newline is added. The
    // size of 50 is ignored when the buffer is null.
    counting().print(FUID::styleFuid, nullptr, 50);
    counting().print(FUID::styleInlineUid, small, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "FUID (0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10)\n"
              "INLINE_UID (0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10)\n");
}

// The inputs are null and texts of 0, 31 and 33 characters. Each must be refused without touching
// the identifier.
TEST(FUID, FromStringNeedsExactly32Characters) {
    for (const char* bad : {static_cast<const char*>(nullptr), "", "0102030405060708090A0B0C0D0E0F1",
                            "0102030405060708090A0B0C0D0E0F100"}) {
        FUID id = counting();
        EXPECT_FALSE(id.fromString(bad)) << (bad ? bad : "null");
        EXPECT_EQ(id, counting());
    }
}

TEST(FUID, FromStringReadsPairsLikeScanfAndGivesZeroForMalformedPairs) {
    FUID id;
    // The pair zz is not hexadecimal, so byte 0 becomes 0, while the other pairs are still read
    // and the call succeeds.
    ASSERT_TRUE(id.fromString("zz02030405060708090a0B0C0D0E0F10"));
    EXPECT_EQ(bytesOf(id), "0002030405060708090a0b0c0d0e0f10");
    // A pair is read alone, like "%2x": a pair with one hex digit gives that digit.
    ASSERT_TRUE(id.fromString("A-0203040506070809 A0B0C0D0E0F10"));
    // The pair "A-" stops at the dash and gives 0x0A. The pair " A" gives the same, since scanf
    // skips leading white space.
    EXPECT_EQ(id.data[0], 0x0A);
    EXPECT_EQ(id.data[9], 0x0A);
}

TEST(FUID, RegistryStringRoundTripsAndIgnoresSeparators) {
    FUID original;
    ASSERT_TRUE(original.generate());
    char text[39];
    original.toRegistryString(text);
    ASSERT_EQ(std::strlen(text), 38u);
    FUID back;
    ASSERT_TRUE(back.fromRegistryString(text));
    EXPECT_EQ(back, original);

    FUID loose;
    // Separators are skipped by position and not checked, so an X in place of a brace or dash is
    // accepted. The text still needs all 38 characters: the next one lacks its closing brace, has
    // 37 and is refused.
    ASSERT_TRUE(loose.fromRegistryString("X01020304x0506x0708x090Ax0B0C0D0E0F10X"));
    EXPECT_EQ(loose, counting());
    EXPECT_FALSE(loose.fromRegistryString("{01020304-0506-0708-090A-0B0C0D0E0F10"));
    EXPECT_FALSE(loose.fromRegistryString(nullptr));
    EXPECT_EQ(loose, counting());
}

TEST(FUID, GenerateMakesValidDistinctIdentifiers) {
    FUID a, b;
    EXPECT_FALSE(a.isValid());
    ASSERT_TRUE(a.generate());
    ASSERT_TRUE(b.generate());
    EXPECT_TRUE(a.isValid());
    EXPECT_FALSE(a == b);
    // The high half of byte 6 holds the version in the standard UUID layout.
    EXPECT_EQ(a.data[6] >> 4, 4) << "random identifiers carry version 4";
}

TEST(FUID, CopiesAndAssignmentsCopyTheBytes) {
    FUID a = counting();
    FUID b(a);
    FUID c;
    c = a;
    // b is not read after the move; only d's bytes are checked.
    FUID d(std::move(b));
    EXPECT_EQ(c, a);
    EXPECT_EQ(d, a);
    const Orvanne::TUID raw = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(FUID(raw), a);
    EXPECT_TRUE(a == raw);
}
