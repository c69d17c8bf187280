/*
 * Renders an audio unit on a thread of its own for calls that come in through shared memory. The
 * caller's side leaves frame count, time, events, input samples and context values there and rings
 * a doorbell; loop wakes, renderCall runs the unit's render block on buffers in the same memory,
 * and the answer follows once the results are written. The blocks made here read or write the
 * current call's data, so they belong inside a render call. They hold a plain pointer to the
 * renderer, which must outlive their use.
 */
#include "extensionrenderer.h"

#include "renderevents.h"

#include <sched.h>

#include <algorithm>
#include <cstring>

namespace platform::ipc {
namespace {

// How long the thread waits for a call before it looks whether it should stop.
constexpr double stopCheckSeconds = 0.1;

} // namespace

ExtensionRenderer::ExtensionRenderer(SharedMemory sharedMemory, RenderLayout renderLayout,
                                     std::shared_ptr<AUAudioUnit> unit)
    : memory(std::move(sharedMemory)), layout(std::move(renderLayout)), audioUnit(std::move(unit)),
      localEvents(unpackedCapacity(remoteEventCapacity)) {
    // The buffer lists are allocated here because the render thread must not allocate. With no
    // output buses outputLists stays empty and noAudio serves instead.
    for (const std::uint32_t channels : layout.request().outputChannels) {
        auto list = allocateAudioBufferList(channels);
        list->mNumberBuffers = channels;
        outputLists.push_back(std::move(list));
    }
    noAudio = allocateAudioBufferList(0);
    noAudio->mNumberBuffers = 0;
    pullBlock = makeBlock<AURenderPullInputBlock>(
        [this](AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, AUAudioFrameCount frames, NSInteger bus,
               AudioBufferList* list) { return pullInput(flags, frames, bus, list); });
}

ExtensionRenderer::~ExtensionRenderer() { stop(); }

AUHostMusicalContextBlock ExtensionRenderer::musicalContextBlock() {
    return makeBlock<AUHostMusicalContextBlock>([this](double* tempo, double* numerator, NSInteger* denominator,
                                                       double* beat, NSInteger* offset, double* downbeat) {
        const RenderContextValues& values = layout.header(base())->context;
        // False tells the unit that there are no values for this call; its variables are left
        // untouched.
        if (!values.musicalContextAnswered) return false;
        if (tempo) *tempo = values.tempo;
        if (numerator) *numerator = values.timeSignatureNumerator;
        if (denominator) *denominator = values.timeSignatureDenominator;
        if (beat) *beat = values.beatPosition;
        if (offset) *offset = values.sampleOffsetToNextBeat;
        if (downbeat) *downbeat = values.measureDownbeatPosition;
        return true;
    });
}

AUHostTransportStateBlock ExtensionRenderer::transportStateBlock() {
    return makeBlock<AUHostTransportStateBlock>(
        [this](AUHostTransportStateFlags* flags, double* position, double* cycleStart, double* cycleEnd) {
            const RenderContextValues& values = layout.header(base())->context;
            if (!values.transportStateAnswered) return false;
            if (flags) *flags = values.transportStateFlags;
            if (position) *position = values.samplePosition;
            if (cycleStart) *cycleStart = values.cycleStartBeatPosition;
            if (cycleEnd) *cycleEnd = values.cycleEndBeatPosition;
            return true;
        });
}

AUMIDIOutputEventBlock ExtensionRenderer::MIDIOutputEventBlock() {
    return makeBlock<AUMIDIOutputEventBlock>(
        [this](AUEventSampleTime sampleTime, std::uint8_t cable, NSInteger length, const std::uint8_t* bytes) -> OSStatus {
            if (length <= 0) return paramErr;
            // midiUsed is the fill level of the shared MIDI area. renderCall sets it to 0 before
            // the unit runs and publishes it afterwards, so events sent outside a render call
            // would not be reported.
            const bool kept = appendMIDIOutput(layout.midiOutput(base()), remoteMIDIOutputCapacity, &midiUsed, sampleTime,
                                               cable, static_cast<std::size_t>(length), bytes);
            return kept ? noErr : paramErr;
        });
}

void ExtensionRenderer::start() {
    if (thread.joinable()) return;
    // Fetched before the thread exists, so the render thread can use it without a lock. A start
    // after stop fetches it again.
    renderBlock = audioUnit->renderBlock();
    stopping.store(false);
    thread = std::thread([this] { loop(); });
}

void ExtensionRenderer::stop() {
    if (!thread.joinable()) return;
    // Set before the wake-up: a thread woken first could still read false and go back to waiting.
    // The join also waits for a render in progress.
    stopping.store(true);
    wakeWaiter(layout.doorbell(base())->request);
    thread.join();
}

// ---- Render thread: no allocation, no lock -----------------------------------------------------

void ExtensionRenderer::loop() {
    RenderDoorbellServer server(*layout.doorbell(base()));
    while (!stopping.load(std::memory_order_acquire)) {
        const auto call = server.waitForCall(deadlineIn(stopCheckSeconds));
        // No call within 0.1 s just leads back to the test of stopping. A call that was taken is
        // answered even if stopping is set meanwhile, so the other side is not left waiting.
        if (!call) continue;
        renderCall();
        server.answer(*call);
    }
}

void ExtensionRenderer::renderCall() {
    RenderCallHeader* header = layout.header(base());
    followScheduling(header->schedulingPolicy, header->schedulingPriority);
    // The call cannot ask for more than the layout was made for: 4096 frames with a maximum of 512
    // render 512.
    const std::uint32_t frames = std::min(header->frames, layout.request().maximumFrames);
    const std::uint32_t bus = header->outputBus;
    // Cleared before the first return, so that a refused call does not show the byte count of the
    // one before.
    header->midiOutputBytes = 0;
    // A unit without output buses (a MIDI processor) renders "bus 0" with no audio.
    if (bus >= outputLists.size() && !(outputLists.empty() && bus == 0)) {
        header->status = kAudioUnitErr_InvalidElement;
        return;
    }
    AudioBufferList* list = outputLists.empty() ? noAudio.get() : outputLists[bus].get();
    // Bytes for one channel, as each buffer holds a single channel of floats: 512 frames make
    // 2048. The pointers are set anew for each call because the unit may have put its own in their
    // place.
    const std::uint32_t bytes = frames * sizeof(float);
    for (std::uint32_t channel = 0; channel < list->mNumberBuffers; ++channel)
        list->buffer(channel) = {1, bytes, layout.output(base(), bus, channel)};

    const AURenderEvent* events = unpackRenderEvents(layout.events(base()), header->eventBytes, header->eventCount,
                                                     localEvents.data(), localEvents.size());
    midiUsed = 0;
    // Flags and time are handed over as local copies. What the unit changes in the flags goes back
    // through answeredActionFlags, and the request's own field stays as it was.
    AudioUnitRenderActionFlags flags = header->actionFlags;
    const AudioTimeStamp timestamp = header->timestamp;
    const OSStatus status = (*renderBlock)(&flags, &timestamp, frames, bus, list, events, pullBlock);

    // An audio unit that answered with buffers of its own: their samples go where the host reads.
    const std::uint32_t channels = outputLists.empty() ? 0 : std::min(list->mNumberBuffers, layout.request().outputChannels[bus]);
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
        float* shared = layout.output(base(), bus, channel);
        const AudioBuffer& buffer = list->buffer(channel);
        // A pointer equal to shared means the unit rendered in place and there is nothing to copy.
        // Otherwise the smaller size limits the copy, so neither buffer is overrun.
        if (buffer.mData && buffer.mData != shared)
            std::memcpy(shared, buffer.mData, std::min<std::size_t>(buffer.mDataByteSize, bytes));
    }
    header->status = status;
    header->answeredActionFlags = flags;
    header->midiOutputBytes = midiUsed;
}

