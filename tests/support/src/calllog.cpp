/*
 * Keeps a fixed-size log of calls that several threads can append to without a lock. Recording
 * claims a slot by raising a shared counter, fills it and then marks it ready; reading copies out
 * the ready slots, and the name lists, the count and the text are built from such a copy. Calls
 * beyond the capacity are counted but not kept.
 */
#include "testsupport/calllog.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

namespace {
bool isQuery(const CallEntry& entry) { return std::strcmp(entry.operation, "queryInterface") == 0; }
} // namespace

CallLog::CallLog(std::size_t capacity) : capacity(capacity), slots(new Slot[capacity]) {}

// The entry holds the pointers, not copies of the text, so the strings must live as long as the
// entry is read; string literals do.
void CallLog::record(const char* object, const char* operation, const char* detail) {
    // The counter goes on rising when the log is full, so readers cap it: with capacity 4 and 6
    // calls it holds 6, size() answers 4 and dropped() answers 2.
    const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
    if (index >= capacity) {
        lost.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    slots[index].entry = CallEntry{object, operation, detail};
    // Set last, with release order, so a reader that sees the flag also sees the whole entry.
    slots[index].ready.store(true, std::memory_order_release);
}

std::vector<CallEntry> CallLog::entries() const {
    const std::size_t n = std::min(next.load(std::memory_order_acquire), capacity);
    std::vector<CallEntry> result;
    result.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // An entry still being written by another thread is left out.
        if (slots[i].ready.load(std::memory_order_acquire)) result.push_back(slots[i].entry);
    }
    return result;
}

std::string CallLog::nameOf(const CallEntry& entry, bool withDetail) {
    std::string name = std::string(entry.object) + "." + entry.operation;
    if (withDetail && entry.detail) name += std::string("(") + entry.detail + ")";
    return name;
}

std::vector<std::string> CallLog::names() const {
    std::vector<std::string> result;
    for (const CallEntry& entry : entries())
        if (!isQuery(entry)) result.push_back(nameOf(entry, false));
    return result;
}

std::vector<std::string> CallLog::allNames() const {
    std::vector<std::string> result;
    for (const CallEntry& entry : entries()) result.push_back(nameOf(entry, true));
    return result;
}

std::vector<std::string> CallLog::namesAmong(std::initializer_list<std::string_view> wanted) const {
    std::vector<std::string> result;
    // These names carry their detail, so a wanted name must be spelled object.operation(detail)
    // when the call had one.
    for (std::string& name : allNames())
        if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) result.push_back(std::move(name));
    return result;
}

std::size_t CallLog::count(std::string_view name) const {
    const std::vector<std::string> all = allNames();
    std::size_t n = 0;
    for (const std::string& entry : all)
        if (entry == name) ++n;
    return n;
}

std::string CallLog::text() const {
    std::string result;
    for (const std::string& name : allNames()) result += name + "\n";
    return result;
}

std::size_t CallLog::size() const { return std::min(next.load(std::memory_order_acquire), capacity); }

std::size_t CallLog::dropped() const { return lost.load(std::memory_order_relaxed); }

void CallLog::clear() {
    const std::size_t n = size();
    // Flags go down before the counter returns to 0, so a slot handed out again does not still
    // carry its former entry's flag.
    for (std::size_t i = 0; i < n; ++i) slots[i].ready.store(false, std::memory_order_relaxed);
    lost.store(0, std::memory_order_relaxed);
    next.store(0, std::memory_order_release);
}

} // namespace testsupport
