// Resampler: libswresample converting a file's planar float frames to the rate and channel count
// that a player delivers, on the player's feeder thread.
//
// Channels: the same count passes through; fewer channels are copied to the first ones, and a
// single channel to every one (a mono file into a stereo effect plays on both); more channels are
// mixed down (FFmpeg's standard matrix for the file's layout) when the target takes one or two,
// and refused otherwise.
#pragma once

#include "ffmpegsupport.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class Resampler {
public:
    // Why inChannels cannot play into outChannels; "" when they can. [any-thread]
    static std::string mappingProblem(std::uint32_t inChannels, std::uint32_t outChannels);

    // Null with the reason when the conversion cannot be made. [any-thread]
    static std::unique_ptr<Resampler> make(double inRate, const AVChannelLayout& inLayout, double outRate,
                                           std::uint32_t outChannels, std::string& reason);
    ~Resampler();

    // The operations below: [the feeder thread]

    // Whether input of this rate and layout continues this conversion seamlessly.
    bool takes(double inRate, const AVChannelLayout& inLayout) const;
    // Output frames that converting inFrames more may give at most (what the resampler holds
    // included).
    int maximumOutput(int inFrames) const;
    // Converts inFrames frames; answers the frames written to out (at most outCapacity), -1 on
    // failure. With in null, gives what the resampler still holds (the end of a stream).
    int convert(const float* const* in, int inFrames, float* const* out, int outCapacity);

private:
    Resampler() = default;
    ffmpeg::Resampler context;
    double inputRate = 0;
    AVChannelLayout inputLayout{};
};

} // namespace platform