void ExtensionRenderer::followScheduling(std::int32_t policy, std::int32_t priority) {
    // Runs in every render call, so the comparison spares a system call while nothing changes.
    if (policy == appliedPolicy && priority == appliedPriority) return;
    // Taken once per change, whether the system grants it or not (real-time classes need rights
    // this process may lack): a refusal is not asked again every call.
    appliedPolicy = policy;
    appliedPriority = priority;
    const bool known = policy == SCHED_OTHER || policy == SCHED_BATCH || policy == SCHED_IDLE || policy == SCHED_FIFO ||
                       policy == SCHED_RR;
    // The allowed range depends on the policy. On Linux SCHED_FIFO takes 1 to 99 and SCHED_OTHER
    // just 0, so SCHED_OTHER with priority 5 is passed over.
    if (!known || priority < ::sched_get_priority_min(policy) || priority > ::sched_get_priority_max(policy)) return;
    sched_param parameter{};
    parameter.sched_priority = priority;
    ::sched_setscheduler(0, policy, &parameter); // this thread only, on Linux
}

// The input samples already lie in shared memory when the unit pulls, so nothing is requested from
// the other side here; a bus whose input failed gives back its stored status.
OSStatus ExtensionRenderer::pullInput(AudioUnitRenderActionFlags*, AUAudioFrameCount frames, NSInteger bus,
                                      AudioBufferList* list) {
    const auto& inputs = layout.request().inputChannels;
    if (!list || bus < 0 || static_cast<std::size_t>(bus) >= inputs.size()) return paramErr;
    const RenderCallHeader* header = layout.header(base());
    const auto index = static_cast<std::uint32_t>(bus);
    if (header->inputStatus[index] != noErr) return header->inputStatus[index];
    // The header still holds the unlimited count, since renderCall limited a copy, so the maximum
    // is applied again. A pull of 1024 in a call of 512 gets 512.
    frames = std::min({frames, header->frames, layout.request().maximumFrames});
    const std::uint32_t bytes = frames * sizeof(float);
    const std::uint32_t channels = std::min(list->mNumberBuffers, inputs[index]);
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
        AudioBuffer& buffer = list->buffer(channel);
        float* shared = layout.input(base(), index, channel);
        // A null pointer asks for a buffer, so the unit is given the shared one without a copy. A
        // buffer of its own is filled up to its size.
        if (!buffer.mData) {
            buffer.mData = shared;
            buffer.mDataByteSize = bytes;
        } else if (buffer.mData != shared) {
            std::memcpy(buffer.mData, shared, std::min(buffer.mDataByteSize, bytes));
        }
    }
    return noErr;
}

} // namespace platform::ipc
