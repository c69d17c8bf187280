// Byte-buffer streams: reading, seeking, writing, attributes and what destruction leaves.
#include "hosting/nsdataibstream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;
using platform::NSData;
using platform::NSMutableData;

namespace {

// The two pointers select the vector's range constructor, so this is a copy: later writes, cuts or
// the stream's destruction do not alter a result already taken.
std::vector<uint8> contents(const NSData& data) { return {data.bytes(), data.bytes() + data.length()}; }

// Each byte's value equals its offset, so the bytes a read returns also show where it began: after
// a seek to 6, a read must give 6, 7, 8, 9.
std::shared_ptr<NSData> tenBytes() {
    const uint8 bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    return NSData::dataWithBytes(bytes, sizeof bytes);
}

// Starts from -1, which is not a valid position, so a tell that stored nothing would show up in
// the comparison. The result code is not looked at.
int64 positionOf(IBStream& stream) {
    int64 where = -1;
    stream.tell(&where);
    return where;
}

} // namespace

TEST(NSDataIBStream, EmptyBuffer) {
    NSDataIBStream stream(NSData::dataWithBytes(nullptr, 0));
    uint8 byte = 0;
    // 77 is a marker: a refused read must leave the caller's count as it was, not set it to 0.
    int32 bytesRead = 77;
    EXPECT_EQ(stream.read(&byte, 1, &bytesRead), resultFalse);
    EXPECT_EQ(bytesRead, 77);
    EXPECT_EQ(positionOf(stream), 0);
    // In an empty buffer start, current position and end coincide, so offset 0 gives target 0 in
    // each mode. That equals the length, and a seek exactly to the end is allowed.
    for (int32 mode : {seekFromStart, seekFromCurrent, seekFromEnd}) {
        int64 newPosition = -1;
        EXPECT_EQ(stream.seek(0, mode, &newPosition), resultOk) << mode;
        EXPECT_EQ(newPosition, 0) << mode;
    }
}

// A short read is a success: from position 6 a request for 10 copies 10 - 6 = 4 bytes and reports
// 4. Only the next read, with nothing left, fails.
TEST(NSDataIBStream, ReadGivesWhatRemainsThenFails) {
    NSDataIBStream stream(tenBytes());
    ASSERT_EQ(stream.seek(6, seekFromStart, nullptr), resultOk);
    uint8 out[10] = {};
    int32 bytesRead = 0;
    EXPECT_EQ(stream.read(out, 10, &bytesRead), resultOk);
    EXPECT_EQ(bytesRead, 4);
    EXPECT_EQ(std::vector<uint8>(out, out + 4), (std::vector<uint8>{6, 7, 8, 9}));
    EXPECT_EQ(positionOf(stream), 10);
    bytesRead = 77;
    EXPECT_EQ(stream.read(out, 10, &bytesRead), resultFalse);
    EXPECT_EQ(bytesRead, 77);

    stream.seek(0, seekFromStart, nullptr);
    // Zero and negative counts are refused although ten bytes remain. INT32_MIN is included
    // because it has no positive 32-bit counterpart and would become a huge size if converted to
    // unsigned.
    for (int32 count : {0, -1, INT32_MIN}) {
        EXPECT_EQ(stream.read(out, count, &bytesRead), resultFalse) << count;
        EXPECT_EQ(positionOf(stream), 0) << count;
    }
    EXPECT_EQ(stream.read(out, 3, nullptr), resultOk); // bytesRead may be null
    EXPECT_EQ(positionOf(stream), 3);
    // Seven bytes remain here, so the null destination alone causes the failure. It has its own
    // result code, distinct from the one for nothing to read, and does not move the position.
    EXPECT_EQ(stream.read(nullptr, 3, &bytesRead), resultInvalidArgument);
    EXPECT_EQ(positionOf(stream), 3);
}

