// The mailbox between the tree's observer (any thread) and the view (main thread).
#include "parameterchangemailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

using platform::AUParameterAddress;
using platform::genericview::ParameterChangeMailbox;

namespace {

// take hands out slot numbers, not addresses, so bySlot must list the mailbox's distinct addresses
// in ascending order: slot 1 of {10, 20, 30} is 20.
std::vector<AUParameterAddress> taken(ParameterChangeMailbox& mailbox, const std::vector<AUParameterAddress>& bySlot) {
    std::vector<AUParameterAddress> result;
    mailbox.take([&](std::size_t slot) { result.push_back(bySlot[slot]); });
    return result;
}

TEST(ParameterChangeMailbox, givesEachPostedAddressOnceInAddressOrder) {
    // Unsorted on purpose and with 10 twice. 15 and 99 lie between known addresses, where a search
    // that settled for the nearest entry would give a slot.
    ParameterChangeMailbox mailbox({30, 10, 20, 10, 1ull << 40});
    const std::vector<AUParameterAddress> bySlot{10, 20, 30, 1ull << 40};
    ASSERT_EQ(4u, mailbox.slotCount()) << "one slot per distinct address";
    EXPECT_EQ(1u, mailbox.slotOf(20));
    EXPECT_EQ(ParameterChangeMailbox::noSlot, mailbox.slotOf(15));
    EXPECT_EQ(ParameterChangeMailbox::noSlot, mailbox.slotOf(99));

    EXPECT_TRUE(taken(mailbox, bySlot).empty());
    mailbox.post(30);
    mailbox.post(1ull << 40);
    mailbox.post(30);
    mailbox.post(15); // unknown: ignored
    EXPECT_EQ((std::vector<AUParameterAddress>{30, 1ull << 40}), taken(mailbox, bySlot));
    EXPECT_TRUE(taken(mailbox, bySlot).empty()) << "taken once";

    ParameterChangeMailbox empty({});
    empty.post(1);
    EXPECT_TRUE(taken(empty, {}).empty());
}

TEST(ParameterChangeMailbox, losesNoPostFromAnotherThread) {
    constexpr AUParameterAddress count = 20000;
    std::vector<AUParameterAddress> addresses;
    for (AUParameterAddress a = 0; a < count; ++a) addresses.push_back(a);
    // The addresses are 0 to 19999 in order, so the same list serves as the slot table for taken.
    ParameterChangeMailbox mailbox(addresses);
    std::atomic<bool> done{false};
    std::thread poster([&] {
        for (AUParameterAddress a = 0; a < count; ++a) mailbox.post(a); // once each: a lost post is missed
        done = true;
    });
    std::set<AUParameterAddress> seen;
    std::size_t takes = 0;
    // Takes race with posts here: a post that falls into a running take must come out of that take
    // or a later one.
    while (!done) {
        for (auto a : taken(mailbox, addresses)) seen.insert(a);
        ++takes;
    }
    poster.join();
    // Posts made after the loop's last take are still waiting. With the thread joined none can
    // follow, so this take is final.
    for (auto a : taken(mailbox, addresses)) seen.insert(a);
    EXPECT_EQ(count, seen.size()) << "after " << takes << " takes";
}

} // namespace
