// Values, dictionaries and arrays: look-ups, replacement, nil handling, number reading, deep
// comparison and descriptions.
#include "platform/nsarray.h"
#include "platform/nsdictionary.h"
#include "platform/value.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace platform;

namespace {

// An empty list gives length 0, and the pointer passed may then be null.
std::shared_ptr<NSData> bytes(std::initializer_list<std::uint8_t> list) {
    const std::vector<std::uint8_t> vector(list);
    return NSData::dataWithBytes(vector.data(), vector.size());
}

} // namespace

TEST(NSDictionaryTest, SetReplaceRemoveAndAddEntries) {
    auto base = NSMutableDictionary::dictionary();
    base->setObject(1, "kept");
    base->setObject("platform", "Processor State");

    auto state = NSMutableDictionary::dictionary();
    state->addEntriesFromDictionary(*base);
    state->setObject(bytes({1, 2, 3}), "Processor State"); // replaces the base entry of that name
    // Empty data is still an object: it is stored and counted, unlike nil, which would remove the
    // key.
    state->setObject(bytes({}), "Controller State");

    // Two entries came from base, one of them was replaced under its key, and one was new, which
    // makes three.
    EXPECT_EQ(state->count(), 3u);
    EXPECT_EQ(state->objectForKey("kept"), Value(1));
    EXPECT_EQ(state->valueForKey("Processor State"), Value(bytes({1, 2, 3})));
    EXPECT_EQ(state->valueForKey("Controller State").data()->length(), 0u);
    EXPECT_EQ(base->objectForKey("Processor State"), Value("platform")); // the source is unchanged

    // Absent keys and keys the platform would treat specially are plain look-ups.
    EXPECT_EQ(state->valueForKey("missing").type(), Value::Type::nil);
    EXPECT_EQ(state->valueForKey("@count").type(), Value::Type::nil);

    state->setObject(Value(), "kept"); // nil removes
    state->removeObjectForKey("Controller State");
    EXPECT_EQ(state->allKeys(), std::vector<std::string>{"Processor State"});

    // Source and target are the same dictionary here, so the copy must cope with reading entries
    // while it sets them, and must end with the one entry it had.
    state->addEntriesFromDictionary(*state);
    EXPECT_EQ(state->count(), 1u);
}

TEST(NSDictionaryTest, ContainersNeverHoldNil) {
    // The null data pointer under "c" counts as nil just as the explicit Value() under "b" does,
    // so only "a" is kept.
    const NSDictionary dictionary({{"a", 1}, {"b", Value()}, {"c", std::shared_ptr<NSData>()}});
    EXPECT_EQ(dictionary.allKeys(), std::vector<std::string>{"a"});

    // Value() and nullptr are dropped, leaving 1 and "x" at indices 0 and 1. The nil added next is
    // ignored too, so 2.5 lands at index 2 and the count is 3.
    NSMutableArray array(std::vector<Value>{Value(), 1, nullptr, "x"});
    array.addObject(Value());
    array.addObject(2.5);
    EXPECT_EQ(array.count(), 3u);
    EXPECT_EQ(array.objectAtIndex(0), Value(1));
    EXPECT_EQ(array.objectAtIndex(2), Value(2.5));
    // Index 3 is one past the end: the answer is nil, as it is for the first object of an empty
    // array.
    EXPECT_EQ(array.objectAtIndex(3).type(), Value::Type::nil);
    EXPECT_EQ(NSArray().firstObject().type(), Value::Type::nil);
}

TEST(ValueTest, CopiesShareObjects) {
    auto inner = NSMutableDictionary::dictionary();
    const Value first(inner);
    const Value second = first;
    // The change is made after the copy, so second can show it only if both values refer to the
    // same dictionary.
    inner->setObject(true, "changed");
    EXPECT_EQ(second.dictionary()->objectForKey("changed"), Value(true));
    EXPECT_EQ(first.dictionary().get(), second.dictionary().get());
}

TEST(ValueTest, TypedAccessAnswersOnlyForItsType) {
    const Value text("abc");
    EXPECT_EQ(text.type(), Value::Type::string);
    EXPECT_EQ(*text.string(), "abc");
    // An accessor for another type answers null and converts nothing, so callers can test the
    // pointer instead of the type.
    EXPECT_EQ(text.data(), nullptr);
    EXPECT_EQ(text.array(), nullptr);
    EXPECT_EQ(text.dictionary(), nullptr);
    const Value number(5);
    EXPECT_EQ(number.string(), nullptr);
    // The cast selects the text pointer overload, whose null must become nil and not an empty
    // string.
    EXPECT_EQ(Value(static_cast<const char*>(nullptr)).type(), Value::Type::nil);
    EXPECT_EQ(Value(std::uint8_t{200}).type(), Value::Type::integer);
    EXPECT_EQ(Value(2.5f).type(), Value::Type::real);
    EXPECT_EQ(Value(false).type(), Value::Type::boolean);
}

// One input with the answer expected from each reader. The rows below fill the fields by position,
// so their order matters.
struct NumberCase {
    Value value;
    int intValue;
    std::int64_t integerValue;
    double doubleValue;
    bool boolValue;
};

