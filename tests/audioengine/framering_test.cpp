// The frame ring: its index arithmetic as a table, then one producer and one consumer on two
// threads checking order and sums.
#include "framering.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace platform;

namespace {

// Positions count up without wrapping and only the split reduces them to a storage index: position
// 15 in 8 slots is index 7, so 8 frames become 1 at the end and 7 from the start. The case beyond
// 2^40 fails if a position is ever narrowed to 32 bits before the remainder is lost.
TEST(FramePositions, splitWrapsAroundTheStorage) {
    struct Case {
        std::uint64_t start;
        std::size_t count;
        std::size_t capacity;
        FramePositions::Split expected;
    };
    for (const Case& c : {Case{0, 0, 8, {0, 0, 0}}, Case{0, 8, 8, {0, 8, 0}}, Case{3, 4, 8, {3, 4, 0}},
                          Case{6, 4, 8, {6, 2, 2}}, Case{8, 3, 8, {0, 3, 0}}, Case{15, 8, 8, {7, 1, 7}},
                          Case{(1ull << 40) + 5, 5, 8, {5, 3, 2}}}) {
        SCOPED_TRACE("start " + std::to_string(c.start) + ", count " + std::to_string(c.count));
        const auto split = FramePositions::split(c.start, c.count, c.capacity);
        EXPECT_EQ(c.expected.first, split.first);
        EXPECT_EQ(c.expected.firstLength, split.firstLength);
        EXPECT_EQ(c.expected.secondLength, split.secondLength);
    }
}

// Totals rather than indices tell full from empty: 8 written with 0 read and 0 written with 0 read
// share index 0, yet the first is full. With 11 written and 5 read, 6 are readable and 8 - 6 = 2
// writable.
TEST(FramePositions, countsFullAndEmpty) {
    struct Case {
        std::uint64_t written, read;
        std::size_t writable, readable;
    };
    for (const Case& c : {Case{0, 0, 8, 0}, Case{8, 0, 0, 8}, Case{11, 5, 2, 6}, Case{1000, 1000, 8, 0},
                          Case{1008, 1000, 0, 8}}) {
        SCOPED_TRACE(std::to_string(c.written) + " written, " + std::to_string(c.read) + " read");
        EXPECT_EQ(c.writable, FramePositions::writable(c.written, c.read, 8));
        EXPECT_EQ(c.readable, FramePositions::readable(c.written, c.read));
    }
}

TEST(FrameRing, writesWhatFitsAndReadsItBackAcrossTheEnd) {
    FrameRing ring(2, 5);
    const float left[] = {1, 2, 3, 4, 5, 6}, right[] = {-1, -2, -3, -4, -5, -6};
    const float* in[] = {left, right};
    EXPECT_EQ(5u, ring.write(in, 6));
    EXPECT_EQ(0u, ring.writable());
    float outLeft[8] = {}, outRight[8] = {};
    float* out[] = {outLeft, outRight};
    EXPECT_EQ(3u, ring.read(out, 0, 3));
    const float* more[] = {left + 5, right + 5};
    EXPECT_EQ(1u, ring.write(more, 1)); // wraps to the start of the storage
    // The offset 3 appends after the frames already read. Of the 8 requested only 3 are there: 4
    // and 5 from the end of the storage, 6 from its start.
    EXPECT_EQ(3u, ring.read(out, 3, 8));
    EXPECT_EQ((std::vector<float>{1, 2, 3, 4, 5, 6}), std::vector<float>(outLeft, outLeft + 6));
    EXPECT_EQ((std::vector<float>{-1, -2, -3, -4, -5, -6}), std::vector<float>(outRight, outRight + 6));
    EXPECT_EQ(0u, ring.readable());

    // Starts from a ring already wrapped and drained, so discarding must work away from position
    // 0.
    EXPECT_EQ(2u, ring.write(in, 2));
    ring.discard();
    EXPECT_EQ(0u, ring.readable());
    EXPECT_EQ(5u, ring.writable());
}

// One writer, one reader, uneven pieces: every frame arrives once, in order, on both channels.
TEST(FrameRing, carriesFramesInOrderBetweenTwoThreads) {
    constexpr std::uint64_t total = 1'000'000;
    // Neither 97 nor 61 divides 1000, so pieces meet the end of the storage at varying places.
    FrameRing ring(2, 1000);
    std::thread producer([&] {
        std::vector<float> a(97), b(97);
        std::uint64_t next = 0;
        while (next < total) {
            // The last piece is shorter: 1,000,000 leaves 27 after 10,309 pieces of 97.
            const std::size_t count = std::min<std::uint64_t>(97, total - next);
            for (std::size_t i = 0; i < count; ++i) {
                // Whole numbers below 65536 are exact in a float, so the consumer can compare with
                // equality.
                a[i] = static_cast<float>((next + i) % 65536);
                // The negated copy reveals channels that fall out of step with each other.
                b[i] = -a[i];
            }
            const float* in[] = {a.data(), b.data()};
            std::size_t done = 0;
            while (done < count) {
                // A nearly full ring may take only part of a piece; if 40 of 97 go in, the next
                // attempt offers the 57 from frame 40.
                const float* at[] = {in[0] + done, in[1] + done};
                done += ring.write(at, count - done);
                if (done < count) std::this_thread::yield();
            }
            next += count;
        }
    });
    std::vector<float> a(61), b(61);
    float* out[] = {a.data(), b.data()};
    std::uint64_t received = 0, misplaced = 0;
    while (received < total) {
        const std::size_t got = ring.read(out, 0, 61);
        // The running count doubles as the expected frame number, so one lost or repeated frame
        // also misplaces those after it.
        for (std::size_t i = 0; i < got; ++i, ++received)
            if (a[i] != static_cast<float>(received % 65536) || b[i] != -a[i]) ++misplaced;
        if (got == 0) std::this_thread::yield();
    }
    // Joining first makes the final readable count conclusive, as nothing can be written any more.
    producer.join();
    EXPECT_EQ(0u, misplaced);
    EXPECT_EQ(0u, ring.readable());
}

} // namespace
