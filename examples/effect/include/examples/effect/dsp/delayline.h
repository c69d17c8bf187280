// StereoDelay: delays two channels by a whole number of samples, up to a capacity fixed on the
// main thread. It is the effect's lookahead: the latency it reports.
#pragma once

#include "orvanne/types.h"

#include <vector>

namespace Orvanne::Examples::Effect {

class StereoDelay {
public:
    static constexpr int channels = 2;

    // Room for delays of 0 .. maxDelay samples, cleared; the delay becomes 0. False (and the
    // delay keeps its memory) when maxDelay is negative or the memory cannot be had.
    // [main-thread, not while processing]
    bool allocate(int32 maxDelay);
    int32 capacity() const { return maxDelaySamples; }

    // [render-thread] Never allocates or locks.
    void clear();
    // Clamped to 0 .. capacity(); the memory is kept, so a longer delay first plays older samples.
    // [render-thread]
    void setDelay(int32 samples);
    int32 delay() const { return delaySamples; }

    // Stores input for channel 0 or 1 and answers the sample from delay() samples ago; channel 1
    // after channel 0 for each sample frame, then advance(). [render-thread]
    float process(int channel, float input) {
        if (delaySamples == 0) return input;
        std::vector<float>& line = memory[channel];
        line[writePosition] = input;
        std::size_t readPosition = writePosition + line.size() - static_cast<std::size_t>(delaySamples);
        if (readPosition >= line.size()) readPosition -= line.size();
        return line[readPosition];
    }
    void advance() {
        if (++writePosition >= memory[0].size()) writePosition = 0;
    }

private:
    std::vector<float> memory[channels]; // capacity + 1 samples each
    std::size_t writePosition = 0;
    int32 maxDelaySamples = 0;
    int32 delaySamples = 0;
};

} // namespace Orvanne::Examples::Effect
