/*
 * Sizes, empties and sets the per-channel delay memory. allocate has to come before setDelay,
 * which clamps to the maximum stored there.
 */
#include "examples/effect/dsp/delayline.h"

#include <algorithm>
#include <new>

namespace Orvanne::Examples::Effect {

bool StereoDelay::allocate(int32 maxDelay) {
    if (maxDelay < 0) return false;
    try {
        // Built aside and swapped in once complete, so a failed allocation keeps the old memory
        // and delay.
        std::vector<float> made[channels];
        for (auto& line : made) line.assign(static_cast<std::size_t>(maxDelay) + 1, 0.0f);
        for (int c = 0; c < channels; ++c) memory[c].swap(made[c]);
    } catch (const std::bad_alloc&) {
        return false;
    }
    maxDelaySamples = maxDelay;
    delaySamples = 0;
    writePosition = 0;
    return true;
}

void StereoDelay::clear() {
    for (auto& line : memory) std::fill(line.begin(), line.end(), 0.0f);
    writePosition = 0;
}

void StereoDelay::setDelay(int32 samples) { delaySamples = std::clamp(samples, 0, maxDelaySamples); }

} // namespace Orvanne::Examples::Effect
