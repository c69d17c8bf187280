#include "resampler.h"

#include <vector>

namespace platform {

std::string Resampler::mappingProblem(std::uint32_t inChannels, std::uint32_t outChannels) {
    if (inChannels == 0 || outChannels == 0) return "a stream without channels cannot play";
    if (inChannels <= outChannels || outChannels <= 2) return "";
    return "a file of " + std::to_string(inChannels) + " channels cannot play into " + std::to_string(outChannels) +
           " channels (more channels are mixed down only to one or two)";
}

std::unique_ptr<Resampler> Resampler::make(double inRate, const AVChannelLayout& inLayout, double outRate,
                                           std::uint32_t outChannels, std::string& reason) {
    const auto inChannels = static_cast<std::uint32_t>(inLayout.nb_channels);
    reason = mappingProblem(inChannels, outChannels);
    if (!reason.empty()) return nullptr;
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, static_cast<int>(outChannels));
    SwrContext* made = nullptr;
    AVChannelLayout input{};
    av_channel_layout_copy(&input, &inLayout);
    int result = swr_alloc_set_opts2(&made, &outLayout, AV_SAMPLE_FMT_FLTP, static_cast<int>(outRate), &input,
                                     AV_SAMPLE_FMT_FLTP, static_cast<int>(inRate), 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    av_channel_layout_uninit(&input);
    std::unique_ptr<Resampler> resampler(new Resampler());
    resampler->context.reset(made);
    if (result >= 0 && inChannels <= outChannels) {
        // Copies rather than FFmpeg's upmix, which would spread a mono file at -3 dB or leave a
        // stereo file's channels where its layout puts them.
        std::vector<double> matrix(static_cast<std::size_t>(inChannels) * outChannels, 0.0);
        for (std::uint32_t o = 0; o < outChannels; ++o) {
            if (inChannels == 1) matrix[o] = 1.0;
            else if (o < inChannels) matrix[static_cast<std::size_t>(o) * inChannels + o] = 1.0;
        }
        result = swr_set_matrix(made, matrix.data(), static_cast<int>(inChannels));
    }
    if (result >= 0) result = swr_init(made);
    if (result < 0) {
        reason = "no conversion from " + std::to_string(inChannels) + " channels at " + std::to_string(inRate) +
                 " Hz to " + std::to_string(outChannels) + " at " + std::to_string(outRate) + " Hz: " +
                 ffmpeg::errorText(result);
        return nullptr;
    }
    resampler->inputRate = inRate;
    av_channel_layout_copy(&resampler->inputLayout, &inLayout);
    return resampler;
}

Resampler::~Resampler() { av_channel_layout_uninit(&inputLayout); }

bool Resampler::takes(double inRate, const AVChannelLayout& inLayout) const {
    return inRate == inputRate && av_channel_layout_compare(&inLayout, &inputLayout) == 0;
}

int Resampler::maximumOutput(int inFrames) const { return swr_get_out_samples(context.get(), inFrames); }

int Resampler::convert(const float* const* in, int inFrames, float* const* out, int outCapacity) {
    const int converted =
        swr_convert(context.get(), reinterpret_cast<std::uint8_t**>(const_cast<float**>(out)), outCapacity,
                    in ? reinterpret_cast<const std::uint8_t**>(const_cast<const float**>(in)) : nullptr,
                    in ? inFrames : 0);
    return converted < 0 ? -1 : converted;
}

} // namespace platform
