/*
 * Keeps two equally long float channels as a ring and does the arithmetic on them: adding single
 * frames, mixing in another buffer, scaling and measuring.
 */
#include "loopbuffer.h"

#include <algorithm>
#include <cmath>

namespace demoaudio {

LoopBuffer::LoopBuffer(std::int64_t frames, double sampleRate)
    : left(static_cast<std::size_t>(frames), 0.0f), right(static_cast<std::size_t>(frames), 0.0f), rate(sampleRate) {}

std::int64_t LoopBuffer::frameAt(double seconds) const { return std::llround(seconds * rate); }

void LoopBuffer::add(std::int64_t frame, float leftSample, float rightSample) {
    const std::int64_t length = frames();
    // In C++ the remainder keeps the frame's sign, so the length is added and the remainder taken
    // again: with 100 frames, -1 becomes 99 and 250 becomes 50. The length must not be 0.
    const auto at = static_cast<std::size_t>(((frame % length) + length) % length);
    left[at] += leftSample;
    right[at] += rightSample;
}

void LoopBuffer::mix(const LoopBuffer& other, float gain) {
    for (std::size_t i = 0; i < left.size() && i < other.left.size(); ++i) {
        left[i] += gain * other.left[i];
        right[i] += gain * other.right[i];
    }
}

void LoopBuffer::scale(float gain) {
    for (float& sample : left) sample *= gain;
    for (float& sample : right) sample *= gain;
}

float LoopBuffer::peak() const {
    float largest = 0;
    for (float sample : left) largest = std::max(largest, std::fabs(sample));
    for (float sample : right) largest = std::max(largest, std::fabs(sample));
    return largest;
}

} // namespace demoaudio