TEST(NSDataIBStream, SeekStaysWithinTheBuffer) {
    // start is where the stream is placed before the tested seek. In a refused row, position
    // repeats start, because a failed seek must not move the stream.
    struct Case {
        int64 start;
        int64 offset;
        int32 mode;
        ResultCode expected;
        int64 position; // afterwards
    };
    // Accepted targets run from 0 to 10 inclusive. From the end, -4 gives 10 - 4 = 6 and -11 gives
    // -1, which is refused. Adding INT64_MAX to position 5 would overflow, so such offsets have to
    // be refused without wrapping into range. Modes 3 and -1 are refused even with offset 0.
    const Case cases[] = {
        {0, 10, seekFromStart, resultOk, 10},
        {0, 11, seekFromStart, resultFalse, 0},
        {4, -1, seekFromStart, resultFalse, 4},
        {4, INT64_MIN, seekFromStart, resultFalse, 4},
        {0, 1, seekFromEnd, resultFalse, 0},
        {0, -10, seekFromEnd, resultOk, 0},
        {5, -11, seekFromEnd, resultFalse, 5},
        {0, -4, seekFromEnd, resultOk, 6},
        {5, -2, seekFromCurrent, resultOk, 3},
        {1, -2, seekFromCurrent, resultFalse, 1},
        {5, 5, seekFromCurrent, resultOk, 10},
        {5, 6, seekFromCurrent, resultFalse, 5},
        {5, INT64_MAX, seekFromCurrent, resultFalse, 5},
        {5, INT64_MIN, seekFromCurrent, resultFalse, 5},
        {5, INT64_MIN, seekFromEnd, resultFalse, 5},
        {5, 0, 3, resultFalse, 5},
        {5, 0, -1, resultFalse, 5},
    };
    for (const Case& c : cases) {
        // A new stream for each row keeps one row's position from affecting the next.
        NSDataIBStream stream(tenBytes());
        ASSERT_EQ(stream.seek(c.start, seekFromStart, nullptr), resultOk);
        // -99 must survive a refused seek: the new position is stored only on success.
        int64 newPosition = -99;
        EXPECT_EQ(stream.seek(c.offset, c.mode, &newPosition), c.expected) << c.offset << " mode " << c.mode;
        EXPECT_EQ(positionOf(stream), c.position) << c.offset << " mode " << c.mode;
        EXPECT_EQ(newPosition, c.expected == resultOk ? c.position : -99) << c.offset << " mode " << c.mode;
    }
}

// seek reports the new position through the stream's own, overridable tell.
TEST(NSDataIBStream, SeekReportsThroughTell) {
    struct ShiftedTell : NSDataIBStream {
        using NSDataIBStream::NSDataIBStream;
        // Only the reported value is shifted. The stream really stands at 3, so 1003 can come only
        // from seek calling this override.
        ResultCode tell(int64* where) override {
            *where = position + 1000;
            return resultOk;
        }
    } stream(tenBytes());
    int64 newPosition = 0;
    stream.seek(3, seekFromStart, &newPosition);
    EXPECT_EQ(newPosition, 1003);
    // The qualified call bypasses the override, which would write through the null pointer. The
    // base version checks for null and answers resultFalse.
    EXPECT_EQ(stream.NSDataIBStream::tell(nullptr), resultFalse);
}

// A refused write leaves the count, the position and the shared buffer's length as they were.
TEST(NSDataIBStream, CannotBeWritten) {
    auto data = tenBytes();
    NSDataIBStream stream(data);
    uint8 bytes[3] = {7, 7, 7};
    int32 written = 55;
    EXPECT_EQ(stream.write(bytes, 3, &written), resultFalse);
    EXPECT_EQ(written, 55);
    EXPECT_EQ(positionOf(stream), 0);
    EXPECT_EQ(data->length(), 10u);
}

