// Standard formats and PCM buffers: which ones can be made, and the two buffer lists a render
// path works with.
#include "platform/avaudiopcmbuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace platform;

namespace {

// Makes formats with initStandardFormatWithSampleRate and buffers with initWithPCMFormat, both of
// which answer an impossible request with null. A format goes into a buffer, and the buffer then
// shows the same channel memory three ways: floatChannelData(), its own buffer list and the
// mutable list. Byte sizes in the checks follow from frames times four, the size of a float, for
// one channel at a time.
TEST(AVAudioFormat, StandardFormatsAndTheOnesRefused) {
    struct Case {
        double sampleRate;
        AUAudioChannelCount channels;
        bool made;
    } cases[] = {
        {44100, 1, true},
        {48000, 2, true},
        {96000, AVAudioFormat::kMaxChannelCount, true},
        {44100, 0, false},
        {44100, AVAudioFormat::kMaxChannelCount + 1, false},
        {44100, 10000, false},
        {0, 2, false},
        {-44100, 2, false},
        {std::numeric_limits<double>::quiet_NaN(), 2, false},
        {std::numeric_limits<double>::infinity(), 2, false},
    };
    for (const auto& c : cases) {
        const auto format = AVAudioFormat::initStandardFormatWithSampleRate(c.sampleRate, c.channels);
        // The rows have no names, so a failure prints rate and channel count. Past this line a
        // null format is an expected refusal, and the loop moves on.
        ASSERT_EQ(format != nullptr, c.made) << c.sampleRate << " Hz, " << c.channels << " channels";
        if (!format) continue;
        EXPECT_EQ(format->sampleRate(), c.sampleRate);
        EXPECT_EQ(format->channelCount(), c.channels);
        EXPECT_EQ(format->isInterleaved(), false);
    }
}

TEST(AVAudioFormat, EqualityComparesRateAndChannels) {
    const auto stereo = AVAudioFormat::initStandardFormatWithSampleRate(44100, 2);
    // The formats are dereferenced to compare their contents; comparing the pointers would only
    // ask whether both calls returned the same object.
    EXPECT_EQ(*stereo, *AVAudioFormat::initStandardFormatWithSampleRate(44100, 2));
    EXPECT_NE(*stereo, *AVAudioFormat::initStandardFormatWithSampleRate(44100, 1));
    EXPECT_NE(*stereo, *AVAudioFormat::initStandardFormatWithSampleRate(48000, 2));
}

TEST(AVAudioPCMBuffer, OwnListDescribesEachChannelsMemory) {
    const auto format = AVAudioFormat::initStandardFormatWithSampleRate(44100, 3);
    const auto buffer = AVAudioPCMBuffer::initWithPCMFormat(format, 100);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->format(), format);
    EXPECT_EQ(buffer->frameCapacity(), 100u);
    EXPECT_EQ(buffer->frameLength(), 0u);

    const AudioBufferList* own = buffer->audioBufferList();
    ASSERT_EQ(own->mNumberBuffers, 3u);
    float* const* channels = buffer->floatChannelData();
    for (std::uint32_t j = 0; j < 3; ++j) {
        EXPECT_EQ(own->mBuffers[j].mNumberChannels, 1u);
        // 100 frames of 4-byte floats make 400 bytes. The size covers the whole capacity although
        // frameLength() is still 0.
        EXPECT_EQ(own->mBuffers[j].mDataByteSize, 400u);
        EXPECT_EQ(own->mBuffers[j].mData, channels[j]);
        // Each channel starts on a 64-byte boundary. Channels packed back to back would fail: the
        // second would start 400 bytes in, and 400 % 64 is 16.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(channels[j]) % 64, 0u);
        for (std::uint32_t i = 0; i < 100; ++i) ASSERT_EQ(channels[j][i], 0.0f);
    }
    // Channels do not overlap: a write to the last frame of one leaves the next untouched.
    channels[0][99] = 1.0f;
    channels[1][99] = 2.0f;
    EXPECT_EQ(channels[0][99], 1.0f);
    EXPECT_EQ(channels[1][0], 0.0f);
}

TEST(AVAudioPCMBuffer, MutableListIsASecondListOverTheSameMemory) {
    const auto buffer =
        AVAudioPCMBuffer::initWithPCMFormat(AVAudioFormat::initStandardFormatWithSampleRate(44100, 2), 64);
    ASSERT_NE(buffer, nullptr);
    AudioBufferList* working = buffer->mutableAudioBufferList();
    const AudioBufferList* own = buffer->audioBufferList();
    // These must be two objects, or the writes to working below would show up in own as well.
    ASSERT_NE(static_cast<const void*>(working), static_cast<const void*>(own));
    ASSERT_EQ(working->mNumberBuffers, 2u);
    for (std::uint32_t j = 0; j < 2; ++j) {
        EXPECT_EQ(working->mBuffers[j].mData, own->mBuffers[j].mData);
        EXPECT_EQ(working->mBuffers[j].mDataByteSize, 256u);
    }
    // What a render path writes into the working list leaves the own list as allocated.
    float hostMemory[16];
    // Only the address of hostMemory is stored; its samples are neither read nor written. The size
    // 16 merely has to differ from the allocated 256.
    working->mBuffers[1].mData = hostMemory;
    working->mBuffers[1].mDataByteSize = 16;
    EXPECT_EQ(own->mBuffers[1].mData, buffer->floatChannelData()[1]);
    EXPECT_EQ(own->mBuffers[1].mDataByteSize, 256u);
}

TEST(AVAudioPCMBuffer, ImpossibleBuffersAreNull) {
    const auto mono = AVAudioFormat::initStandardFormatWithSampleRate(44100, 1);
    const auto wide = AVAudioFormat::initStandardFormatWithSampleRate(44100, AVAudioFormat::kMaxChannelCount);
    EXPECT_EQ(AVAudioPCMBuffer::initWithPCMFormat(nullptr, 512), nullptr);
    EXPECT_EQ(AVAudioPCMBuffer::initWithPCMFormat(mono, 0), nullptr);
    EXPECT_EQ(AVAudioPCMBuffer::initWithPCMFormat(mono, AVAudioPCMBuffer::kMaxFrameCapacity + 1), nullptr);
    // Neither number exceeds its own limit here; the two together are what is refused.
    EXPECT_EQ(AVAudioPCMBuffer::initWithPCMFormat(wide, AVAudioPCMBuffer::kMaxFrameCapacity), nullptr);
}

TEST(AVAudioPCMBuffer, FrameLengthStaysWithinCapacity) {
    const auto buffer =
        AVAudioPCMBuffer::initWithPCMFormat(AVAudioFormat::initStandardFormatWithSampleRate(44100, 1), 32);
    EXPECT_EQ(buffer->setFrameLength(32), true);
    EXPECT_EQ(buffer->frameLength(), 32u);
    // One frame too many is refused and not clamped, so the length set before, 32, must still be
    // there.
    EXPECT_EQ(buffer->setFrameLength(33), false);
    EXPECT_EQ(buffer->frameLength(), 32u);
    EXPECT_EQ(buffer->audioBufferList()->mBuffers[0].mDataByteSize, 128u);
}

} // namespace
