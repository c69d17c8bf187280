// The attribute list: typed values under text identifiers, and refusals of bad arguments.
#include "hosting/hostattributelist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace {

// Checks a store of integers, floats, text and bytes kept under text identifiers. gtest builds a
// new fixture for each test, so each starts with its own list. An identifier holds one value at a
// time: a set replaces value and type together, and a get of another type fails as it does for a
// missing entry. The list keeps its own copies; getString copies into the caller's buffer, while
// getBinary returns a pointer into the list's storage.
struct AttributeListTest : ::testing::Test {
    IPtr<IAttributeList> list = HostAttributeList::make();
};

} // namespace

TEST_F(AttributeListTest, MakeHandsOverTheOnlyReference) {
    // make must pass its first reference to the IPtr without adding one; a count of 2 here would
    // keep the list from ever being freed.
    EXPECT_EQ(static_cast<HostAttributeList*>(list.get())->__funknownRefCount, 1);
    void* obj = nullptr;
    EXPECT_EQ(list->queryInterface(IAttributeList_iid, &obj), resultOk);
    // Gives back the reference the query added, leaving the one that the IPtr will release.
    EXPECT_EQ(list->release(), 1u);
    obj = list.get();
    EXPECT_EQ(list->queryInterface(IMessage_iid, &obj), resultNoInterface);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(AttributeListTest, ASetReplacesTheValueAndItsType) {
    int64 i = -1;
    double f = -1;
    EXPECT_EQ(list->setInt("gain", 5), resultOk);
    // An integer is not converted on a float read: the call fails and f keeps its marker of -1.
    EXPECT_EQ(list->getFloat("gain", f), resultFalse);
    EXPECT_EQ(f, -1);
    EXPECT_EQ(list->getInt("gain", i), resultOk);
    EXPECT_EQ(i, 5);

    EXPECT_EQ(list->setFloat("gain", 0.5), resultOk);
    EXPECT_EQ(list->getFloat("gain", f), resultOk);
    EXPECT_EQ(f, 0.5);
    i = -1;
    EXPECT_EQ(list->getInt("gain", i), resultFalse);
    EXPECT_EQ(i, -1);

    // Text and bytes replaced by a number, and the other way round: no leak, no stale type.
    EXPECT_EQ(list->setString("gain", u"abc"), resultOk);
    EXPECT_EQ(list->setBinary("gain", "xyz", 3), resultOk);
    char16_t text[4] = {u'q', u'q', u'q', u'q'};
    EXPECT_EQ(list->getString("gain", text, sizeof text), resultFalse);
    EXPECT_EQ(text[0], u'q');
    EXPECT_EQ(list->setInt("gain", 7), resultOk);
    const void* data = nullptr;
    uint32 size = 99;
    EXPECT_EQ(list->getBinary("gain", data, size), resultFalse);
    // A failed getBinary zeroes size, whereas the other getters leave the caller's variable alone.
    EXPECT_EQ(size, 0u);

    EXPECT_EQ(list->setInt("", 3), resultOk); // the empty identifier is a valid one
    EXPECT_EQ(list->getInt("", i), resultOk);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(list->getInt("missing", i), resultFalse);
}

TEST_F(AttributeListTest, GetStringCopiesBytesBoundedByTheBuffer) {
    ASSERT_EQ(list->setString("name", u"abc"), resultOk);
    struct Case {
        uint32 sizeInBytes;
        std::vector<char16_t> expected; // the buffer afterwards; 0x7777 is untouched
    };
    // Sizes are in bytes and a char16_t takes two: 8 bytes hold abc with its terminator, 4 hold a
    // and b with no terminator, and 100 is cut to the 8 stored. All of these return resultOk, even
    // the truncated copy and the size of zero.
    const std::vector<Case> cases = {
        {8, {u'a', u'b', u'c', 0, 0x7777}},
        {4, {u'a', u'b', 0x7777, 0x7777, 0x7777}},
        {100, {u'a', u'b', u'c', 0, 0x7777}},
        {0, {0x7777, 0x7777, 0x7777, 0x7777, 0x7777}},
    };
    for (const Case& c : cases) {
        std::vector<char16_t> buffer(64, 0x7777);
        EXPECT_EQ(list->getString("name", buffer.data(), c.sizeInBytes), resultOk) << c.sizeInBytes;
        EXPECT_EQ(std::vector<char16_t>(buffer.begin(), buffer.begin() + 5), c.expected) << c.sizeInBytes;
    }
}

TEST_F(AttributeListTest, StoresCopiesOfTextAndBytes) {
    std::u16string text = u"state";
    std::vector<uint8> bytes = {1, 2, 3, 4};
    ASSERT_EQ(list->setString("t", text.c_str()), resultOk);
    ASSERT_EQ(list->setBinary("b", bytes.data(), 4), resultOk);
    // A list that had kept pointers would now give back the new text and zeros.
    text.assign(u"XXXXX");
    bytes.assign(4, 0);

    char16_t out[8] = {};
    EXPECT_EQ(list->getString("t", out, sizeof out), resultOk);
    EXPECT_EQ(std::u16string(out), u"state");
    const void* data = nullptr;
    uint32 size = 0;
    ASSERT_EQ(list->getBinary("b", data, size), resultOk);
    ASSERT_EQ(size, 4u);
    EXPECT_EQ(std::vector<uint8>(static_cast<const uint8*>(data), static_cast<const uint8*>(data) + 4),
              (std::vector<uint8>{1, 2, 3, 4}));

    // Setting an entry from its own storage must copy before the old storage goes.
    ASSERT_EQ(list->setBinary("b", data, size), resultOk);
    // Fetched again because the set may have freed the storage that the old pointer named.
    ASSERT_EQ(list->getBinary("b", data, size), resultOk);
    EXPECT_EQ(static_cast<const uint8*>(data)[3], 4);
}

TEST_F(AttributeListTest, EmptyBinaryIsAValue) {
    // Null data is accepted with size 0; with size 4 it is an invalid argument, as tested below.
    EXPECT_EQ(list->setBinary("empty", nullptr, 0), resultOk);
    const void* data = nullptr;
    uint32 size = 42;
    EXPECT_EQ(list->getBinary("empty", data, size), resultOk);
    EXPECT_EQ(size, 0u);

    size = 42;
    // Serves only as a recognisable address, to show that a failed get leaves data alone.
    const void* untouched = &size;
    data = untouched;
    EXPECT_EQ(list->getBinary("missing", data, size), resultFalse);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(data, untouched);
}

TEST_F(AttributeListTest, RefusesNullArgumentsAndLeavesTheListUnchanged) {
    ASSERT_EQ(list->setInt("kept", 1), resultOk);
    int64 i = 0;
    double f = 0;
    char16_t text[4] = {};
    const void* data = nullptr;
    uint32 size = 0;
    EXPECT_EQ(list->setInt(nullptr, 1), resultInvalidArgument);
    EXPECT_EQ(list->getInt(nullptr, i), resultInvalidArgument);
    EXPECT_EQ(list->setFloat(nullptr, 1), resultInvalidArgument);
    EXPECT_EQ(list->getFloat(nullptr, f), resultInvalidArgument);
    EXPECT_EQ(list->setString(nullptr, u"a"), resultInvalidArgument);
    EXPECT_EQ(list->getString(nullptr, text, sizeof text), resultInvalidArgument);
    EXPECT_EQ(list->setBinary(nullptr, "a", 1), resultInvalidArgument);
    EXPECT_EQ(list->getBinary(nullptr, data, size), resultInvalidArgument);

    EXPECT_EQ(list->setString("kept", nullptr), resultInvalidArgument);
    EXPECT_EQ(list->setBinary("kept", nullptr, 4), resultInvalidArgument);
    ASSERT_EQ(list->setString("text", u"abc"), resultOk);
    EXPECT_EQ(list->getString("text", nullptr, 8), resultInvalidArgument);

    // Two entries, kept and text: refused sets must add nothing, and must check their arguments
    // before dropping the old value, so kept still reads 1.
    const auto& entries = static_cast<HostAttributeList*>(list.get())->entries;
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(list->getInt("kept", i), resultOk);
    EXPECT_EQ(i, 1);
}
