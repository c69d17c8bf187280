/*
 * Maps parameter addresses to slots in a sorted list and marks a slot's flag when its parameter
 * changes, for take() in the header to collect.
 */
#include "parameterchangemailbox.h"

#include <algorithm>

namespace platform::genericview {

ParameterChangeMailbox::ParameterChangeMailbox(std::vector<AUParameterAddress> all)
    : addresses(std::move(all)) {
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    pending = std::make_unique<std::atomic<bool>[]>(addresses.size());
}

std::size_t ParameterChangeMailbox::slotOf(AUParameterAddress address) const {
    const auto found = std::lower_bound(addresses.begin(), addresses.end(), address);
    if (found == addresses.end() || *found != address) return noSlot;
    return static_cast<std::size_t>(found - addresses.begin());
}

void ParameterChangeMailbox::post(AUParameterAddress address) {
    const std::size_t slot = slotOf(address);
    if (slot == noSlot) return;
    // Release: the main thread that sees the flag reads the value stored before the call.
    pending[slot].store(true, std::memory_order_release);
    // Set after the slot's flag: in the reverse order take() could clear this one, find no slot,
    // and leave the change unseen until another post.
    anyPending.store(true, std::memory_order_release);
}

} // namespace platform::genericview
