// AVAudioFormat: a sample rate and a channel count of the platform's standard format,
// non-interleaved 32-bit float (one buffer per channel). Immutable, so any thread may read it.
#pragma once

#include "platform/audiotypes.h"

#include <memory>

namespace platform {

class AVAudioFormat {
public:
    // Most channels a format may have.
    static constexpr AUAudioChannelCount kMaxChannelCount = 256;

    // The standard format; null for 0 channels, more than kMaxChannelCount, or a sample rate
    // that is not a finite number above 0. [any-thread]
    static std::shared_ptr<AVAudioFormat> initStandardFormatWithSampleRate(double sampleRate,
                                                                           AUAudioChannelCount channels);

    // [any-thread]
    double sampleRate() const { return rate; }
    // [any-thread]
    AUAudioChannelCount channelCount() const { return channels; }
    // Always false: every format here is the non-interleaved standard one. [any-thread]
    bool isInterleaved() const { return false; }
    // Same sample rate, channel count and layout. [any-thread]
    bool isEqual(const AVAudioFormat& other) const;
    friend bool operator==(const AVAudioFormat& a, const AVAudioFormat& b) { return a.isEqual(b); }

private:
    AVAudioFormat(double sampleRate, AUAudioChannelCount channelCount) : rate(sampleRate), channels(channelCount) {}

    double rate;
    AUAudioChannelCount channels;
};

} // namespace platform