TEST(ValueTest, NumbersAndNumericTextReadLikeThePlatform) {
    constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
    constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();
    // Integer reads of text stop at the first character that is not a digit, after leading spaces
    // and a sign, while double reads accept exponents: "1.5e1" gives 1 but 15.0. Out-of-range
    // numbers stick at the limit of the type asked for, so "99999999999" is INT_MAX as an int yet
    // exact in 64 bits. Reals are cut towards zero, so -3.9 gives -3. The boolean is not derived
    // from the integer: "YES" and NaN are true although both read as 0.
    const NumberCase cases[] = {
        {Value("1"), 1, 1, 1.0, true},
        {Value("2"), 2, 2, 2.0, true},
        {Value(" -7x"), -7, -7, -7.0, true},
        {Value(" +0012"), 12, 12, 12.0, true},
        {Value("x"), 0, 0, 0.0, false},
        {Value(""), 0, 0, 0.0, false},
        {Value("1.5e1"), 1, 1, 15.0, true},
        {Value("YES"), 0, 0, 0.0, true},
        {Value("no"), 0, 0, 0.0, false},
        {Value("99999999999"), INT_MAX, 99999999999, 99999999999.0, true},
        {Value("-99999999999999999999"), INT_MIN, int64Min, -99999999999999999999.0, true},
        {Value("1e999"), 1, 1, std::numeric_limits<double>::infinity(), true},
        {Value(3.9), 3, 3, 3.9, true},
        {Value(-3.9), -3, -3, -3.9, true},
        {Value(1e300), INT_MAX, int64Max, 1e300, true},
        {Value(-1e300), INT_MIN, int64Min, -1e300, true},
        {Value(std::numeric_limits<double>::quiet_NaN()), 0, 0, 0.0, true},
        {Value(int64Max), INT_MAX, int64Max, 9223372036854775807.0, true},
        {Value(true), 1, 1, 1.0, true},
        {Value(0), 0, 0, 0.0, false},
        {Value(), 0, 0, 0.0, false},
        {Value(bytes({1})), 0, 0, 0.0, false},
    };
    for (const auto& c : cases) {
        // Adds the value's description to a failure message, which tells the rows apart.
        SCOPED_TRACE(c.value.description());
        EXPECT_EQ(c.value.intValue(), c.intValue);
        EXPECT_EQ(c.value.integerValue(), c.integerValue);
        EXPECT_EQ(c.value.boolValue(), c.boolValue);
        // NaN compares unequal even to itself, so the 0.0 in that row is never checked.
        if (!std::isnan(c.value.doubleValue())) {
            EXPECT_EQ(c.value.doubleValue(), c.doubleValue);
        }
    }
}

TEST(ValueTest, EqualityIsDeepAndTypeStrict) {
    // Each call builds new objects, so equality cannot come from shared pointers. The varying byte
    // sits inside data, inside an array, inside a dictionary, which forces the comparison through
    // every level.
    const auto tree = [](std::uint8_t last) {
        auto inner = NSMutableArray::array();
        inner->addObject(bytes({1, 2, last}));
        inner->addObject("text");
        return Value(NSDictionary::dictionaryWithEntries({{"list", Value(inner)}, {"n", 1}}));
    };
    EXPECT_EQ(tree(3), tree(3)); // distinct objects, same contents
    EXPECT_NE(tree(3), tree(4));
    // These pairs read as the same number through intValue, but a differing type alone makes
    // values unequal.
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_NE(Value(1), Value(true));
    EXPECT_NE(Value("1"), Value(1));
    EXPECT_EQ(Value(), Value(nullptr));
}

TEST(ValueTest, DescriptionsAreOneLine) {
    auto array = NSMutableArray::array();
    array->addObject(1);
    array->addObject("two words");
    array->addObject(bytes({0xde, 0xad}));
    // The keys are given out of order and expected sorted. Inside a container, text with spaces or
    // special characters is quoted and escaped, a plain word stays bare, and true prints as 1.
    const Value dictionary(NSDictionary::dictionaryWithEntries(
        {{"list", Value(array)}, {"flag", true}, {"gain", 0.5}, {"name", "plain"}, {"quote", "say \"hi\"\n"}}));
    EXPECT_EQ(dictionary.description(),
              "{flag = 1; gain = 0.5; list = (1, \"two words\", {length = 2, bytes = 0xdead}); name = plain; "
              "quote = \"say \\\"hi\\\"\\n\";}");
    // On its own, the same text is not quoted, unlike inside the list above.
    EXPECT_EQ(Value("two words").description(), "two words");
    EXPECT_EQ(Value().description(), "(null)");

    // Of 30 bytes only the first 24 are written out, followed by dots, while the length still
    // gives the full 30.
    const std::vector<std::uint8_t> many(30, 0xab);
    std::string shown;
    for (int i = 0; i < 24; ++i) shown += "ab";
    EXPECT_EQ(NSData(many.data(), many.size()).description(), "{length = 30, bytes = 0x" + shown + "...}");
}
