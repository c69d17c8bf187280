// Property lists: lossless round trips in both formats, in memory and through files, and clear
// refusals of what cannot be written or read.
#include "platform/nsarray.h"
#include "platform/nsdictionary.h"
#include "platform/nspropertylistserialization.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

using namespace platform;

namespace {

// Feeds values through dataWithPropertyList and writePropertyList, reads the result back with the
// matching reader and compares the two. One nested sample value from fullStateLike serves both the
// round trips and, cut in half, the corrupt inputs. Tests written with TEST_P take the format as
// their parameter and run once for XML and once for binary; the plain tests pick a format or craft
// the raw bytes themselves. Failures are judged by a null or nil result together with the code
// left in the NSError. This helper turns text into data by its explicit length, so zero characters
// and empty texts survive.
std::shared_ptr<NSData> bytes(const std::string& text) { return NSData::dataWithBytes(text.data(), text.size()); }

// What a saved audio-unit state looks like: the platform's own entries and two opaque blobs.
Value fullStateLike() {
    // 300 bytes counting up in steps of 7 modulo 256. As 7 is odd, the first 256 of them already
    // take every byte value once, so a format that mangles one particular byte cannot pass.
    std::string blob;
    for (int i = 0; i < 300; ++i) blob += static_cast<char>(i * 7);
    auto gains = NSMutableArray::array();
    // 0.1 has no exact binary form, so the XML text must carry enough digits to give the same
    // double back. The tiny, huge and infinite values after it cover exponents and the two
    // infinities.
    gains->addObject(0.1);
    gains->addObject(-2.5e-300);
    gains->addObject(1e300);
    gains->addObject(std::numeric_limits<double>::infinity());
    gains->addObject(-std::numeric_limits<double>::infinity());
    auto nested = NSMutableDictionary::dictionary();
    // The length 3 is given explicitly because the literal starts with a zero character and would
    // otherwise make an empty string.
    nested->setObject(bytes(std::string("\0\1\2", 3)), "deep data");
    nested->setObject(NSMutableArray::array(), "empty list");
    nested->setObject(NSMutableDictionary::dictionary(), "empty dictionary");

    auto state = NSMutableDictionary::dictionary();
    state->setObject(bytes(blob), "Processor State");
    state->setObject(bytes(""), "Controller State");
    state->setObject(-10868, "negative");
    // The two ends of the 64-bit range would change if a format passed integers through a double
    // or a narrower type.
    state->setObject(std::numeric_limits<std::int64_t>::min(), "lowest");
    state->setObject(std::numeric_limits<std::int64_t>::max(), "highest");
    state->setObject(0, "zero");
    state->setObject(true, "on");
    state->setObject(false, "off");
    // Holds UTF-8 sequences of two, three and four bytes, plus the characters that XML must
    // escape.
    state->setObject("h\xc3\xa9llo \xe2\x82\xac <&> \"quoted\" \xf0\x9f\x8e\xb5", "name");
    state->setObject("", "empty text");
    state->setObject(Value(gains), "gains");
    state->setObject(Value(nested), "nested");
    state->setObject(1, "\xc3\xa9t\xc3\xa9 key");
    return Value(state);
}

// Carries the format as its parameter and needs no set-up; the tests read it with GetParam().
class PropertyListFormatTest : public ::testing::TestWithParam<NSPropertyListFormat> {};

} // namespace

TEST_P(PropertyListFormatTest, FullStateRoundTripsInMemoryAndThroughFiles) {
    const Value state = fullStateLike();
    NSError error;
    const auto data = NSPropertyListSerialization::dataWithPropertyList(state, GetParam(), &error);
    ASSERT_NE(data, nullptr) << error.description();
    // The reader is not told the format, so it has to recognise XML or binary from the data
    // itself.
    EXPECT_EQ(NSPropertyListSerialization::propertyListWithData(*data), state);

    platformtest::TempFolder folder;
    const std::string path = (folder.path() / "state.plist").string();
    ASSERT_EQ(NSPropertyListSerialization::writePropertyList(state, path, GetParam(), &error), true)
        << error.description();
    EXPECT_EQ(NSPropertyListSerialization::propertyListWithContentsOfFile(path), state);

    // The file holds the format asked for.
    std::ifstream file(path, std::ios::binary);
    // Starts as eight zero characters, so a file too short to fill it cannot match the header by
    // accident.
    std::string head(8, '\0');
    file.read(head.data(), 8);
    // Compares two truths: a binary file must start with the header, and an XML file must not.
    EXPECT_EQ(head == "bplist00", GetParam() == NSPropertyListFormat::binary);
}

// NaN compares unequal to itself, so comparing the value read back with the original would fail
// even after a perfect round trip. Type and isnan are checked instead.
TEST_P(PropertyListFormatTest, NotANumberStaysNotANumber) {
    const auto data = NSPropertyListSerialization::dataWithPropertyList(
        Value(std::numeric_limits<double>::quiet_NaN()), GetParam());
    ASSERT_NE(data, nullptr);
    const Value back = NSPropertyListSerialization::propertyListWithData(*data);
    EXPECT_EQ(back.type(), Value::Type::real);
    EXPECT_EQ(std::isnan(back.doubleValue()), true);
}

