/*
 * Creates audio formats from a checked sample rate and channel count, and compares them.
 */
#include "platform/avaudioformat.h"

#include <cmath>

namespace platform {

std::shared_ptr<AVAudioFormat> AVAudioFormat::initStandardFormatWithSampleRate(double sampleRate,
                                                                               AUAudioChannelCount channels) {
    if (channels == 0 || channels > kMaxChannelCount) return nullptr;
    // NaN is not <= 0, so the finiteness test is what keeps it out.
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0) return nullptr;
    return std::shared_ptr<AVAudioFormat>(new AVAudioFormat(sampleRate, channels));
}

// Rates are compared exactly, without a tolerance.
bool AVAudioFormat::isEqual(const AVAudioFormat& other) const {
    return rate == other.rate && channels == other.channels && isInterleaved() == other.isInterleaved();
}

} // namespace platform
