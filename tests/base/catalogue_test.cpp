// The identifier catalogue: 68 distinct identifiers, members filled from their constants at load.
#include "orvanne/iidcatalogue.h"
#include "orvanne/mox/interfaces.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace Orvanne;

// Filled by a default-priority initialiser of this test program: by then every member is set.
static const FUID componentIidSeenAtLoad = Mox::IComponent::iid;
static const FUID bstreamIidSeenAtLoad = IBStream::iid;

// A duplicate name or value would shrink its set below 68, so the set sizes prove distinctness.
// The units add up to the same total: 55 + 3 + 10 = 68.
TEST(IidCatalogue, HoldsSixtyEightDistinctIdentifiersInTheirUnits) {
    const auto& entries = iidCatalogue();
    std::set<std::string> names;
    std::set<std::string> values;
    std::map<std::string, int> perUnit;
    for (const auto& entry : entries) {
        names.insert(entry.name);
        // The length of 16 is given explicitly because identifiers contain zero bytes, which would
        // end a C string early.
        values.insert(std::string(reinterpret_cast<const char*>(entry.constant), 16));
        ++perUnit[entry.unit];
        EXPECT_TRUE(*entry.member == entry.constant) << entry.name << ": member differs from its constant";
        EXPECT_TRUE(entry.member->isValid()) << entry.name;
    }
    EXPECT_EQ(names.size(), 68u);
    EXPECT_EQ(values.size(), 68u);
    EXPECT_EQ(perUnit["moxinitiids"], 55);
    EXPECT_EQ(perUnit["commoniids"], 3);
    EXPECT_EQ(perUnit["coreiids"], 10);
}

// This is the value COM gives IUnknown.
TEST(IidCatalogue, FUnknownHasTheFixedValue) {
    EXPECT_EQ(FUnknown::iid, FUID(0x00000000, 0x00000000, 0xC0000000, 0x00000046));
}

// Compares copies taken while the program loaded. Reading the members here would only show that
// they are set by the time tests run.
TEST(IidCatalogue, MembersAreFilledBeforeOrdinaryStaticInitialisers) {
    EXPECT_EQ(componentIidSeenAtLoad, FUID(Mox::IComponent_iid));
    EXPECT_EQ(bstreamIidSeenAtLoad, FUID(IBStream_iid));
}

// Also proves that each name links, including one in a nested namespace.
TEST(IidCatalogue, ConstantsAndMembersAreReachableByName) {
    EXPECT_TRUE(Mox::ChannelContext::IInfoListener::iid == Mox::ChannelContext::IInfoListener_iid);
    EXPECT_TRUE(IPluginCompatibility::iid == IPluginCompatibility_iid);
    EXPECT_TRUE(IPlugViewContentScaleSupport::iid == IPlugViewContentScaleSupport_iid);
}
