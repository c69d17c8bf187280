// AudioChannelLevel: one output channel's level as a meter shows it (AVAudioEngine::outputLevels).
//
// Linear amplitudes, 1.0 being full scale (0 dBFS):
//   peak  the largest absolute sample, held as it arrives and falling by 20 dB per second after;
//   rms   the root of the mean square, averaged with a 50 ms time constant (the last 100 ms carry
//         most of its weight), rising and falling smoothly like a VU meter's needle.
// Both are exactly 0 in silence (they fall to 0 below -200 dBFS rather than fade forever).
#pragma once

#include <cmath>
#include <limits>

namespace platform {

struct AudioChannelLevel {
    float peak = 0;
    float rms = 0;

    // 20 log10 of the level; -infinity for silence. [any-thread]
    double peakDBFS() const { return dBFS(peak); }
    double rmsDBFS() const { return dBFS(rms); }

    static double dBFS(float linear) {
        return linear > 0 ? 20.0 * std::log10(static_cast<double>(linear)) : -std::numeric_limits<double>::infinity();
    }
};

} // namespace platform
