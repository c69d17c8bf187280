#include "playerfeed.h"

#include "audiofiledecoder.h"
#include "framering.h"
#include "resampler.h"

#include "platform/nslog.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

namespace platform {

namespace {

// Frames decoded per step: small enough that a stop or a pause is noticed within a few milliseconds.
constexpr std::uint32_t decodeChunk = 1024;

NSError scheduleError(const std::string& reason) {
    return NSError::errorWithDescription(NSOSStatusErrorDomain, kAudioUnitErr_FormatNotSupported, reason);
}

} // namespace

std::shared_ptr<PlayerFeed> PlayerFeed::make() {
    std::shared_ptr<PlayerFeed> feed(new PlayerFeed());
    // The thread holds the feed while it runs: a completion handler may drop the player's last
    // reference, and the thread must outlive that call.
    feed->thread = std::thread([self = feed] { self->run(); });
    return feed;
}

PlayerFeed::~PlayerFeed() {
    // Reached on the feeder thread itself when it held the last reference; shutdown() has let it go.
    if (thread.joinable()) thread.detach();
}

void PlayerFeed::shutdown() {
    {
        std::lock_guard lock(mutex);
        exiting.store(true);
    }
    changed.notify_all();
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) thread.detach();
    else thread.join();
}

// ---- Control [main-thread] ------------------------------------------------------------------------

bool PlayerFeed::schedule(const std::shared_ptr<AVAudioFile>& file, AVAudioNodeCompletionHandler handler,
                          NSError* outError) {
    if (!file) {
        if (outError) *outError = scheduleError("no file to schedule");
        NSLog("player: no file to schedule");
        return false;
    }
    if (const std::uint32_t delivered = deliveredChannels(); delivered != 0) {
        const std::string problem = Resampler::mappingProblem(file->processingFormat()->channelCount(), delivered);
        if (!problem.empty()) {
            const std::string reason = "cannot schedule \"" + file->url()->path() + "\": " + problem;
            if (outError) *outError = scheduleError(reason);
            NSLog("player: %@", reason);
            return false;
        }
    }
    {
        std::lock_guard lock(mutex);
        queue.push_back({file, std::move(handler)});
        busy.store(true, std::memory_order_release);
    }
    changed.notify_all();
    return true;
}

void PlayerFeed::play() { playing.store(true, std::memory_order_release); }

void PlayerFeed::stop() {
    playing.store(false, std::memory_order_release);
    {
        std::lock_guard lock(mutex);
        for (Segment& segment : queue) droppedHandlers.push_back(std::move(segment.handler));
        queue.clear();
        epoch.fetch_add(1, std::memory_order_acq_rel);
    }
    changed.notify_all();
}

void PlayerFeed::configure(double newRate, std::uint32_t newChannels, std::uint32_t newMaxFrames) {
    {
        std::unique_lock lock(mutex);
        pauseWanted.store(true);
        changed.notify_all();
        changed.wait(lock, [&] { return parked || exiting.load(); });
        rate = newRate;
        channels = newChannels;
        maxFrames = newMaxFrames;
        // A quarter of a second, and never less than eight blocks: room for a completion handler to
        // schedule the next file before the ring runs dry.
        const auto capacity = std::max<std::size_t>(8u * newMaxFrames, static_cast<std::size_t>(newRate / 4));
        ring = std::make_unique<FrameRing>(newChannels, capacity);
        const std::uint64_t now = epoch.load();
        dropRequested.store(now);
        dropDone.store(now);
        pauseWanted.store(false);
    }
    changed.notify_all();
}