TEST(NSDataIBStream, AttributesOnlyWhenAsked) {
    // The second argument withholds the attributes: false offers the interface, true, as used
    // further down, hides it.
    NSDataIBStream with(tenBytes(), false);
    void* obj = nullptr;
    ASSERT_EQ(with.queryInterface(IStreamAttributes_iid, &obj), resultOk);
    // The void pointer must be cast straight to the interface that was asked for. The stream has
    // several bases, so casting it to another one could give a wrong address.
    auto* attributes = static_cast<IStreamAttributes*>(obj);
    EXPECT_EQ(attributes, static_cast<IStreamAttributes*>(&with));
    EXPECT_NE(attributes->getAttributes(), nullptr);
    EXPECT_EQ(attributes->getAttributes()->setInt("k", 1), resultOk);
    String128 name = {u'z'};
    // The refusal also leaves the caller's name buffer untouched.
    EXPECT_EQ(attributes->getFileName(name), resultNotImplemented);
    EXPECT_EQ(name[0], u'z');
    // Both views share one count.
    EXPECT_EQ(with.__funknownRefCount, 2);
    // Gives back the reference that queryInterface added, 2 down to 1. The last one must stay:
    // this stream is on the stack, and a release to 0 would delete it.
    EXPECT_EQ(attributes->release(), 1u);
    ASSERT_EQ(with.queryInterface(FUnknown_iid, &obj), resultOk);
    // A query for FUnknown answers with the IBStream side, so the release below has to go through
    // that type.
    EXPECT_EQ(obj, static_cast<IBStream*>(&with));
    static_cast<IBStream*>(obj)->release();

    NSDataIBStream without(tenBytes(), true);
    NSMutableDataIBStream mutableStream(NSMutableData::data());
    for (NSDataIBStream* stream : {&without, static_cast<NSDataIBStream*>(&mutableStream)}) {
        // obj is set to a non-null value first, so the check that follows proves that a failed
        // query clears it.
        obj = stream;
        EXPECT_EQ(stream->queryInterface(IStreamAttributes_iid, &obj), resultNoInterface);
        EXPECT_EQ(obj, nullptr);
        EXPECT_EQ(stream->getAttributes(), nullptr);
        EXPECT_EQ(stream->queryInterface(IBStream_iid, &obj), resultOk);
        stream->release();
    }
}

// The count starts at 1 on construction, so addRef gives 2 and two releases reach 0. The buffer's
// use count shows the deletion: 2 while the stream holds its share, 1 once its destructor has
// dropped it.
TEST(NSDataIBStream, HeapStreamIsFreedByTheLastRelease) {
    auto data = tenBytes();
    IBStream* stream = new NSDataIBStream(data);
    EXPECT_EQ(stream->addRef(), 2u);
    EXPECT_EQ(stream->release(), 1u);
    EXPECT_EQ(data.use_count(), 2);
    EXPECT_EQ(stream->release(), 0u);
    EXPECT_EQ(data.use_count(), 1);
}

TEST(NSMutableDataIBStream, WritesGrowTheBufferAndReadBack) {
    auto data = NSMutableData::data();
    {
        // The inner scope ends the stream before the final check, so that check sees the buffer as
        // destruction leaves it.
        NSMutableDataIBStream stream(data);
        const uint8 first[3] = {1, 2, 3};
        const uint8 second[2] = {4, 5};
        int32 written = 0;
        EXPECT_EQ(stream.write(const_cast<uint8*>(first), 3, &written), resultOk);
        EXPECT_EQ(written, 3);
        EXPECT_EQ(stream.write(const_cast<uint8*>(second), 2, nullptr), resultOk);
        EXPECT_EQ(data->length(), 5u);
        EXPECT_EQ(positionOf(stream), 5);

        // Reading all five bytes back returns the position to 5, the full length, so destruction
        // cuts nothing. Had the test stopped after this seek, the buffer would end up empty.
        ASSERT_EQ(stream.seek(0, seekFromStart, nullptr), resultOk);
        uint8 out[5] = {};
        int32 bytesRead = 0;
        EXPECT_EQ(stream.read(out, 5, &bytesRead), resultOk);
        EXPECT_EQ(bytesRead, 5);
        EXPECT_EQ(std::vector<uint8>(out, out + 5), (std::vector<uint8>{1, 2, 3, 4, 5}));
    }
    EXPECT_EQ(contents(*data), (std::vector<uint8>{1, 2, 3, 4, 5}));
}

