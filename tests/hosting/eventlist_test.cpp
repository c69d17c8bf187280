// The fixed-capacity event list.
#include "hosting/eventlist.h"
#include "orvanne/mox/hostapplication.h"

#include "rtcheck/allocationhook.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace {

// Checks a fixed-capacity list of plug-in events: adding up to the limit, refusing past it,
// reading back by index, resizing and reference counting. Most tests take their events from
// noteOn, which zeroes the whole record before setting a few fields, so no byte of it is
// indeterminate. The lists live on the stack except in the reference-counting test, whose last
// release must bring the count to 0. The final test repeats the per-block calls under an
// allocation hook, since a render thread must neither allocate nor lock.
Event noteOn(int16 pitch) {
    Event e;
    std::memset(&e, 0, sizeof e);
    e.type = Event::noteOnEvent;
    e.noteOn.pitch = pitch;
    e.noteOn.velocity = 0.5f;
    e.noteOn.noteId = -1;
    return e;
}

} // namespace

TEST(EventList, RefusesEventsBeyondItsCapacityUntilEmptied) {
    EventList list(2);
    Event e = noteOn(60);
    EXPECT_EQ(list.addEvent(e), resultOk);
    EXPECT_EQ(list.addEvent(e), resultOk);
    EXPECT_EQ(list.addEvent(e), resultFalse);
    EXPECT_EQ(list.getEventCount(), 2);
    list.clear();
    EXPECT_EQ(list.getEventCount(), 0);
    EXPECT_EQ(list.addEvent(e), resultOk);
    EXPECT_EQ(list.addEvent(e), resultOk);
    EXPECT_EQ(list.addEvent(e), resultFalse);
}

TEST(EventList, OutOfRangeIndexLeavesTheCallersRecordUntouched) {
    EventList list(4);
    Event stored = noteOn(64);
    list.addEvent(stored);
    // One event is stored, so 0 is the sole valid index; 1 and 3 lie within the capacity but past
    // the count, and 4 is the capacity itself.
    for (int32 index : {-1, 1, 3, 4, INT32_MIN, INT32_MAX}) {
        Event out;
        std::memset(&out, 0x5A, sizeof out);
        EXPECT_EQ(list.getEvent(index, out), resultFalse) << index;
        EXPECT_EQ(reinterpret_cast<const uint8*>(&out)[0], 0x5A) << index;
        EXPECT_EQ(reinterpret_cast<const uint8*>(&out)[47], 0x5A) << index;
        EXPECT_EQ(list.getEventByIndex(index), nullptr) << index;
    }
    ASSERT_NE(list.getEventByIndex(0), nullptr);
    EXPECT_EQ(list.getEventByIndex(0)->noteOn.pitch, 64);
}

TEST(EventList, ReturnsAByteForByteCopyOfTheRecord) {
    EventList list(1);
    Event in;
    // Neighbouring bytes differ, so a shifted or partial copy shows. The values run 1, 8, 15 and
    // wrap at 256: i = 37 gives 260, stored as 4.
    for (std::size_t i = 0; i < sizeof in; ++i) reinterpret_cast<uint8*>(&in)[i] = static_cast<uint8>(i * 7 + 1);
    in.type = Event::noteOffEvent; // its payload leaves bytes 40..47 unused; they must travel too
    ASSERT_EQ(list.addEvent(in), resultOk);
    Event out;
    std::memset(&out, 0, sizeof out);
    ASSERT_EQ(list.getEvent(0, out), resultOk);
    EXPECT_EQ(std::memcmp(&in, &out, sizeof(Event)), 0);
}

TEST(EventList, WithoutCapacityRefusesEverything) {
    for (int32 size : {0, -5}) {
        EventList list(size);
        Event e = noteOn(60);
        EXPECT_EQ(list.addEvent(e), resultFalse) << size;
        EXPECT_EQ(list.getEventCount(), 0) << size;
        EXPECT_EQ(list.events, nullptr) << size;
    }
    EventList list(3);
    Event e = noteOn(60);
    list.addEvent(e);
    list.setMaxSize(0);
    EXPECT_EQ(list.getEventCount(), 0);
    EXPECT_EQ(list.addEvent(e), resultFalse);
    list.setMaxSize(128); // the wrapper's resize drops what was held
    EXPECT_EQ(list.maxSize, 128);
    EXPECT_EQ(list.addEvent(e), resultOk);
}

TEST(EventList, AnswersItsInterfaceAndCountsReferences) {
    auto* list = new EventList(1);
    void* obj = nullptr;
    EXPECT_EQ(list->queryInterface(IEventList_iid, &obj), resultOk);
    EXPECT_EQ(obj, static_cast<IEventList*>(list));
    // Starts non-null, so the null below proves that the refused query wrote it.
    obj = list;
    EXPECT_EQ(list->queryInterface(IMessage_iid, &obj), resultNoInterface);
    EXPECT_EQ(obj, nullptr);
    // One reference came from new and one from the successful query, so the releases return 1 and
    // then 0.
    EXPECT_EQ(list->release(), 1u);
    EXPECT_EQ(list->release(), 0u);
}

TEST(EventList, RenderThreadOperationsNeitherAllocateNorLock) {
    EventList list(128);
    Event e = noteOn(60);
    Event out;
    // Created after the list, so storage taken by the list's constructor is not counted.
    Orvanne::AllocationHook hook;
    for (int block = 0; block < 3; ++block) {
        for (int i = 0; i < 130; ++i) list.addEvent(e); // past capacity too
        for (int32 i = 0; i < list.getEventCount(); ++i) list.getEvent(i, out);
        list.getEvent(-1, out);
        list.clear();
    }
    EXPECT_EQ(hook.allocations(), 0u);
    EXPECT_EQ(hook.locks(), 0u);
}
