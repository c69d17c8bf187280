// Block sizes: every size from 1 frame to maximumFramesToRender, changing from call to call, gives
// the output that blocks of one size give (a calm unit renders the same signal however the host
// cuts it); a call of 0 frames is harmless. And maximumFramesToRender changed between allocations,
// up and down, each new maximum rendered in full.
#include "checks.h"

#include "checkcontext.h"
#include "checkedrender.h"
#include "stimulus.h"

#include <algorithm>

namespace Orvanne::Mox::Validation {
namespace {

constexpr uint32 largestBlock = 1024;
// Differences below this are rounding: -100 dBFS.
constexpr float sameOutput = 1e-5f;

std::string blockSizes(CheckContext& context) {
    const uint64 frames = framesIn(0.5, standardRate);
    Stimulus stimulus = Stimulus::programme(context.profile(), standardRate, frames, context.random());

    // The sizes: the extremes first, then random ones.
    std::vector<uint32> sizes = {1, largestBlock, 2, largestBlock - 1, 3};
    for (uint64 total = 1 + largestBlock + 2 + largestBlock - 1 + 3; total < frames;) {
        const uint32 size = context.between(1, largestBlock);
        sizes.push_back(size);
        total += size;
    }

    auto varied = context.makeHost();
    context.prepare(*varied, standardRate, largestBlock);
    stimulus.feed(*varied);
    Channels variedOutput;
    renderChecked(*varied, 0, nullptr, &variedOutput); // a call without frames
    uint64 done = 0;
    std::size_t calls = 0;
    for (const uint32 size : sizes) {
        if (done >= frames) break;
        const auto n = static_cast<uint32>(std::min<uint64>(size, frames - done));
        RenderSchedule* notes = stimulus.notes();
        renderChecked(*varied, n, notes ? notes->eventsForBlock(varied->position(), n) : nullptr, &variedOutput);
        done += n;
        ++calls;
    }
    varied->setInput({});

    auto steady = context.makeHost();
    context.prepare(*steady, standardRate, largestBlock);
    stimulus.feed(*steady);
    Channels steadyOutput;
    renderFramesChecked(*steady, frames, stimulus.notes(), &steadyOutput, largestBlock);

    const Difference difference = compareRenders(variedOutput, steadyOutput);
    require(!difference.shapesDiffer, "the two renders have different channels or lengths");
    require(difference.largest <= sameOutput,
            "the output depends on how the render is cut into blocks: blocks of 1 to " + std::to_string(largestBlock) +
                " frames and blocks of " + std::to_string(largestBlock) + " differ by " +
                levelText(difference.largest) + " on channel " + std::to_string(difference.channel) + " at frame " +
                std::to_string(difference.frame));
    return std::to_string(calls) + " calls of 1 to " + std::to_string(largestBlock) +
           " frames and one of 0 render what calls of " + std::to_string(largestBlock) + " frames render";
}

std::string maximumFrames(CheckContext& context) {
    // Up and down, the extremes included, and one of the seed's.
    const uint32 maxima[] = {standardBlock, 64, 4096, 1, context.between(2, 8191), 8192, 128};
    auto host = context.makeHost();
    for (const uint32 maximum : maxima) {
        try {
            context.prepare(*host, standardRate, maximum);
            const uint64 frames = std::max<uint64>(3ull * maximum, 4096);
            Stimulus stimulus = Stimulus::programme(context.profile(), standardRate, frames, context.random());
            stimulus.feed(*host);
            renderFramesChecked(*host, frames, stimulus.notes(), nullptr, maximum);
            host->setInput({});
        } catch (const CheckFailure& failure) {
            throw CheckFailure("with maximumFramesToRender " + std::to_string(maximum) + ": " + failure.what());
        }
    }
    return "allocated for " + std::to_string(std::size(maxima)) + " maxima from 1 to 8192 frames in turn, each rendered in "
           "calls of its maximum";
}

} // namespace

std::vector<Check> blockSizeChecks() {
    return {
        {"block-sizes",
         "calls of 1 to 1024 frames, random from call to call, and a call of 0 render what calls of 1024 frames render",
         blockSizes},
        {"maximum-frames",
         "maximumFramesToRender changed between allocations (1 to 8192 frames); each new maximum rendered in full",
         maximumFrames},
    };
}

} // namespace Orvanne::Mox::Validation
