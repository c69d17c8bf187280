// LoopBuffer: the stereo samples of one loop, mixed as a ring: what is added past the loop's end
// continues at its start, so that a note or an echo sounding across the loop point is heard there
// when the loop plays again, and the loop is seamless by construction.
#pragma once

#include <cstdint>
#include <vector>

namespace demoaudio {

class LoopBuffer {
public:
    LoopBuffer(std::int64_t frames, double sampleRate);

    std::int64_t frames() const { return static_cast<std::int64_t>(left.size()); }
    double sampleRate() const { return rate; }
    // The frame of a moment in seconds from the loop's start (rounded).
    std::int64_t frameAt(double seconds) const;

    // Adds a stereo sample at frame (any, taken modulo the loop's length).
    void add(std::int64_t frame, float leftSample, float rightSample);
    // Adds other (of the same length) scaled by gain.
    void mix(const LoopBuffer& other, float gain);
    // Multiplies every sample by gain.
    void scale(float gain);
    // The largest absolute sample of either channel.
    float peak() const;

    std::vector<float> left, right;

private:
    double rate;
};

} // namespace demoaudio
