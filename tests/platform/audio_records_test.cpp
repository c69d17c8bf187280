// Records that cross a binary boundary keep the platform's layout (checked at compile time in
// their headers; here once more at run time, through real objects), four-character codes, and
// buffer lists of any length.
#include "platform/audiobufferlist.h"
#include "platform/audiocomponentdescription.h"
#include "platform/audiotimestamp.h"
#include "platform/aurenderevent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

using namespace platform;

namespace {

// Gives the byte distance from the start of a live object to one of its members by subtracting
// addresses, so nested members and array elements can be named directly. The second argument must
// lie inside the first, or the difference means nothing. No member value is read, which lets the
// caller name every overlapping view of an event.
template <typename Record, typename Field>
std::ptrdiff_t offsetIn(const Record& record, const Field& field) {
    return reinterpret_cast<const std::uint8_t*>(&field) - reinterpret_cast<const std::uint8_t*>(&record);
}

TEST(AudioRecords, FieldsSitAtThePlatformOffsets) {
    AURenderEvent event{};
    AudioTimeStamp stamp{};
    AudioBufferList list{};
    struct Case {
        // The event views share storage: rampDurationSampleFrames and MIDI.cable both sit at 20,
        // so an offset is right or wrong only for its own view.
        const char* field;
        std::ptrdiff_t offset;
        std::ptrdiff_t expected;
    } cases[] = {
        {"head.next", offsetIn(event, event.head.next), 0},
        {"head.eventSampleTime", offsetIn(event, event.head.eventSampleTime), 8},
        {"head.eventType", offsetIn(event, event.head.eventType), 16},
        {"parameter.rampDurationSampleFrames", offsetIn(event, event.parameter.rampDurationSampleFrames), 20},
        {"parameter.parameterAddress", offsetIn(event, event.parameter.parameterAddress), 24},
        {"parameter.value", offsetIn(event, event.parameter.value), 32},
        {"MIDI.length", offsetIn(event, event.MIDI.length), 18},
        {"MIDI.cable", offsetIn(event, event.MIDI.cable), 20},
        {"MIDI.data", offsetIn(event, event.MIDI.data), 21},
        {"MIDIEventsList.eventType", offsetIn(event, event.MIDIEventsList.eventType), 16},
        {"MIDIEventsList.cable", offsetIn(event, event.MIDIEventsList.cable), 18},
        {"MIDIEventsList.eventList.protocol", offsetIn(event, event.MIDIEventsList.eventList.protocol), 20},
        {"MIDIEventsList.eventList.numPackets", offsetIn(event, event.MIDIEventsList.eventList.numPackets), 24},
        {"MIDIEventsList.eventList.packet[0].wordCount",
         offsetIn(event, event.MIDIEventsList.eventList.packet[0].wordCount), 36},
        {"MIDIEventsList.eventList.packet[0].words", offsetIn(event, event.MIDIEventsList.eventList.packet[0].words), 40},
        {"stamp.mHostTime", offsetIn(stamp, stamp.mHostTime), 8},
        {"stamp.mRateScalar", offsetIn(stamp, stamp.mRateScalar), 16},
        {"stamp.mWordClockTime", offsetIn(stamp, stamp.mWordClockTime), 24},
        {"stamp.mSMPTETime", offsetIn(stamp, stamp.mSMPTETime), 32},
        {"stamp.mFlags", offsetIn(stamp, stamp.mFlags), 56},
        {"list.mBuffers", offsetIn(list, list.mBuffers), 8},
        {"list.mBuffers[0].mDataByteSize", offsetIn(list, list.mBuffers[0].mDataByteSize), 12},
        {"list.mBuffers[0].mData", offsetIn(list, list.mBuffers[0].mData), 16},
    };
    for (const auto& c : cases) EXPECT_EQ(c.offset, c.expected) << c.field;
    // The flags begin at 56, so the size also covers what follows them up to the 8-byte boundary
    // at 64.
    EXPECT_EQ(sizeof(AudioTimeStamp), 64u);
    // The sample-time bit 1 and the host-time bit 2 combine to 3.
    EXPECT_EQ(kAudioTimeStampSampleHostTimeValid, 3u);
}

TEST(AudioRecords, FourCharacterCodes) {
    struct Case {
        std::string_view text;
        // The first character lands in the highest byte: 'a' is 0x61, so "aumu" starts 0x61. Zero
        // is the answer for text that is not exactly four characters, and the last row shows that
        // counting bytes is not enough, since it has four bytes.
        OSType code;
    } cases[] = {
        {"aumu", 0x61756D75u}, {"aufx", 0x61756678u}, {"Moxw", 0x4D6F7877u}, {"    ", 0x20202020u},
        {"", 0},               {"abc", 0},            {"abcde", 0},          {"ab\xC3\xA9", 0}, // é: 3 characters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UTGetOSTypeFromString(c.text), c.code) << c.text;
        // Back to text: every code of four printable characters gives its text again.
        if (c.code != 0) {
            // Rows with code 0 are left out because zero does not lead back to their text; it has
            // its own answer below.
            EXPECT_EQ(UTCreateStringForOSType(c.code), c.text);
        }
    }
    EXPECT_EQ(UTCreateStringForOSType(0), "????");
    // Each unprintable byte becomes one question mark: 0x61 is 'a', 0xFF and 0x0A cannot be
    // printed, 0x75 is 'u'.
    EXPECT_EQ(UTCreateStringForOSType(0x61FF0A75u), "a??u");
    EXPECT_EQ(UTCreateStringForOSType(kAudioUnitType_MIDIProcessor), "aumi");
}

TEST(AudioRecords, AllocatedListsHoldEveryBuffer) {
    // Both ends of the accepted range are covered: zero buffers still gives a real list, and the
    // maximum is still allocated, while one more is refused after the loop.
    for (const std::uint32_t count : {0u, 1u, 2u, 8u, kAudioBufferListMaxBuffers}) {
        const auto list = allocateAudioBufferList(count);
        // The list is dereferenced right after this, so a null result has to end the test here.
        ASSERT_NE(list, nullptr) << count;
        EXPECT_EQ(list->mNumberBuffers, count);
        // Every buffer is zeroed and writable (the address sanitizer checks the storage's end).
        for (std::uint32_t j = 0; j < count; ++j) {
            EXPECT_EQ(list->mBuffers[j].mData, nullptr);
            EXPECT_EQ(list->mBuffers[j].mDataByteSize, 0u);
            // Written through buffer(j) and read back through mBuffers below, so both ways in must
            // reach the same element.
            list->buffer(j).mNumberChannels = j + 1;
        }
        if (count) {
            EXPECT_EQ(list->mBuffers[count - 1].mNumberChannels, count);
        }
    }
    EXPECT_EQ(allocateAudioBufferList(kAudioBufferListMaxBuffers + 1), nullptr);
    // The buffers start at offset 8 and take 16 bytes each, so two need 8 + 2 * 16 = 40.
    EXPECT_EQ(AudioBufferListSize(2), 40u);
}

} // namespace
