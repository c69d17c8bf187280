// AUHostRenderPath: what stands between a host's render call and an audio unit's internal render
// block, and where MIDI scheduled for the next render waits. An AUAudioUnit owns one; the blocks
// it gives hosts (renderBlock, scheduleMIDIEventBlock) share it, so they stay safe to call (and
// answer kAudioUnitErr_Uninitialized) after the audio unit is gone.
//
//   open(block)      render resources allocated: keeps the internal render block, drops MIDI
//                    scheduled while closed, lets render calls through
//   render(...)      one host render call, checked and passed on (below)
//   close()          render resources deallocated: refuses new render calls, waits until those
//                    in progress have returned, drops the internal render block
//   abandon()        the audio unit is gone: refuses new render calls without waiting
//   scheduleMIDIEvent(...)  queues a message for the next render call that is let through
//
// A render call, in order:
//   1. closed                               → kAudioUnitErr_Uninitialized
//   2. frameCount > maximumFramesToRender   → kAudioUnitErr_TooManyFramesToProcess
//   3. no time stamp or no output list      → kAudioUnitErr_InvalidParameter
//   4. the scheduled MIDI is taken from the queue as render events (type 8, 9 for a message that
//      starts with 0xF0), in schedule order, in front of the host's own events: the queue's last
//      record links on to the host's list, whose records are never written.
//   5. the internal render block is called with that list and its answer returned.
// A refused call takes nothing from the queue: its MIDI reaches the next call let through. When
// two render calls overlap (a host rendering two buses on two threads), the one that finds the
// queue taken by the other renders without scheduled MIDI rather than wait.
//
// The render side never locks, waits or allocates: the gate is an atomic flag and a count of calls
// in progress (sequentially consistent, so that close() either sees a call counted or that call
// sees the path closed), and the MIDI queue is the lock-free one of midieventqueue.h.
#pragma once

#include "platform/aublocks.h"
#include "platform/midieventqueue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform {

// The status of a render call that reaches no render implementation (the platform's "not
// implemented").
inline constexpr OSStatus unimpErr = -4;

class AUHostRenderPath {
public:
    // Messages waiting for a render at most, and the longest message (system exclusive included).
    static constexpr std::size_t kMIDIQueueCapacity = 256;
    static constexpr std::size_t kMaxMIDIMessageBytes = 512;
    static constexpr AUAudioFrameCount kDefaultMaximumFramesToRender = 512;

    // Closed, with an empty queue. Allocates. [any-thread]
    AUHostRenderPath();
    ~AUHostRenderPath();
    AUHostRenderPath(const AUHostRenderPath&) = delete;
    AUHostRenderPath& operator=(const AUHostRenderPath&) = delete;

    // Lets render calls through to block (a null block makes them answer unimpErr), first closing
    // when open. Drops the MIDI that was scheduled while closed. [main-thread, never inside a render]
    void open(AUInternalRenderBlock block);
    // Refuses later render calls, waits until every call in progress has returned, then drops the
    // internal render block. Nothing when closed. [main-thread, never inside a render]
    void close();
    // The audio unit is ending: refuses later render calls at once, without waiting, since its
    // end may come inside a render call (an internal block that held the last reference to its
    // audio unit). The internal render block is kept, a call in progress may still be running it,
    // and ends with the path. [any-thread]
    void abandon() { opened.store(false); }
    // [any-thread]
    bool isOpen() const { return opened.load(); }

    // The largest frameCount a render call may ask for. [any-thread]
    AUAudioFrameCount maximumFramesToRender() const { return maximumFrames.load(std::memory_order_relaxed); }
    // [any-thread]
    void setMaximumFramesToRender(AUAudioFrameCount frames) { maximumFrames.store(frames, std::memory_order_relaxed); }

    // One host render call (see the steps above). Never locks, waits or allocates itself.
    // [render-thread]
    OSStatus render(AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
                    AUAudioFrameCount frameCount, NSInteger outputBusNumber, AudioBufferList* outputData,
                    const AURenderEvent* eventListHead, const AURenderPullInputBlock& pullInputBlock);

    // Queues one message for the next render; false (dropped) when bytes is null, length is not
    // between 1 and kMaxMIDIMessageBytes, or the queue is full. Never locks, waits or allocates.
    // [any-thread]
    bool scheduleMIDIEvent(AUEventSampleTime eventSampleTime, std::uint8_t cable, NSInteger length,
                           const std::uint8_t* midiBytes);

private:
    std::atomic<bool> opened{false};
    std::atomic<AUAudioFrameCount> maximumFrames{kDefaultMaximumFramesToRender};
    std::atomic<std::uint32_t> activeRenders{0};
    // Held by the one render call that reads the queue (or by open() while it empties it).
    std::atomic_flag midiReader;
    // Written only while closed and no render call is in progress.
    AUInternalRenderBlock internalBlock;
    SingleReaderMultipleWriterMIDIQueue midiQueue;
};

} // namespace platform
