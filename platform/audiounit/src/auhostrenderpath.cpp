#include "platform/auhostrenderpath.h"

#include <thread>
#include <utility>

namespace platform {

namespace {

// Counts one render call in progress for its scope.
class ActiveRender {
public:
    explicit ActiveRender(std::atomic<std::uint32_t>& count) : renders(count) { renders.fetch_add(1); }
    ~ActiveRender() { renders.fetch_sub(1); }
    ActiveRender(const ActiveRender&) = delete;
    ActiveRender& operator=(const ActiveRender&) = delete;

private:
    std::atomic<std::uint32_t>& renders;
};

// Holds the queue's reader role for its scope, if it could be had without waiting.
class MIDIReader {
public:
    explicit MIDIReader(std::atomic_flag& flag) : reader(flag), held(!flag.test_and_set(std::memory_order_acquire)) {}
    ~MIDIReader() {
        if (held) reader.clear(std::memory_order_release);
    }
    MIDIReader(const MIDIReader&) = delete;
    MIDIReader& operator=(const MIDIReader&) = delete;
    bool isHeld() const { return held; }

private:
    std::atomic_flag& reader;
    bool held;
};

// The sample time at which a render call's block starts; 0 for a time no event could carry.
AUEventSampleTime blockStart(const AudioTimeStamp& timestamp) {
    const double time = timestamp.mSampleTime;
    // NaN fails both comparisons.
    if (!(time >= -9.0e18 && time <= 9.0e18)) return 0;
    return static_cast<AUEventSampleTime>(time);
}

} // namespace

AUHostRenderPath::AUHostRenderPath() : midiQueue(kMIDIQueueCapacity, kMaxMIDIMessageBytes) {}

AUHostRenderPath::~AUHostRenderPath() = default;

void AUHostRenderPath::open(AUInternalRenderBlock block) {
    close();
    {
        // No render call reads the queue while closed, so the role is free.
        MIDIReader reader(midiReader);
        if (reader.isHeld()) {
            while (midiQueue.drainInto(0, nullptr)) {
            }
        }
    }
    internalBlock = std::move(block);
    opened.store(true);
}

void AUHostRenderPath::close() {
    if (!opened.exchange(false)) return;
    while (activeRenders.load() != 0) std::this_thread::yield();
    // Released here, on this thread: a block that holds its audio unit may end it.
    AUInternalRenderBlock released = std::move(internalBlock);
}

OSStatus AUHostRenderPath::render(AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
                                  AUAudioFrameCount frameCount, NSInteger outputBusNumber,
                                  AudioBufferList* outputData, const AURenderEvent* eventListHead,
                                  const AURenderPullInputBlock& pullInputBlock) {
    ActiveRender active(activeRenders);
    if (!opened.load()) return kAudioUnitErr_Uninitialized;
    if (frameCount > maximumFramesToRender()) return kAudioUnitErr_TooManyFramesToProcess;
    if (!timestamp || !outputData) return kAudioUnitErr_InvalidParameter;
    const AUInternalRenderBlock& block = internalBlock;
    if (!block) return unimpErr;

    MIDIReader reader(midiReader);
    // Scheduled MIDI goes in front: the queue's own last record links on to the host's list, so
    // the host's records are never written.
    const AURenderEvent* events = eventListHead;
    if (reader.isHeld()) {
        if (AURenderEvent* scheduled = midiQueue.drainInto(blockStart(*timestamp), eventListHead)) events = scheduled;
    }
    return (*block)(actionFlags, timestamp, frameCount, outputBusNumber, outputData, events, pullInputBlock);
}

bool AUHostRenderPath::scheduleMIDIEvent(AUEventSampleTime eventSampleTime, std::uint8_t cable, NSInteger length,
                                         const std::uint8_t* midiBytes) {
    if (!midiBytes || length <= 0 || static_cast<std::uint64_t>(length) > kMaxMIDIMessageBytes) return false;
    return midiQueue.schedule(eventSampleTime, cable, midiBytes, static_cast<std::size_t>(length));
}

} // namespace platform
