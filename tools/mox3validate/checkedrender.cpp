/*
 * Renders through a host and stops the check at the first call that answers an error or leaves a
 * sample that is not finite. Long renders are cut into blocks, and each block is appended to the
 * caller's channels only once it has passed. The other functions measure and compare such
 * channels, or turn numbers into text and frame counts.
 */
#include "checkedrender.h"

#include "check.h"

#include "offlinehost/levels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace Orvanne::Mox::Validation {

void renderChecked(OfflineHost& host, uint32 frames, const platform::AURenderEvent* events, Channels* out) {
    // Read before rendering, because the call moves the position and the message names the frame
    // where the failed call began.
    const uint64 start = host.position();
    const platform::OSStatus status = host.renderBlock(frames, events);
    if (status != platform::noErr)
        throw CheckFailure("the render call of " + std::to_string(frames) + " frames at frame " +
                           std::to_string(start) + " answered " + renderStatusText(status));
    if (const auto fault = outputFault(host, frames)) throw CheckFailure(*fault);
    if (!out) return;
    // Only ever grows, so channels that an earlier render left in out are kept.
    out->resize(std::max<std::size_t>(out->size(), host.outputChannelCount()));
    for (uint32 c = 0; c < host.outputChannelCount(); ++c) {
        const float* samples = host.output(c);
        (*out)[c].insert((*out)[c].end(), samples, samples + frames);
    }
}

void renderFramesChecked(OfflineHost& host, uint64 frames, RenderSchedule* schedule, Channels* out, uint32 blockSize) {
    const uint32 block = blockSize ? blockSize : host.setup().maxFrames;
    if (out) {
        out->resize(std::max<std::size_t>(out->size(), host.outputChannelCount()));
        for (auto& channel : *out) channel.reserve(channel.size() + frames);
    }
    for (uint64 done = 0; done < frames;) {
        // The last call takes what remains: 1000 frames in blocks of 512 render as 512 and then
        // 488.
        const auto n = static_cast<uint32>(std::min<uint64>(block, frames - done));
        // Events are looked up by the host's position, not by done, so a schedule carries on where
        // an earlier render of the same host stopped.
        renderChecked(host, n, schedule ? schedule->eventsForBlock(host.position(), n) : nullptr, out);
        done += n;
    }
}

std::optional<std::string> outputFault(const OfflineHost& host, uint32 frames) {
    // The rendered call's first frame: the position has moved past it.
    const uint64 start = host.position() - frames;
    for (uint32 c = 0; c < host.outputChannelCount(); ++c) {
        const float* samples = host.output(c);
        if (!samples) return "output channel " + std::to_string(c) + " has no samples";
        for (uint32 f = 0; f < frames; ++f) {
            if (std::isfinite(samples[f])) continue;
            const char* what = std::isnan(samples[f]) ? "NaN" : samples[f] > 0 ? "+infinity" : "-infinity";
            return "output channel " + std::to_string(c) + " is " + what + " at frame " + std::to_string(start + f);
        }
    }
    return std::nullopt;
}

float peakOf(const Channels& channels, std::size_t from, std::size_t to) {
    float peak = 0;
    for (const auto& channel : channels) {
        // A channel that ends before from adds nothing; with no samples in range the peak stays 0.
        const std::size_t end = std::min(to, channel.size());
        for (std::size_t i = from; i < end; ++i) peak = std::max(peak, std::abs(channel[i]));
    }
    return peak;
}

Difference compareRenders(const Channels& a, const Channels& b) {
    Difference difference;
    difference.shapesDiffer = a.size() != b.size();
    // Only the channels and frames both renders have are compared; a surplus shows in shapesDiffer
    // alone.
    for (std::size_t c = 0; c < std::min(a.size(), b.size()); ++c) {
        difference.shapesDiffer = difference.shapesDiffer || a[c].size() != b[c].size();
        for (std::size_t i = 0; i < std::min(a[c].size(), b[c].size()); ++i) {
            const float d = std::abs(a[c][i] - b[c][i]);
            // A NaN on one side counts as the largest difference there is.
            if (d > difference.largest || (std::isnan(d) && !std::isnan(difference.largest))) {
                difference.largest = std::isnan(d) ? std::numeric_limits<float>::infinity() : d;
                difference.channel = c;
                difference.frame = i;
            }
        }
    }
    return difference;
}

std::string levelText(double linear) {
    // The negated comparison also catches NaN, which linear <= 0 would let through to toDBFS.
    if (!(linear > 0)) return std::isnan(linear) ? "NaN" : "silence";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", toDBFS(linear));
    return text;
}

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g s", seconds);
    return text;
}

uint64 framesIn(double seconds, double rate) {
    const double frames = std::ceil(seconds * rate);
    // Rounding up covers the whole time: 0.0101 s at 48000 is 484.8, so 485 frames. Negative and
    // NaN results become 0 here, since converting them to an unsigned integer is undefined.
    return frames > 0 ? static_cast<uint64>(frames) : 0;
}

} // namespace Orvanne::Mox::Validation
