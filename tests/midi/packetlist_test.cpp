// Packet lists: building them, walking them, and checking a foreign list against its byte size.
#include "midirecorder.h"
#include "platform/midipacketlist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace platform;
using miditest::packetsOf;

namespace {

// The bytes of a packet list, written field by field, as a foreign list would arrive.
struct RawList {
    // The size of this vector is the byte size handed to the check, whatever the count and lengths
    // inside claim.
    std::vector<Byte> bytes;
    // The count is written as given and not derived from the packets added, so a case can announce
    // more or fewer than follow.
    explicit RawList(std::uint32_t numPackets) { put(&numPackets, 4); }
    // Writes a header of 8 + 2 = 10 bytes and then present data bytes. The announced length is
    // separate, so packet(300, 20) claims 300 bytes and supplies 20.
    RawList& packet(std::uint16_t length, std::size_t present) {
        const MIDITimeStamp time = 0;
        put(&time, 8);
        put(&length, 2);
        bytes.resize(bytes.size() + present, 0x90);
        return *this;
    }
    RawList& cut(std::size_t count) {
        bytes.resize(bytes.size() - count);
        return *this;
    }
    void put(const void* data, std::size_t size) {
        const auto* from = static_cast<const Byte*>(data);
        bytes.insert(bytes.end(), from, from + size);
    }
};

} // namespace

TEST(MIDIPacketList, PacketsFollowEachOtherDirectlyAndWalkInOrder) {
    alignas(8) Byte storage[64];
    auto* list = reinterpret_cast<MIDIPacketList*>(storage);
    // Yields the place for the first packet. Each add then returns the packet it wrote, which has
    // to be passed to the next add.
    MIDIPacket* packet = MIDIPacketListInit(list);
    const Byte noteOn[] = {0x90, 60, 100};
    const Byte noteOff[] = {0x80, 60};
    packet = MIDIPacketListAdd(list, sizeof storage, packet, 1, sizeof noteOn, noteOn);
    ASSERT_NE(packet, nullptr);
    MIDIPacket* second = MIDIPacketListAdd(list, sizeof storage, packet, 2, sizeof noteOff, noteOff);
    ASSERT_NE(second, nullptr);

    EXPECT_EQ(reinterpret_cast<Byte*>(second) - storage, 4 + 10 + 3); // right behind the first's bytes
    const MIDITimeStamp secondTime = second->timeStamp; // a packed field: read by value
    EXPECT_EQ(secondTime, 2u);
    EXPECT_EQ(list->numPackets, 2u);
    EXPECT_EQ(packetsOf(list), (std::vector<std::vector<Byte>>{{0x90, 60, 100}, {0x80, 60}}));
    EXPECT_EQ(MIDIPacketListByteSize(list, sizeof storage), 4u + 13u + 12u);
}

TEST(MIDIPacketList, AddRefusesWhatDoesNotFitAndLeavesTheListAsItWas) {
    // Room for the count (4), a packet of three bytes (13) and one of two bytes (12): 29 in all.
    std::vector<Byte> storage(4 + 10 + 3 + 10 + 2);
    auto* list = reinterpret_cast<MIDIPacketList*>(storage.data());
    MIDIPacket* packet = MIDIPacketListInit(list);
    const Byte message[] = {0xB0, 7, 100};
    packet = MIDIPacketListAdd(list, storage.size(), packet, 0, 3, message);
    ASSERT_NE(packet, nullptr);

    EXPECT_EQ(MIDIPacketListAdd(list, storage.size(), packet, 0, 3, message), nullptr); // one byte short
    EXPECT_EQ(MIDIPacketListAdd(list, storage.size(), packet, 0, 2, nullptr), nullptr); // no data
    // Null is also what a failed add returns, so a chain of adds stays failed once one did not
    // fit.
    EXPECT_EQ(MIDIPacketListAdd(list, storage.size(), nullptr, 0, 2, message), nullptr);
    EXPECT_EQ(list->numPackets, 1u);
    // Works with the same packet pointer as before, because the refused adds moved nothing.
    EXPECT_NE(MIDIPacketListAdd(list, storage.size(), packet, 0, 2, message), nullptr); // exactly fits
    EXPECT_EQ(MIDIPacketListByteSize(list, storage.size()), storage.size());
}

TEST(MIDIPacketList, ByteSizeWalksOnlyWithinTheBytesGiven) {
    // Each list sits in storage of exactly its size, so that a read past it is caught by the
    // address sanitizer as well as by the answer.
    struct Case {
        const char* trace;
        RawList list;
        std::size_t expected;
    };
    // The answer 0 means malformed and cannot be confused with a valid size, since even an empty
    // list takes 4 bytes. In the case with cut(9), 4 + 13 + 10 - 9 = 18 bytes remain, which leaves
    // one byte of the second header.
    const Case cases[] = {
        {"no packets", RawList(0), 4},
        {"two packets exactly", RawList(2).packet(3, 3).packet(2, 2), 4 + 13 + 12},
        {"spare bytes after the last packet", RawList(1).packet(3, 3).packet(0, 0), 4 + 13},
        {"a long system-exclusive packet", RawList(1).packet(1000, 1000), 4 + 1010},
        {"more packets counted than present", RawList(3).packet(3, 3).packet(3, 3), 0},
        {"a length running past the end", RawList(1).packet(300, 20), 0},
        {"a packet header cut short", RawList(2).packet(3, 3).packet(3, 0).cut(9), 0},
        {"not even a count", RawList(0).cut(1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        // Allocated to the exact size, unlike the vector, whose spare capacity could hide a read
        // past the end.
        auto exact = std::make_unique<Byte[]>(c.list.bytes.size());
        std::memcpy(exact.get(), c.list.bytes.data(), c.list.bytes.size());
        EXPECT_EQ(MIDIPacketListByteSize(reinterpret_cast<const MIDIPacketList*>(exact.get()), c.list.bytes.size()),
                  c.expected);
    }
    EXPECT_EQ(MIDIPacketListByteSize(nullptr, 100), 0u);
}

TEST(MIDIPacketListBuffer, HoldsPacketsOfAnyLengthUpTo65535Bytes) {
    MIDIPacketListBuffer buffer;
    // The largest length that the packet's 16-bit length field can express.
    std::vector<Byte> sysex(65535, 0x11);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    const Byte clock[] = {0xF8};
    ASSERT_TRUE(buffer.add(5, sysex.size(), sysex.data()));
    ASSERT_TRUE(buffer.add(6, 1, clock));
    // The vector has one byte less than is announced, so the refusal must come before the data is
    // read. The count below stays at 2.
    EXPECT_FALSE(buffer.add(7, 65536, sysex.data()));

    EXPECT_EQ(buffer.numPackets(), 2u);
    // The buffer's own size must agree with a walk over its packets: 4 + (10 + 65535) + (10 + 1) =
    // 65560.
    EXPECT_EQ(MIDIPacketListByteSize(buffer.list(), buffer.byteSize()), buffer.byteSize());
    EXPECT_EQ(packetsOf(buffer.list()), (std::vector<std::vector<Byte>>{sysex, {0xF8}}));

    // Back to an empty list, which still has its count of 4 bytes.
    buffer.clear();
    EXPECT_EQ(buffer.numPackets(), 0u);
    EXPECT_EQ(buffer.byteSize(), 4u);
}