void PlayerFeed::settleWhileNotRendering() {
    // The feeder asks for the drop once it has abandoned the stopped work: within one decode step,
    // or once the completion handler it is running returns.
    const std::uint64_t wanted = epoch.load(std::memory_order_acquire);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (dropRequested.load(std::memory_order_acquire) != wanted && !exiting.load() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    const std::uint64_t requested = dropRequested.load(std::memory_order_acquire);
    if (requested != dropDone.load(std::memory_order_relaxed)) {
        if (ring) ring->discard();
        dropDone.store(requested, std::memory_order_release);
    }
}

// ---- Render side [render-thread]: no allocation, no lock, no wait ---------------------------------

void PlayerFeed::pull(std::uint32_t frames, float* const* out) {
    const std::uint64_t requested = dropRequested.load(std::memory_order_acquire);
    if (requested != dropDone.load(std::memory_order_relaxed)) {
        if (ring) ring->discard();
        dropDone.store(requested, std::memory_order_release);
    }
    std::size_t got = 0;
    const bool play = playing.load(std::memory_order_acquire);
    if (play && ring && requested == epoch.load(std::memory_order_acquire)) got = ring->read(out, 0, frames);
    for (std::uint32_t c = 0; c < channels; ++c) std::memset(out[c] + got, 0, (frames - got) * sizeof(float));
    if (play && got < frames && busy.load(std::memory_order_relaxed))
        underrunCount.fetch_add(1, std::memory_order_relaxed);
}

bool PlayerFeed::readyFor(std::uint32_t frames) {
    if (!ring || !playing.load(std::memory_order_acquire)) return true;
    const std::uint64_t requested = dropRequested.load(std::memory_order_acquire);
    if (requested != dropDone.load(std::memory_order_relaxed)) {
        ring->discard();
        dropDone.store(requested, std::memory_order_release);
    }
    if (requested != epoch.load(std::memory_order_acquire)) return false; // the feeder has yet to drop its work
    // Read busy before the ring: once it is false, everything the feeder will write is there.
    const bool more = busy.load(std::memory_order_acquire);
    return ring->readable() >= frames || !more;
}

// ---- Feeder thread --------------------------------------------------------------------------------

void PlayerFeed::run() {
    std::optional<Segment> current;
    for (;;) {
        std::vector<AVAudioNodeCompletionHandler> handlers;
        {
            std::unique_lock lock(mutex);
            for (;;) {
                if (exiting.load()) return;
                if (pauseWanted.load()) {
                    parked = true;
                    changed.notify_all();
                    changed.wait(lock, [&] { return !pauseWanted.load() || exiting.load(); });
                    parked = false;
                    continue;
                }
                const std::uint64_t now = epoch.load(std::memory_order_acquire);
                if (now != epochHandled) {
                    // A stop: the work in progress is dropped with everything the ring holds.
                    epochHandled = now;
                    if (current) handlers.push_back(std::move(current->handler));
                    current.reset();
                    resampler.reset();
                    dropRequested.store(now, std::memory_order_release);
                }
                for (auto& handler : droppedHandlers) handlers.push_back(std::move(handler));
                droppedHandlers.clear();
                if (!handlers.empty()) break;
                if (ring && !current && !queue.empty()) {
                    current = std::move(queue.front());
                    queue.pop_front();
                }
                if (ring && current) break;
                if (!current && queue.empty()) busy.store(false, std::memory_order_release);
                changed.wait(lock);
            }
        }
        if (!handlers.empty()) {
            runHandlers(handlers);
            continue;
        }
        const std::uint64_t segmentEpoch = epochHandled;
        switch (playSegment(*current)) {
        case Outcome::finished: {
            AVAudioNodeCompletionHandler handler = std::move(current->handler);
            current.reset();
            if (handler) handler();
            bool more = false;
            {
                std::lock_guard lock(mutex);
                more = !queue.empty();
            }
            // Nothing follows: the resampler's last frames end the stream. A file scheduled by the
            // handler continues it without a seam instead.
            if (!more) flushResampler(segmentEpoch);
            break;
        }
        case Outcome::paused:
            resampler.reset(); // the segment starts again in the new format
            break;
        case Outcome::stopped:
            break; // the loop's top drops it
        case Outcome::exiting:
            return;
        }
    }
}

PlayerFeed::Outcome PlayerFeed::playSegment(const Segment& segment) {
    const std::uint64_t segmentEpoch = epochHandled;
    const std::string& path = segment.file->url()->path();
    std::string reason;
    auto decoder = AudioFileDecoder::open(path, reason);
    if (!decoder) {
        NSLog("player: cannot play \"%@\": %@", path, reason);
        return Outcome::finished;
    }
    if (!resampler || !resampler->takes(decoder->sampleRate(), decoder->channelLayout())) {
        flushResampler(segmentEpoch);
        resampler = Resampler::make(decoder->sampleRate(), decoder->channelLayout(), rate, channels, reason);
        if (!resampler) {
            NSLog("player: cannot play \"%@\": %@", path, reason);
            return Outcome::finished;
        }
    }
    decoded.resize(decoder->channelCount());
    std::vector<float*> in;
    for (auto& channel : decoded) {
        channel.resize(decodeChunk);
        in.push_back(channel.data());
    }
    const int capacity = resampler->maximumOutput(decodeChunk) + 64;
    converted.resize(channels);
    std::vector<float*> out;
    for (auto& channel : converted) {
        channel.resize(static_cast<std::size_t>(capacity));
        out.push_back(channel.data());
    }
    auto interruption = [&] {
        return exiting.load() ? Outcome::exiting : pauseWanted.load() ? Outcome::paused : Outcome::stopped;
    };
    for (;;) {
        if (interrupted(segmentEpoch)) return interruption();
        const std::int64_t got = decoder->read(in.data(), decodeChunk, reason);
        if (got < 0) {
            NSLog("player: \"%@\" stopped playing: %@", path, reason);
            return Outcome::finished;
        }
        if (got == 0) return Outcome::finished;
        const int made = resampler->convert(in.data(), static_cast<int>(got), out.data(), capacity);
        if (made < 0) {
            NSLog("player: \"%@\" stopped playing: its samples could not be converted", path);
            return Outcome::finished;
        }
        if (!push(out.data(), static_cast<std::size_t>(made), segmentEpoch)) return interruption();
    }
}

bool PlayerFeed::interrupted(std::uint64_t segmentEpoch) const {
    return exiting.load() || pauseWanted.load() || epoch.load(std::memory_order_acquire) != segmentEpoch;
}

bool PlayerFeed::push(float* const* source, std::size_t frames, std::uint64_t segmentEpoch) {
    // A quarter of a block between looks at a full ring: the reader frees a block at a time.
    const auto poll = std::chrono::microseconds(
        std::clamp<long>(static_cast<long>(250000.0 * maxFrames / rate), 200, 5000));
    std::vector<const float*> at(channels);
    std::size_t done = 0;
    while (done < frames) {
        if (interrupted(segmentEpoch)) return false;
        // Nothing new goes in before the reader has emptied the ring of what a stop dropped.
        if (dropDone.load(std::memory_order_acquire) == dropRequested.load(std::memory_order_relaxed)) {
            for (std::uint32_t c = 0; c < channels; ++c) at[c] = source[c] + done;
            done += ring->write(at.data(), frames - done);
        }
        if (done < frames) std::this_thread::sleep_for(poll);
    }
    return true;
}

void PlayerFeed::flushResampler(std::uint64_t segmentEpoch) {
    if (!resampler) return;
    const int capacity = resampler->maximumOutput(0) + 64;
    std::vector<std::vector<float>> tail(channels, std::vector<float>(static_cast<std::size_t>(capacity)));
    std::vector<float*> out;
    for (auto& channel : tail) out.push_back(channel.data());
    for (;;) {
        const int made = resampler->convert(nullptr, 0, out.data(), capacity);
        if (made <= 0 || !push(out.data(), static_cast<std::size_t>(made), segmentEpoch)) break;
    }
    resampler.reset();
}

void PlayerFeed::runHandlers(std::vector<AVAudioNodeCompletionHandler>& handlers) {
    for (auto& handler : handlers)
        if (handler) handler();
    handlers.clear();
}

} // namespace platform