TEST(NSMutableDataIBStream, DestructionCutsTheBufferAtThePosition) {
    const uint8 ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const uint8 four[4] = {9, 9, 9, 9};

    // A stream over existing data starts at 0 and overwrites in place. While it lives the length
    // stays 10; the old tail 4 to 9 goes only on destruction, when the position is 4.
    auto overwritten = NSMutableData::dataWithBytes(ten, 10);
    {
        NSMutableDataIBStream stream(overwritten);
        EXPECT_EQ(positionOf(stream), 0);
        stream.write(const_cast<uint8*>(four), 4, nullptr);
        EXPECT_EQ(contents(*overwritten), (std::vector<uint8>{9, 9, 9, 9, 4, 5, 6, 7, 8, 9}));
    }
    EXPECT_EQ(contents(*overwritten), (std::vector<uint8>{9, 9, 9, 9}));

    // What counts is the final position, not the furthest byte written: ten bytes written, then a
    // seek to 2, leave two.
    auto seekedBack = NSMutableData::data();
    {
        NSMutableDataIBStream stream(seekedBack);
        stream.write(const_cast<uint8*>(ten), 10, nullptr);
        stream.seek(2, seekFromStart, nullptr);
    }
    EXPECT_EQ(contents(*seekedBack), (std::vector<uint8>{0, 1}));
}

TEST(NSMutableDataIBStream, RefusedWritesChangeNothing) {
    const uint8 ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    auto data = NSMutableData::dataWithBytes(ten, 10);
    NSMutableDataIBStream stream(data);
    stream.seek(3, seekFromStart, nullptr);
    uint8 source[4] = {7, 7, 7, 7};
    // A negative count is an invalid argument here, while read answers it with resultFalse. The
    // stream outlives the checks, so its cut at position 3 on destruction does not affect them.
    for (int32 count : {-1, -4, INT32_MIN}) {
        int32 written = 55;
        EXPECT_EQ(stream.write(source, count, &written), resultInvalidArgument) << count;
        EXPECT_EQ(written, 55) << count;
    }
    EXPECT_EQ(stream.write(nullptr, 4, nullptr), resultInvalidArgument);
    EXPECT_EQ(positionOf(stream), 3);
    EXPECT_EQ(contents(*data), std::vector<uint8>(ten, ten + 10));

    int32 written = 55;
    // Unlike a read of 0 bytes, this succeeds and does store the count.
    EXPECT_EQ(stream.write(source, 0, &written), resultOk); // an empty write is no error
    EXPECT_EQ(written, 0);
    EXPECT_EQ(data->length(), 10u);
}

// The buffer is shared: its other holder may cut it below the stream's position. Nothing may
// then be read from, or written to, beyond its end; destruction leaves the shorter buffer alone.
TEST(NSMutableDataIBStream, BufferCutUnderThePosition) {
    const uint8 ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    auto data = NSMutableData::dataWithBytes(ten, 10);
    {
        NSMutableDataIBStream stream(data);
        stream.seek(8, seekFromStart, nullptr);
        data->setLength(4);
        uint8 out[16];
        int32 bytesRead = 77;
        EXPECT_EQ(stream.read(out, 16, &bytesRead), resultFalse);
        EXPECT_EQ(bytesRead, 77);
        uint8 source[2] = {1, 1};
        // Growing from 4 to reach position 8 would leave a gap of bytes nobody wrote, so the write
        // is refused rather than extending the buffer.
        EXPECT_EQ(stream.write(source, 2, nullptr), resultFalse);
        EXPECT_EQ(positionOf(stream), 8);
        // Only the target matters, not the present position: 8 - 6 = 2 lies within the four
        // remaining bytes, and the read then gives 4 - 2 = 2.
        EXPECT_EQ(stream.seek(-6, seekFromCurrent, nullptr), resultOk); // back inside
        EXPECT_EQ(stream.read(out, 16, &bytesRead), resultOk);
        EXPECT_EQ(bytesRead, 2);
        stream.seek(6, seekFromStart, nullptr); // refused: beyond the new end
        EXPECT_EQ(positionOf(stream), 4);
        // Sets up the last case: position 1 over a buffer of length 0 when the stream is
        // destroyed.
        stream.seek(1, seekFromStart, nullptr);
        data->setLength(0);
    }
    EXPECT_EQ(data->length(), 0u); // not extended back to the position
}

