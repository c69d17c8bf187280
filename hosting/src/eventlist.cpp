/*
 * Keeps events in one array that is allocated ahead of use, so adding and reading an event only
 * checks an index and copies bytes. setMaxSize alone allocates; addEvent appends at fillCount, and
 * getEvent copies out through getEventByIndex, whose pointer leads into the array and lasts until
 * the next setMaxSize or destruction.
 */
#include "hosting/eventlist.h"

#include <cstring>
#include <new>

namespace Orvanne::Mox {

EventList::EventList(int32 maxSize) { setMaxSize(maxSize); }

EventList::~EventList() {
    events.reset();
    fillCount = 0;
    maxSize = 0;
}

// Events already held are dropped even when the size stays the same. With 0 or less there is no
// array, and addEvent refuses everything.
void EventList::setMaxSize(int32 newMaxSize) {
    if (events) {
        events.reset();
        fillCount = 0;
    }
    maxSize = newMaxSize;
    if (newMaxSize > 0) {
        events.reset(new (std::nothrow) Event[static_cast<std::size_t>(newMaxSize)]());
        if (!events) maxSize = 0; // a list without storage must refuse every event
    }
}

ResultCode EventList::queryInterface(const TUID iid, void** obj) {
    if (!obj) return resultInvalidArgument;
    if (iidEqual(iid, FUnknown_iid) || iidEqual(iid, IEventList_iid))
        return answerInterface(static_cast<IEventList*>(this), obj);
    *obj = nullptr;
    return resultNoInterface;
}

uint32 EventList::addRef() { return static_cast<uint32>(FUnknownPrivate::atomicAdd(__funknownRefCount, 1)); }

uint32 EventList::release() { return releaseCounted(this, __funknownRefCount); }

int32 EventList::getEventCount() { return fillCount; }

ResultCode EventList::getEvent(int32 index, Event& e) {
    const Event* stored = getEventByIndex(index);
    if (!stored) return resultFalse;
    // memcpy, not assignment: padding and unused payload bytes travel too.
    std::memcpy(&e, stored, sizeof(Event));
    return resultOk;
}

ResultCode EventList::addEvent(Event& e) {
    // With maxSize 4, a fifth event finds fillCount at 4 and is refused; the four stored ones
    // stay.
    if (!events || fillCount >= maxSize) return resultFalse;
    std::memcpy(&events[static_cast<std::size_t>(fillCount)], &e, sizeof(Event));
    ++fillCount;
    return resultOk;
}

const Event* EventList::getEventByIndex(int32 index) const {
    if (!events || index < 0 || index >= fillCount) return nullptr;
    return &events[static_cast<std::size_t>(index)];
}

} // namespace Orvanne::Mox
