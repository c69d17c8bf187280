// PlayerFeed: the engine's side of a player node. Three threads meet here, each with its own part:
//
//   main thread     schedule, play, stop; the engine's configure (the rate, channels and block size
//                   to deliver) while nothing renders
//   feeder thread   decodes the scheduled files one after the other, converts them (Resampler)
//                   and writes them into the ring; runs the completion handlers
//   render thread   pull: reads the ring, or gives silence; never allocates, locks or waits
//
// Stopping drops what the ring holds. Only the reading side may drop frames, and only once the
// feeder has stopped writing the old ones, so a stop counts up `epoch`; the feeder, once it has
// abandoned its work, asks for a drop (`dropRequested` = epoch); the reading side empties the
// ring and acknowledges (`dropDone`). Reading plays frames only while `dropDone` equals `epoch`.
// While nothing renders (the engine stopped), the engine settles a requested drop itself
// (settleWhileNotRendering), being then the only reader.
//
// The feeder thread keeps this object alive while it runs, so a completion handler may drop the
// last reference to the player.
#pragma once

#include "platform/avaudiofile.h"
#include "platform/avaudionode.h"
#include "platform/nserror.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class FrameRing;
class Resampler;
class AudioFileDecoder;

class PlayerFeed : public std::enable_shared_from_this<PlayerFeed> {
public:
    // Starts the feeder thread. [any-thread]
    static std::shared_ptr<PlayerFeed> make();
    ~PlayerFeed();
    PlayerFeed(const PlayerFeed&) = delete;
    PlayerFeed& operator=(const PlayerFeed&) = delete;

    // ---- Control [main-thread] -------------------------------------------------------------------

    // Queues file; false with an error for a null file or channels that cannot play into the
    // channel count the player delivers (when known). [main-thread, or a completion handler on
    // the feeder thread]
    bool schedule(const std::shared_ptr<AVAudioFile>& file, AVAudioNodeCompletionHandler handler,
                  NSError* outError);
    void play();
    // Stops, drops everything queued; the handlers of what was dropped run on the feeder thread.
    void stop();
    // [any-thread]
    bool isPlaying() const { return playing.load(std::memory_order_acquire); }

    // The channel count scheduleFile checks files against (what the player's connection takes);
    // 0: not known yet.
    void setDeliveredChannels(std::uint32_t channels) { checkedChannels.store(channels, std::memory_order_relaxed); }
    std::uint32_t deliveredChannels() const { return checkedChannels.load(std::memory_order_relaxed); }

    // The engine's: from now on deliver rate and channels, in pulls of at most maxFrames. The
    // feeder is paused while the ring is made anew; a file it was decoding starts again from its
    // beginning. [main-thread, while nothing renders]
    void configure(double rate, std::uint32_t channels, std::uint32_t maxFrames);
    // Completes a drop that a stop asked for, as the only reader. [main-thread, while nothing renders]
    void settleWhileNotRendering();
    // Ends the feeder thread (joined, or left to end by itself when called on it). [any-thread]
    void shutdown();

    // ---- Render side [render-thread] -------------------------------------------------------------

    // Writes frames frames of every delivered channel into channels (silence where the player is
    // stopped or its decoder is behind). Never allocates, locks or waits.
    void pull(std::uint32_t frames, float* const* channels);
    // Whether a pull of frames would find them all, or nothing more is coming: for an offline
    // output, which waits between blocks rather than render silence. Never allocates or locks.
    bool readyFor(std::uint32_t frames);
    // Times a pull found fewer frames than it needed while the player had more to play.
    std::uint64_t underruns() const { return underrunCount.load(std::memory_order_relaxed); }

private:
    struct Segment {
        std::shared_ptr<AVAudioFile> file;
        AVAudioNodeCompletionHandler handler;
    };
    enum class Outcome { finished, stopped, paused, exiting };

    PlayerFeed() = default;
    // ---- Feeder thread ----
    void run();
    // Waits for the next segment to play; false when the thread is to end.
    bool nextSegment(Segment& segment, bool& restart);
    Outcome playSegment(const Segment& segment);
    // Writes frames into the ring, waiting while it is full; false when interrupted.
    bool push(float* const* channels, std::size_t frames, std::uint64_t segmentEpoch);
    bool interrupted(std::uint64_t segmentEpoch) const;
    // Writes what the resampler still holds, then forgets it.
    void flushResampler(std::uint64_t segmentEpoch);
    void runHandlers(std::vector<AVAudioNodeCompletionHandler>& handlers);

    // Set by the engine while nothing renders; read by the feeder after a pause and by the reader.
    double rate = 0;
    std::uint32_t channels = 0;
    std::uint32_t maxFrames = 0;
    std::unique_ptr<FrameRing> ring;
    std::atomic<std::uint32_t> checkedChannels{0}; // set on the main thread, read by schedule

    std::mutex mutex; // the members down to `parked`
    std::condition_variable changed;
    std::deque<Segment> queue;
    std::vector<AVAudioNodeCompletionHandler> droppedHandlers;
    bool parked = false;
    std::thread thread;

    std::atomic<bool> playing{false};
    std::atomic<bool> exiting{false};
    std::atomic<bool> pauseWanted{false};
    std::atomic<bool> busy{false}; // a segment in progress or queued
    std::atomic<std::uint64_t> epoch{0};
    std::atomic<std::uint64_t> dropRequested{0};
    std::atomic<std::uint64_t> dropDone{0};
    std::atomic<std::uint64_t> underrunCount{0};

    // Feeder thread only.
    std::unique_ptr<Resampler> resampler;
    std::uint64_t epochHandled = 0;
    std::vector<std::vector<float>> decoded;   // per file channel
    std::vector<std::vector<float>> converted; // per delivered channel
};

} // namespace platform
