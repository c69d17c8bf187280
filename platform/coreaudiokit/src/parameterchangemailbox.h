// ParameterChangeMailbox: which parameters of one tree changed since the main thread last looked.
//
// The tree calls its observers on the thread that sets a value, the render thread included (a
// plug-in's edits during a render call), so posting only sets atomic flags: a binary search in
// the addresses fixed at creation, no lock, no allocation. The main thread takes the flags and
// reads the parameters' values itself, so a burst of changes costs one update per parameter.
#pragma once

#include "platform/audiotypes.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace platform::genericview {

class ParameterChangeMailbox {
public:
    // Slot of an address the mailbox does not know.
    static constexpr std::size_t noSlot = static_cast<std::size_t>(-1);

    // One slot per distinct address, in address order. [main-thread]
    explicit ParameterChangeMailbox(std::vector<AUParameterAddress> addresses);
    ParameterChangeMailbox(const ParameterChangeMailbox&) = delete;
    ParameterChangeMailbox& operator=(const ParameterChangeMailbox&) = delete;

    // [any-thread]
    std::size_t slotCount() const { return addresses.size(); }
    // The slot of address, or noSlot. Never locks or allocates. [any-thread]
    std::size_t slotOf(AUParameterAddress address) const;
    // Marks address changed; an unknown address is ignored. Never locks or allocates.
    // [any-thread, the render thread included]
    void post(AUParameterAddress address);
    // Calls changed(slot) once for every slot posted since the last take. [main-thread]
    template <class Changed>
    void take(Changed&& changed);

private:
    std::vector<AUParameterAddress> addresses; // sorted, distinct; fixed after creation
    std::unique_ptr<std::atomic<bool>[]> pending;
    std::atomic<bool> anyPending{false};
};

// ---- Implementation of the template --------------------------------------------------------

template <class Changed>
void ParameterChangeMailbox::take(Changed&& changed) {
    // A post between the two exchanges sets anyPending again: at worst the next take finds no slot.
    if (!anyPending.exchange(false, std::memory_order_acq_rel)) return;
    for (std::size_t slot = 0; slot < addresses.size(); ++slot)
        if (pending[slot].exchange(false, std::memory_order_acq_rel)) changed(slot);
}

} // namespace platform::genericview