TEST_P(PropertyListFormatTest, RefusesWhatHasNoLosslessForm) {
    auto deep = NSMutableArray::array();
    // Wraps the first, empty array maximumDepth + 1 times, which gives maximumDepth + 2 nested
    // arrays. With a limit of 3 there would be 4 wraps and 5 arrays.
    for (int i = 0; i < NSPropertyListSerialization::maximumDepth + 1; ++i) {
        auto outer = NSMutableArray::array();
        outer->addObject(Value(deep));
        deep = outer;
    }
    // Explicit lengths keep the zero characters that a plain literal would end at. The literal
    // with \xff\xfe is split before "b" because b is a hexadecimal digit and would be read as part
    // of the escape. \xed\xa0\x80 encodes the surrogate U+D800, \xc0\xaf spells "/" in two bytes
    // where one suffices, and \xc3 announces a second byte that never comes. The key and container
    // cases show that the check reaches inside collections.
    const std::pair<const char*, Value> cases[] = {
        {"nil", Value()},
        {"zero character", Value(std::string("a\0b", 3))},
        {"broken UTF-8", Value("a\xff\xfe" "b")},
        {"surrogate", Value("\xed\xa0\x80")},
        {"overlong", Value("\xc0\xaf")},
        {"broken key", Value(NSDictionary::dictionaryWithEntries({{"\xc3", 1}}))},
        {"in a container", Value(NSArray::arrayWithObjects({1, Value(std::string("\0", 1))}))},
        {"too deep", Value(deep)},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        NSError error;
        EXPECT_EQ(NSPropertyListSerialization::dataWithPropertyList(value, GetParam(), &error), nullptr);
        EXPECT_EQ(error.domain(), NSCocoaErrorDomain);
        EXPECT_EQ(error.code(), NSPropertyListWriteInvalidError);
        // The same judgement for a text on its own, which callers ask before using it as a name.
        if (const auto* text = value.string()) {
            // Reached just for the cases that are texts themselves. A bad text inside a dictionary
            // or an array is judged by the writer alone.
            EXPECT_FALSE(NSPropertyListSerialization::isPropertyListText(*text));
        }
    }
    // The counterpart to the refusals: valid characters of two and four bytes must not be rejected
    // along with the broken ones.
    EXPECT_TRUE(NSPropertyListSerialization::isPropertyListText("Warm pad \u00e9\U0001F3B9"));
}

// Without this the TEST_P bodies would not run. The last argument names the variants, so a failure
// reads ".../xml" or ".../binary" instead of an index; such names must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(BothFormats, PropertyListFormatTest,
                         ::testing::Values(NSPropertyListFormat::xml, NSPropertyListFormat::binary),
                         [](const auto& info) { return info.param == NSPropertyListFormat::xml ? "xml" : "binary"; });

TEST(PropertyListTest, RefusesDataThatHoldsNoPropertyList) {
    const auto binary = NSPropertyListSerialization::dataWithPropertyList(fullStateLike(), NSPropertyListFormat::binary);
    const auto xml = NSPropertyListSerialization::dataWithPropertyList(fullStateLike(), NSPropertyListFormat::xml);
    ASSERT_NE(binary, nullptr);
    ASSERT_NE(xml, nullptr);
    // Keeps the first half. A binary list loses the trailer at its end, through which its objects
    // are found, and an XML list loses its closing tags.
    const auto half = [](const NSData& data) { return NSData::dataWithBytes(data.bytes(), data.length() / 2); };
    const std::pair<const char*, std::shared_ptr<NSData>> cases[] = {
        {"empty", bytes("")},
        {"garbage", bytes("garbage that is no property list")},
        {"half a binary list", half(*binary)},
        {"half an XML list", half(*xml)},
        {"binary header only", bytes("bplist00")},
    };
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        NSError error;
        // Nil cannot be written, as the tests above show, so it can serve as the sign of a failed
        // read.
        EXPECT_EQ(NSPropertyListSerialization::propertyListWithData(*data, &error).type(), Value::Type::nil);
        EXPECT_EQ(error.code(), NSPropertyListReadCorruptError);
    }
}

