// RenderBypass: the wrapper's own bypass, for a plug-in that has no bypass parameter: the input
// goes to the output delayed by the plug-in's latency, and the plug-in is not processed.
//
// What a listener hears, each input sample exactly once:
//   - switched on at t0: the plug-in's input fades to silence over fadeFrames while the same
//     input fades into a delay line of `latency` frames; the output is the plug-in's output plus
//     the delay line's. Everything before t0 comes out processed, everything after t0 dry, both
//     as late as the latency, so the switch does not jump in time. The plug-in keeps running on
//     silence until its tail is out (fade + latency + tail + fade frames; its output faded out over
//     the last fadeFrames, so a capped tail does not end in a click), then processBlock is not
//     called any more and the output is the delay line alone;
//   - switched off at t1: the same in reverse: the plug-in gets the input faded back in and the
//     delay line lets out what it still holds. The plug-in ran on silence until its tail ended,
//     so it starts from silence without being reset.
//   - channels: output bus b gets the dry input of input bus b, for the channels both have; the
//     other output channels carry only what the plug-in made (silence once bypassed). An
//     instrument (no input) is silent once its tail is out.
//   - parameter changes wait for the plug-in while it is not processed (the engine keeps them in
//     the block's changes, one point per parameter); MIDI reaches it while it runs and is dropped
//     afterwards.
//
// Limits: the delay is the latency the plug-in reported when render resources were allocated (a
// later change takes effect at the next allocation, which hosts make after a latency change), and
// at most longestDelaySeconds (and longestDelayFrames); a tail above longestTailSeconds (an
// "infinite" one included) counts as longestTailSeconds.
//
// Thread rule: allocate and release on the main thread while render calls are closed; request on
// any thread; the block operations on the render thread, where they never allocate, lock or wait.
// One render call at a time (the engine's rule).
//
// Per render call: beginBlock → (the plug-in's input pointers set) feed → processBlock when
// beginBlock said so → finish.
#pragma once

#include "hosting/hostprocessdata.h"
#include "platform/audiobufferlist.h"
#include "wrapper/bufferedaudiobus.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace Orvanne::Mox {

class RenderBypass {
public:
    static constexpr uint32 fadeFrames = 128;
    static constexpr double longestTailSeconds = 10;
    static constexpr double longestDelaySeconds = 10;
    // Whatever the rate claims: 16 MB of delay line per channel at most.
    static constexpr uint64 longestDelayFrames = uint64{1} << 22;
    using Channels = std::array<uint32, HostProcessData::maxBusCount>;

    RenderBypass() = default;
    RenderBypass(const RenderBypass&) = delete;
    RenderBypass& operator=(const RenderBypass&) = delete;

    // ---- set-up [main-thread, render calls closed]

    // Sizes the delay lines and fade buffers: latency and tail in samples as the plug-in answered,
    // maxFrames per call; pairedChannels[b]: the channels input bus b and output bus b have in
    // common (buses past busPairs: none); pluginInputs[b]: the input channel pointers the plug-in
    // is given on bus b. Starts processing (not bypassed) unless bypass is requested.
    void allocate(uint32 latency, uint32 tail, double sampleRate, uint32 maxFrames, int32 busPairs,
                  const Channels& pairedChannels, int32 pluginBuses, const Channels& pluginInputs);
    // Drops the buffers; render calls must not reach the block operations until the next
    // allocate.
    void release();

    // ---- the host's wish [any-thread]

    void request(bool bypassed) { requested.store(bypassed, std::memory_order_relaxed); }
    bool isRequested() const { return requested.load(std::memory_order_relaxed); }

    // ---- one render call [render-thread: no allocation, lock or wait]

    // Takes the wish and plans the block; answers whether the plug-in is processed in it.
    bool beginBlock(uint32 frames) noexcept;
    // Before processBlock: writes the inputs (bus entries with the channels pulled for them) into
    // the delay lines, and points the plug-in's inputs in data at their faded copies while
    // switching or bypassed. Nothing while plainly processing.
    void feed(HostProcessData& data, const std::vector<BufferedInputBus>& inputs, int32 inputBuses,
              const Channels& pulledChannels, uint32 frames) noexcept;
    // After processBlock (or in its place): fades the plug-in's tail out at its end and adds the
    // delayed input of bus outputBus to the host's output buffers, which hold the plug-in's output
    // (or silence). Then the block is over.
    void finish(platform::AudioBufferList& output, int64 outputBus, uint32 frames) noexcept;

    // Whether the last block was plain processing: no fade, no delay line, the plug-in as is.
    // [render-thread]
    bool isIdle() const { return idle; }

private:
    float* line(int32 bus, uint32 channel) { return lines.data() + (lineBase[bus] + channel) * lineLength; }
    float* scratch(int32 bus, uint32 channel) {
        return scratchSamples.data() + (scratchBase[bus] + channel) * maxBlock;
    }

    std::atomic<bool> requested{false};

    // Fixed by allocate.
    uint32 delay = 0;       // frames
    uint64 tailFrames = 0;  // the plug-in's tail, capped
    uint32 maxBlock = 0;
    std::size_t lineLength = 0; // delay + maxBlock
    int32 pairs = 0;
    Channels lineChannels{};
    Channels lineBase{};
    int32 pluginBusCount = 0;
    Channels scratchChannels{};
    Channels scratchBase{};
    std::vector<float> lines;
    std::vector<float> scratchSamples;
    std::vector<float> dryGain; // per frame of the block
    std::vector<float> wetGain;

    // The render thread's.
    bool engaged = false;
    uint32 fade = 0;          // 0: all to the plug-in .. fadeFrames: all to the delay line
    uint64 tailLeft = 0;      // frames the plug-in still runs while engaged
    uint64 quiet = 0;         // frames the delay line has taken silence since it last took input
    std::size_t writeAt = 0;  // the delay lines' write position
    // The block's plan.
    bool idle = true;
    bool usesLine = false;
    bool fadesWet = false;
    bool feedsPlugin = false;
};

} // namespace Orvanne::Mox
