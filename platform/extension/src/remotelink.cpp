/*
 * Carries parameter values and property changes between a host and an extension. Host values wait
 * in a sorted array of slots that set marks and take empties, while messages from the extension
 * are read and stored in the RemoteLink. The slots are reached without a lock, so reset, which
 * replaces the array, must not overlap set or take. The link's tree, preset and callbacks are
 * reached under its mutex, its plain numbers and flags as atomics.
 */
#include "remotelink.h"

#include <algorithm>

namespace platform::ipc {

// A null tree leaves no slots and a count of 0, so set finds nothing and take returns an empty
// list.
void HostValueSlots::reset(const AUParameterTree* tree) {
    slots.reset();
    count = 0;
    anyChanged.store(false);
    if (!tree) return;
    auto parameters = tree->allParameters();
    std::vector<AUParameterAddress> addresses;
    for (const auto& parameter : parameters) addresses.push_back(parameter->address());
    // set finds its slot by binary search, which needs ascending order, and a repeated address
    // would leave a slot the search never reaches: 7, 3, 7 becomes 3, 7.
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    slots = std::make_unique<Slot[]>(addresses.size());
    for (const AUParameterAddress address : addresses) slots[count++].address = address;
}

// ---- Any thread, the render thread included: a search and three stores -------------------------

void HostValueSlots::set(AUParameterAddress address, AUValue value) {
    Slot* end = slots.get() + count;
    Slot* slot = std::lower_bound(slots.get(), end, address, [](const Slot& s, AUParameterAddress a) { return s.address < a; });
    // lower_bound gives the first address not below the one sought, which may be a different one:
    // with slots 3 and 7, a search for 5 lands on 7 and is dropped.
    if (slot == end || slot->address != address) return;
    // The order matters: value, then the slot's flag, then the common flag. The release on changed
    // makes the relaxed value visible to a take that sees the flag. Two sets before a take leave
    // one entry with the later value.
    slot->value.store(value, std::memory_order_relaxed);
    slot->changed.store(true, std::memory_order_release);
    anyChanged.store(true, std::memory_order_release);
}

std::vector<std::pair<AUParameterAddress, AUValue>> HostValueSlots::take() {
    std::vector<std::pair<AUParameterAddress, AUValue>> values;
    // Cleared before the scan, so a set that lands behind the scan raises it again and the next
    // take finds that slot. Clearing it afterwards could lose such a value.
    if (!anyChanged.exchange(false, std::memory_order_acq_rel)) return values;
    for (std::size_t i = 0; i < count; ++i)
        if (slots[i].changed.exchange(false, std::memory_order_acq_rel))
            values.emplace_back(slots[i].address, slots[i].value.load(std::memory_order_relaxed));
    return values;
}

void applyExtensionValues(RemoteLink& link, ControlMessageReader& reader) {
    // The smallest entry is 12 bytes: 8 for the address and 4 for the value.
    const std::uint32_t count = reader.count(12);
    std::shared_ptr<AUParameterTree> tree;
    AUParameterObserverToken token;
    {
        // The copied pointer keeps the tree alive through the loop, and setValue runs with the
        // mutex free, so code it calls may lock the link.
        std::lock_guard lock(link.mutex);
        tree = link.tree;
        token = link.fromExtension;
    }
    for (std::uint32_t i = 0; i < count && reader.ok(); ++i) {
        const AUParameterAddress address = reader.u64();
        const AUValue value = reader.f32();
        // Without a tree the entries are still read, which moves the reader past them. Entries set
        // before a failed read stay set.
        if (!reader.ok() || !tree) continue;
        if (const auto parameter = tree->parameterWithAddress(address))
            parameter->setValue(value, token, 0, AUParameterAutomationEventTypeValue);
    }
}

// ---- Reader thread ------------------------------------------------------------------------------

void applyExtensionMessage(RemoteLink& link, const ControlMessage& message,
                           const std::function<void(std::optional<RemoteParameterNode>)>& newTree) {
    ControlMessageReader reader(message);
    switch (static_cast<RemoteMessage>(message.type)) {
    case RemoteMessage::parameterValues: {
        applyExtensionValues(link, reader);
        link.lastValueChange.store(RemoteLink::nowNanoseconds());
        link.valuesChangedSinceState.store(true);
        return;
    }
    case RemoteMessage::propertyChanged: {
        const auto property = static_cast<RemoteProperty>(reader.u32());
        std::string key;
        switch (property) {
        case RemoteProperty::latency: {
            const double latency = reader.f64();
            const double tail = reader.f64();
            // Values are stored only after finish accepts the message, so a malformed one changes
            // neither number.
            if (!reader.finish()) return;
            link.latency.store(latency);
            link.tailTime.store(tail);
            key = "latency";
            break;
        }
        case RemoteProperty::tailTime: {
            const double tail = reader.f64();
            if (!reader.finish()) return;
            // Returns rather than breaks, so a new tail time alone posts nothing.
            link.tailTime.store(tail);
            return;
        }
        case RemoteProperty::bypass: {
            const bool bypass = reader.boolean();
            if (!reader.finish()) return;
            link.bypass.store(bypass);
            key = "shouldBypassEffect";
            break;
        }
        case RemoteProperty::parameterTree: {
            std::optional<RemoteParameterNode> record;
            if (reader.boolean()) record = readParameterNode(reader);
            // An absent record is valid and reaches newTree as an empty optional, but a record
            // whose root is a single parameter is dropped.
            if (!reader.finish() || (record && !record->isGroup)) return;
            newTree(std::move(record));
            return;
        }
        case RemoteProperty::currentPreset: {
            std::optional<RemotePreset> preset;
            if (reader.boolean()) preset = readPreset(reader);
            if (!reader.finish()) return;
            std::lock_guard lock(link.mutex);
            link.currentPreset = std::move(preset);
            return;
        }
        default: return;
        }
        std::function<void(const std::string&)> post;
        {
            // The callback is copied under the lock and called after it is released, so it can
            // lock the link itself without deadlock.
            std::lock_guard lock(link.mutex);
            post = link.postChange;
        }
        if (post) post(key);
        return;
    }
    default: return; // a message this side does not know: nothing to do with it
    }
}

} // namespace platform::ipc