// Binary lists keep texts as UTF-16, where a zero character is just another unit; the library
// underneath aborts the process when asked for such a text. These are refused like corrupt data.
TEST(PropertyListTest, TextsWithAZeroCharacterAreRefusedNotFatal) {
    // bplist00, then the objects, their offsets and the 32-byte trailer.
    const std::uint8_t textValue[] = {
        0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30,                   // header
        0x64, 0x00, 0x61, 0x00, 0x00, 0x00, 0x62, 0x00, 0xe9,             // UTF-16 text "a", U+0000, "b", "é"
        0x08,                                                             // its offset
        0, 0, 0, 0, 0, 0, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x11};
    // Offsets count from the first byte: the dictionary follows the 8-byte header at 0x08, its key
    // starts three bytes later at 0x0b, and the value nine bytes after that at 0x14. The last
    // byte, 0x16, is where the offsets themselves begin. Adding or removing a byte means adjusting
    // all of these, or the data is refused for the wrong reason.
    const std::uint8_t keyOfDictionary[] = {
        0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30,                   // header
        0xd1, 0x01, 0x02,                                                 // dictionary of one entry
        0x64, 0x00, 0x61, 0x00, 0x00, 0x00, 0x62, 0x00, 0xe9,             // its key, as above
        0x10, 0x01,                                                       // its value, 1
        0x08, 0x0b, 0x14,                                                 // offsets
        0, 0, 0, 0, 0, 0, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x16};
    // The length is 21 + 8 + 3 + 9 + 8 = 49 bytes and must follow any edit of the literal, which
    // would otherwise end at its zero character.
    const std::string xmlText("<plist version=\"1.0\"><string>a\0b</string></plist>", 49);
    const std::pair<const char*, std::shared_ptr<NSData>> cases[] = {
        {"binary text", NSData::dataWithBytes(textValue, sizeof textValue)},
        {"binary key", NSData::dataWithBytes(keyOfDictionary, sizeof keyOfDictionary)},
        {"XML text", bytes(xmlText)},
    };
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        NSError error;
        EXPECT_EQ(NSPropertyListSerialization::propertyListWithData(*data, &error).type(), Value::Type::nil);
        EXPECT_EQ(error.code(), NSPropertyListReadCorruptError);
    }
}

// A date has no counterpart in Value. The read still succeeds, and just the affected entries
// vanish.
TEST(PropertyListTest, EntriesOfTypesWithoutValueAreLeftOut) {
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>when</key><date>2020-01-02T03:04:05Z</date>
  <key>list</key><array><integer>1</integer><date>2020-01-02T03:04:05Z</date><integer>2</integer></array>
  <key>name</key><string>kept</string>
</dict></plist>)";
    const Value plist = NSPropertyListSerialization::propertyListWithData(*bytes(xml));
    ASSERT_NE(plist.dictionary(), nullptr);
    EXPECT_EQ(plist.dictionary()->allKeys(), (std::vector<std::string>{"list", "name"}));
    // Later elements move up when one is dropped: the 2 stood at index 2 in the XML and is at
    // index 1 here.
    EXPECT_EQ(plist.dictionary()->objectForKey("list"), Value(NSArray::arrayWithObjects({1, 2})));
}

TEST(PropertyListTest, FileErrorsAreReportedAndAFailedWriteKeepsTheOldFile) {
    platformtest::TempFolder folder;
    const std::string path = (folder.path() / "kept.plist").string();
    const Value original(NSDictionary::dictionaryWithEntries({{"version", 1}}));
    ASSERT_EQ(NSPropertyListSerialization::writePropertyList(original, path, NSPropertyListFormat::xml), true);

    // One error object serves all the failures below. Neighbouring calls expect different codes,
    // so a call that left the old code standing would be noticed.
    NSError error;
    EXPECT_EQ(NSPropertyListSerialization::writePropertyList(Value(), path, NSPropertyListFormat::xml, &error), false);
    EXPECT_EQ(error.code(), NSPropertyListWriteInvalidError);
    EXPECT_EQ(NSPropertyListSerialization::propertyListWithContentsOfFile(path), original);
    // Relies on kept.plist being the sole entry so far, so it has to stay ahead of the step that
    // adds corrupt.plist.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1); // no temporary left

    const std::string nowhere = (folder.path() / "no folder" / "x.plist").string();
    EXPECT_EQ(NSPropertyListSerialization::writePropertyList(original, nowhere, NSPropertyListFormat::xml, &error), false);
    EXPECT_EQ(error.code(), NSFileWriteUnknownError);
    EXPECT_NE(error.localizedDescription().find(nowhere), std::string::npos);

    const std::string missing = (folder.path() / "missing.plist").string();
    EXPECT_EQ(NSPropertyListSerialization::propertyListWithContentsOfFile(missing, &error).type(), Value::Type::nil);
    EXPECT_EQ(error.code(), NSFileReadNoSuchFileError);
    // A folder exists but cannot be read as a file, which is why the code differs from that of a
    // missing file.
    EXPECT_EQ(NSPropertyListSerialization::propertyListWithContentsOfFile(folder.path().string(), &error).type(),
              Value::Type::nil);
    EXPECT_EQ(error.code(), NSFileReadUnknownError);
    const std::string corrupt = folder.write("corrupt.plist", "<plist><dict><key>a</key>").string();
    EXPECT_EQ(NSPropertyListSerialization::propertyListWithContentsOfFile(corrupt, &error).type(), Value::Type::nil);
    EXPECT_EQ(error.code(), NSPropertyListReadCorruptError);
}
