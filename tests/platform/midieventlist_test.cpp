// MIDI event lists built with MIDIEventListInit and MIDIEventListAdd: packets back to back, each
// walked to with MIDIEventPacketNext, and every refusal leaving the list as it was.
#include "platform/midieventlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace platform;

namespace {

// Storage for a list of bytes bytes, 4-byte aligned as the records are. The list is told its size
// (size); the memory behind it is never smaller than the declared record, which is what an
// optimising compiler checks the casts against.
struct ListStorage {
    explicit ListStorage(std::size_t bytes)
        : words((std::max(bytes, sizeof(MIDIEventList)) + 3) / 4, 0xEEEEEEEEu), size(bytes) {}
    MIDIEventList* list() { return reinterpret_cast<MIDIEventList*>(words.data()); }
    std::vector<std::uint32_t> words;
    std::size_t size;
};

TEST(MIDIEventList, PacketsFollowOneAnotherAndAreWalkedInOrder) {
    ListStorage storage(200);
    MIDIEventPacket* packet = MIDIEventListInit(storage.list(), kMIDIProtocol_2_0);
    ASSERT_EQ(packet, &storage.list()->packet[0]);
    const std::uint32_t first[] = {0x40903C00u, 0xFFFF0000u};
    const std::uint32_t second[] = {0x20903C64u};
    packet = MIDIEventListAdd(storage.list(), storage.size, packet, 7, 2, first);
    ASSERT_NE(packet, nullptr);
    MIDIEventPacket* next = MIDIEventListAdd(storage.list(), storage.size, packet, 9, 1, second);
    ASSERT_EQ(next, MIDIEventPacketNext(packet)) << "right behind the last word, never merged";

    const MIDIEventList& list = *storage.list();
    EXPECT_EQ(list.protocol, kMIDIProtocol_2_0);
    EXPECT_EQ(list.numPackets, 2u);
    const MIDIEventPacket* walked = &list.packet[0];
    EXPECT_EQ(MIDITimeStamp{walked->timeStamp}, 7u); // by value: it may be misaligned
    EXPECT_EQ(std::vector<std::uint32_t>(walked->words, walked->words + walked->wordCount),
              (std::vector<std::uint32_t>{0x40903C00u, 0xFFFF0000u}));
    walked = MIDIEventPacketNext(walked);
    EXPECT_EQ(MIDITimeStamp{walked->timeStamp}, 9u);
    EXPECT_EQ(std::vector<std::uint32_t>(walked->words, walked->words + walked->wordCount),
              (std::vector<std::uint32_t>{0x20903C64u}));
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(walked) - reinterpret_cast<const std::uint8_t*>(&list),
              static_cast<std::ptrdiff_t>(kMIDIEventListHeaderSize + kMIDIEventPacketHeaderSize + 8));
}

TEST(MIDIEventList, AddRefusesWhatDoesNotFitOrIsNoPacket) {
    const std::vector<std::uint32_t> words(65, 0x20903C64u);
    // A list with room for a header and exactly one packet of 4 words.
    const std::size_t exact = kMIDIEventListHeaderSize + kMIDIEventPacketHeaderSize + 16;
    struct Case {
        const char* what;
        std::size_t listSize;
        std::size_t wordCount;
        bool nullWords;
        bool added;
    } cases[] = {
        {"exactly fits", exact, 4, false, true},
        {"one byte short", exact - 1, 4, false, false},
        {"64 words", 2000, 64, false, true},
        {"65 words", 2000, 65, false, false},
        {"no words", 2000, 0, false, false},
        {"null words", 2000, 1, true, false},
        {"a list too small for its header", 4, 1, false, false},
    };
    for (const Case& c : cases) {
        ListStorage storage(2000);
        MIDIEventPacket* packet = MIDIEventListInit(storage.list(), kMIDIProtocol_1_0);
        MIDIEventPacket* added =
            MIDIEventListAdd(storage.list(), c.listSize, packet, 0, c.wordCount, c.nullWords ? nullptr : words.data());
        EXPECT_EQ(added != nullptr, c.added) << c.what;
        EXPECT_EQ(storage.list()->numPackets, c.added ? 1u : 0u) << c.what;
        if (!c.added) {
            EXPECT_EQ(storage.words[2], 0xEEEEEEEEu) << c.what << ": nothing written";
        }
    }
    // A second packet that runs one word past the end is refused; the first stays.
    ListStorage storage(exact + 12 + 4);
    MIDIEventPacket* packet = MIDIEventListInit(storage.list(), kMIDIProtocol_1_0);
    packet = MIDIEventListAdd(storage.list(), storage.size, packet, 0, 4, words.data());
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(MIDIEventListAdd(storage.list(), storage.size, packet, 0, 2, words.data()), nullptr);
    EXPECT_NE(MIDIEventListAdd(storage.list(), storage.size, packet, 0, 1, words.data()), nullptr);
    EXPECT_EQ(storage.list()->numPackets, 2u);
    EXPECT_EQ(MIDIEventListInit(nullptr, kMIDIProtocol_1_0), nullptr);
}

} // namespace