TEST(NSDataIBStream, NullBufferActsAsAnEmptyOne) {
    NSDataIBStream reader(nullptr);
    uint8 out[1];
    EXPECT_EQ(reader.read(out, 1, nullptr), resultFalse);
    EXPECT_EQ(reader.seek(0, seekFromEnd, nullptr), resultOk);

    NSMutableDataIBStream writer(nullptr);
    uint8 source[2] = {1, 2};
    EXPECT_EQ(writer.write(source, 2, nullptr), resultOk);
    // After the write both members must refer to the same buffer, otherwise reads would not see
    // what was written.
    EXPECT_EQ(writer.bytes.get(), writer.growableBytes.get());
    EXPECT_EQ(writer.bytes->length(), 2u);
}

// Counts are 32-bit, positions 64-bit: in a buffer longer than 2^31 bytes what remains can be
// more than a count can say, and a position may lie past the end of a buffer cut by its other
// holder. The position arithmetic must copy exactly what is there in every case.
TEST(NSDataIBStream, ReadableCountForAnyLengthAndPosition) {
    const uint64 twoGiB = 1ull << 31;
    const uint64 fourGiB = 1ull << 32;
    struct Case {
        uint64 length;
        int64 position;
        int32 byteCount;
        int32 expected;
    };
    // The static function takes plain numbers, so huge lengths need no memory. With length 4 and
    // position 8, an unsigned 4 - 8 would wrap to a huge remainder; the answer must be 0. In the
    // last row the remainder is 2^63, which is negative if taken as signed, yet the full count
    // must come back.
    const Case cases[] = {
        {10, 6, 10, 4},
        {10, 10, 10, 0},
        {10, 0, 0, 0},
        {10, 0, -3, 0},
        {twoGiB + 8, 0, 16, 16},                                  // remaining does not fit 32 bits
        {twoGiB + 8, 0, INT32_MAX, INT32_MAX},
        {twoGiB + 8, static_cast<int64>(twoGiB + 4), 16, 4},
        {fourGiB + 4, 0, 16, 16},                                 // remaining wraps to 4 in 32 bits
        {fourGiB + 4, 0, INT32_MAX, INT32_MAX},
        {4, static_cast<int64>(fourGiB + 5), 16, 0},              // cut below the position
        {4, 8, 16, 0},
        {0, 0, 1, 0},
        {UINT64_MAX, INT64_MAX, INT32_MAX, INT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NSDataIBStream::readableCount(c.length, c.position, c.byteCount), c.expected)
            << c.length << " at " << c.position << " count " << c.byteCount;
}

TEST(NSDataIBStream, SeekTargetBeyondTwoGigabytes) {
    const uint64 length = (1ull << 32) + 4;
    const int64 end = static_cast<int64>(length);
    struct Case {
        int64 position;
        int64 offset;
        int32 mode;
        bool accepted;
        int64 target;
    };
    // The target must lie from 0 to length, here 2^32 + 4, which 32-bit arithmetic would reduce to
    // 4. 8 + INT64_MAX does not fit 64 bits and must be refused, not wrapped.
    const Case cases[] = {
        {0, end, seekFromStart, true, end},
        {0, end + 1, seekFromStart, false, 0},
        {0, -4, seekFromEnd, true, end - 4},
        {0, -end, seekFromEnd, true, 0},
        {0, -end - 1, seekFromEnd, false, 0},
        {end, -end, seekFromCurrent, true, 0},
        {end, INT64_MIN, seekFromCurrent, false, 0},
        {8, INT64_MAX, seekFromCurrent, false, 0},
        {end + 100, -100, seekFromCurrent, true, end}, // back from past a cut end
    };
    for (const Case& c : cases) {
        int64 target = -1;
        EXPECT_EQ(NSDataIBStream::seekTarget(length, c.position, c.offset, c.mode, target), c.accepted)
            << c.position << " " << c.offset << " mode " << c.mode;
        // Refused rows carry 0 as a filler in the target column, so it is compared only when the
        // seek is accepted.
        if (c.accepted) {
            EXPECT_EQ(target, c.target) << c.position << " " << c.offset;
        }
    }
}
