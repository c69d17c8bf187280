// EventList: a fixed-capacity IEventList holding Event records by value.
#pragma once

#include "orvanne/mox/events.h"

#include <memory>

namespace Orvanne::Mox {

// The owner sizes it on the main thread; on the render thread adding, reading and emptying never
// allocate or lock. Records of any kind are stored and returned byte for byte.
class EventList : public IEventList {
public:
    // Storage for maxSize events when positive, else none. [main-thread]
    explicit EventList(int32 maxSize);
    virtual ~EventList();

    // Drops the held events and the storage, then allocates room for maxSize events when
    // positive. If that memory cannot be had the list keeps no storage and a capacity of 0.
    // [main-thread, never while the list is used for rendering]
    void setMaxSize(int32 maxSize);

    // [any-thread]
    ResultCode queryInterface(const TUID iid, void** obj) override;
    // [any-thread]
    uint32 addRef() override;
    // [any-thread]
    uint32 release() override;

    // [render-thread] Never allocates or locks.
    int32 getEventCount() override;
    // Copies the whole 48-byte record at index; out of range: resultFalse, e untouched.
    // [render-thread] Never allocates or locks.
    ResultCode getEvent(int32 index, Event& e) override;
    // Copies e to the end; full or without capacity: resultFalse, e dropped.
    // [render-thread] Never allocates or locks.
    ResultCode addEvent(Event& e) override;

    // The stored record at index, or null when out of range. [render-thread]
    const Event* getEventByIndex(int32 index) const;
    // Empties the list; the storage stays. [render-thread] Never allocates or locks.
    void clear() { fillCount = 0; }
    // Keeps, in order, only the events keep(Event&) answers true for (it may change them).
    // [render-thread] Never allocates or locks.
    template <class Keep>
    void keepOnly(Keep keep) {
        int32 kept = 0;
        for (int32 i = 0; i < fillCount; ++i) {
            Event& e = events[static_cast<std::size_t>(i)];
            if (!keep(e)) continue;
            if (kept != i) events[static_cast<std::size_t>(kept)] = e;
            ++kept;
        }
        fillCount = kept;
    }

    int32 __funknownRefCount = 1;
    std::unique_ptr<Event[]> events;
    int32 maxSize = 0;
    int32 fillCount = 0;
};

} // namespace Orvanne::Mox
