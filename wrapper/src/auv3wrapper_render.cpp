// AUv3Wrapper: render resources, the render block and the properties that depend on processing.
//
// One render call (renderCall), on the host's render thread, runs the plug-in exactly once:
//   1. checks: render resources complete, no other render call of this audio unit running,
//      frames within the bus buffers, a time stamp and an output list;
//   2. the render events, in host order and whatever their sample time: parameter events (1, 2)
//      become edits through the component handler; MIDI (8) and system exclusive (9) go to the
//      MPE bridging with their sample offset; other types (10 included) are passed by;
//   3. the process context from the host's musical-context and transport-state blocks;
//   4. pending parameter changes into inputParamChanges: the host's from the ring, then those the
//      render thread itself made in step 2, so that a parameter event reaches this very block;
//   5. 0 frames: nothing more; the events just made reach the plug-in with the next block;
//   6. input buses pulled (silence when there is no pull block or it fails), the host's output
//      list prepared: its own buffers zeroed, null data pointers given the bus's own buffers (or,
//      for an output bus the plug-in does not have, the input bus's in place), channel pointers
//      for the plug-in;
//   7. processBlock; the plug-in's output parameter changes go to the main thread; both event
//      lists are emptied.
//
// Nothing a host or a plug-in hands over indexes past an array or a buffer: bus counts are
// bounded by the bus entries and the process data, channel counts by the buffer lists and the
// process data's pointer arrays, MIDI lengths by the longest message the platform carries; an
// output list the call cannot fill (a null data pointer with no buffer to give, a buffer shorter
// than the frames) is refused before any buffer is written; as after a call of 0 frames, the
// events it handed on reach the plug-in with the next block.
//
// The render call takes no lock and never waits: renderInProgress and renderReady are atomics,
// blocks are copied by reference count, buses are filled by pointer. It allocates nothing itself;
// only a parameter queue meeting a parameter for the first time grows.
#include "wrapper/auv3wrapper.h"

#include "platform/dispatch.h"
#include "platform/mainthread.h"
#include "wrapper/renderprocesscontext.h"
#include "wrapper/renderthreadscope.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace Orvanne::Mox {
namespace {

using platform::AudioBuffer;
using platform::AudioBufferList;

constexpr uint32 bytesPerSample = sizeof(float);
constexpr double defaultSampleRate = 44100;
// As many as the change rings carry parameters.
constexpr int32 preparedParameterQueues = 500;

// Holds renderInProgress for one render call, if no other call holds it.
class RenderCallScope {
public:
    explicit RenderCallScope(std::atomic<bool>& flag) : inProgress(flag), held(!flag.exchange(true)) {}
    ~RenderCallScope() {
        if (held) inProgress.store(false);
    }
    RenderCallScope(const RenderCallScope&) = delete;
    RenderCallScope& operator=(const RenderCallScope&) = delete;
    bool isHeld() const { return held; }

private:
    std::atomic<bool>& inProgress;
    const bool held;
};

// Channels of a bus entry a render call of frameCount frames may use: 0 without buffer lists or
// with buffers too short; never more than its own list holds.
uint32 usableChannels(const BufferedAudioBus& entry, uint32 frameCount) {
    if (!entry.sharedBufferList || !entry.workingBufferList || entry.frameCapacity < frameCount) return 0;
    return std::min(entry.channelCount(), entry.sharedBufferList->mNumberBuffers);
}

// Points the first channels buffers of the entry's working list at its own memory again (a pull
// block may have pointed them elsewhere), each with its whole capacity.
void resetWorkingList(const BufferedAudioBus& entry, uint32 channels) {
    const AudioBufferList& own = *entry.sharedBufferList;
    AudioBufferList& working = *entry.workingBufferList;
    working.mNumberBuffers = channels;
    for (uint32 j = 0; j < channels; ++j) {
        working.buffer(j).mNumberChannels = own.buffer(j).mNumberChannels;
        working.buffer(j).mDataByteSize = entry.frameCapacity * bytesPerSample;
        working.buffer(j).mData = own.buffer(j).mData;
    }
}

void zeroChannels(AudioBufferList& list, uint32 channels, uint32 bytes) {
    for (uint32 j = 0; j < channels; ++j) std::memset(list.buffer(j).mData, 0, bytes);
}

// Whether a pull block's answer can be used as it left the list: every channel has memory for
// the frames asked.
bool pulledListUsable(const AudioBufferList& working, uint32 channels, uint32 bytes) {
    if (working.mNumberBuffers < channels) return false;
    for (uint32 j = 0; j < channels; ++j)
        if (!working.buffer(j).mData || working.buffer(j).mDataByteSize < bytes) return false;
    return true;
}

// Whether every buffer of the host's output list ends up with memory for bytes: its own (long
// enough) or, where its data pointer is null, one of the first `given` buffers the call gives.
bool outputListFillable(const AudioBufferList& output, uint32 given, uint32 bytes, bool replaceAll) {
    for (uint32 j = 0; j < output.mNumberBuffers; ++j) {
        const AudioBuffer& buffer = output.buffer(j);
        const bool receives = j < given && (replaceAll || !buffer.mData);
        if (!receives && (!buffer.mData || buffer.mDataByteSize < bytes)) return false;
    }
    return true;
}

// The host's rate from a bus format, when it is one a plug-in can be set up with.
bool usableRate(double rate) { return std::isfinite(rate) && rate > 0; }

double formatRate(const std::shared_ptr<platform::AUAudioUnitBusArray>& buses) {
    const auto bus = buses ? buses->objectAtIndexedSubscript(0) : nullptr;
    const auto format = bus ? bus->format() : nullptr;
    return format ? format->sampleRate() : 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Render resources

void AUv3Wrapper::setupProcessing() {
    if (!audioProcessor || !_editcontroller) return;
    FUnknownPtr<IComponent> component(audioProcessor);
    if (!component) return;
    processData.prepare(*component, 0, 0);
    // prepare builds each entry's pointer array for the channel count the plug-in describes; a
    // render call never hands more channels than that.
    inputChannelCapacity.fill(0);
    outputChannelCapacity.fill(0);
    for (int32 i = 0; i < std::min(processData.numInputs, HostProcessData::maxBusCount); ++i)
        inputChannelCapacity[i] = processData.inputs[i].channelBuffers ? processData.inputs[i].numChannels : 0;
    for (int32 i = 0; i < std::min(processData.numOutputs, HostProcessData::maxBusCount); ++i)
        outputChannelCapacity[i] = processData.outputs[i].channelBuffers ? processData.outputs[i].numChannels : 0;

    // Spare queues for a block's parameter changes are made here, so that the render thread does
    // not make them when the first blocks carry changes. Never fewer than exist already.
    for (ParameterChanges* changes : {&inputParamChanges, &outputParamChanges})
        if (changes->queueCount() < preparedParameterQueues) changes->setMaxParameters(preparedParameterQueues);

    ProcessingSetup setup;
    setup.processMode = renderingOfflineValue ? processModeOffline : processModeRealtime;
    setup.symbolicSampleSize = sampleSize32;
    setup.maxSamplesPerBlock =
        static_cast<int32>(std::min<platform::AUAudioFrameCount>(maximumFramesToRender(), std::numeric_limits<int32>::max()));
    setup.sampleRate = sampleRate;
    audioProcessor->configureProcessing(setup);
    component->activate(true);
    audioProcessor->enableProcessing(true);
    processingStarted = true;
}

bool AUv3Wrapper::allocateRenderResourcesAndReturnError(platform::NSError* outError) {
    if (!platform::isMainThread()) {
        platform::NSError error;
        const bool allocated = platform::dispatch_sync(platform::dispatch_get_main_queue(),
                                                       [this, &error] { return allocateRenderResourcesAndReturnError(&error); });
        if (outError) *outError = error;
        return allocated;
    }

    // The base deallocates first (through deallocateRenderResources) when already allocated.
    if (!AUAudioUnit::allocateRenderResourcesAndReturnError(outError)) return false;
    if (!validateChannelConfig()) {
        if (outError)
            *outError = platform::NSError::errorWithDomain(platform::NSOSStatusErrorDomain,
                                                           platform::kAudioUnitErr_FormatNotSupported, nullptr);
        setRenderResourcesAllocated(false);
        return false;
    }

    // The plug-in runs at the host's rate: output bus 0's, else input bus 0's.
    const double outputRate = formatRate(_outputBusArray);
    const double inputRate = formatRate(_inputBusArray);
    sampleRate = usableRate(outputRate) ? outputRate : usableRate(inputRate) ? inputRate : defaultSampleRate;

    allocateBusBuffers();
    setupProcessing();
    musicalContext = musicalContextBlock();
    transportContext = transportStateBlock();
    renderFrameCapacity = maximumFramesToRender();
    // Publishes everything above to the render thread.
    renderReady.store(true);
    return true;
}

void AUv3Wrapper::deallocateRenderResources() {
    if (!platform::isMainThread()) {
        platform::dispatch_sync(platform::dispatch_get_main_queue(), [this] { deallocateRenderResources(); });
        return;
    }
    stopRendering();
    AUAudioUnit::deallocateRenderResources();
}

void AUv3Wrapper::stopRendering() {
    // Either a render call sees renderReady false, or this sees it in progress and waits for it:
    // both atomics are sequentially consistent.
    renderReady.store(false);
    while (renderInProgress.load()) std::this_thread::yield();

    musicalContext = nullptr;
    transportContext = nullptr;
    // The process data must not keep pointers into the buffers dropped here.
    for (int32 i = 0; i < std::min(processData.numInputs, HostProcessData::maxBusCount); ++i)
        for (int32 j = 0; j < inputChannelCapacity[i]; ++j) processData.inputs[i].channelBuffers[j] = nullptr;
    for (int32 i = 0; i < std::min(processData.numOutputs, HostProcessData::maxBusCount); ++i)
        for (int32 j = 0; j < outputChannelCapacity[i]; ++j) processData.outputs[i].channelBuffers[j] = nullptr;
    inputBusBuffers.clear();
    outputBusBuffers.clear();
    renderFrameCapacity = 0;
    if (processingStarted && audioProcessor) {
        audioProcessor->enableProcessing(false);
        FUnknownPtr<IComponent> component(audioProcessor);
        if (component) component->activate(false);
    }
    processingStarted = false;
}

// ---------------------------------------------------------------------------------------------
// The render block

platform::AUInternalRenderBlock AUv3Wrapper::internalRenderBlock() {
    // Weak: the platform keeps this block while render resources are allocated, and a host may
    // drop the audio unit without deallocating them. Locking it is atomic counting only.
    const std::weak_ptr<AUv3Wrapper> weakSelf = std::static_pointer_cast<AUv3Wrapper>(shared_from_this());
    return platform::makeBlock<platform::AUInternalRenderBlock>(
        [weakSelf](platform::AudioUnitRenderActionFlags* actionFlags, const platform::AudioTimeStamp* timestamp,
                   platform::AUAudioFrameCount frameCount, platform::NSInteger outputBusNumber,
                   platform::AudioBufferList* outputData, const platform::AURenderEvent* eventListHead,
                   const platform::AURenderPullInputBlock& pullInputBlock) -> platform::OSStatus {
            const auto self = weakSelf.lock();
            if (!self) return platform::kAudioUnitErr_Uninitialized;
            return self->renderCall(actionFlags, timestamp, frameCount, outputBusNumber, outputData, eventListHead,
                                    pullInputBlock);
        });
}

platform::OSStatus AUv3Wrapper::renderCall(platform::AudioUnitRenderActionFlags* actionFlags,
                                           const platform::AudioTimeStamp* timestamp,
                                           platform::AUAudioFrameCount frameCount, platform::NSInteger outputBusNumber,
                                           platform::AudioBufferList* outputData,
                                           const platform::AURenderEvent* eventListHead,
                                           const platform::AURenderPullInputBlock& pullInputBlock) {
    // 1. Checks.
    const RenderCallScope scope(renderInProgress);
    if (!scope.isHeld()) return platform::kAudioUnitErr_CannotDoInCurrentContext;
    if (!renderReady.load()) return platform::kAudioUnitErr_Uninitialized;
    if (frameCount > renderFrameCapacity) return platform::kAudioUnitErr_TooManyFramesToProcess;
    if (!timestamp || !outputData) return platform::kAudioUnitErr_InvalidParameter;

    // Parameter changes this thread makes during the call skip the producers' ring.
    const RenderThreadScope renderThreadScope(processorChanges.renderThread);
    const platform::AURenderPullInputBlock pull = pullInputBlock; // held for the whole call

    // 2. Render events.
    for (const platform::AURenderEvent* event = eventListHead; event; event = event->head.next) {
        switch (event->head.eventType) {
        case platform::AURenderEventParameter:
        case platform::AURenderEventParameterRamp:
            // The ramp's target, at once: the plug-in sees one point at offset 0.
            componentHelper.performEdit(static_cast<ParameterId>(event->parameter.parameterAddress & 0xFFFFFFFFu),
                                        static_cast<ParamValue>(event->parameter.value));
            break;
        case platform::AURenderEventMIDI:
        case platform::AURenderEventMIDISysEx: {
            // The record's own bytes: they start at data and, for a longer message, run on in
            // the record's storage, which the platform sizes for at most its longest message.
            const auto* bytes = reinterpret_cast<const uint8*>(event) + platform::AUMIDIEventBytesOffset;
            const auto length = static_cast<uint16>(
                std::min<std::size_t>(event->MIDI.length, platform::AUHostRenderPath::kMaxMIDIMessageBytes));
            mpeHandler.handleMIDIEvent(mpeHandlerContext, bytes, length,
                                       MPEHandler::sampleOffsetOf(event->MIDI.eventSampleTime, timestamp->mSampleTime));
            break;
        }
        default: break; // MIDI event lists (10) and anything unknown
        }
    }

    // 3. Timing.
    {
        RenderProcessContext context;
        context.musicalContext = musicalContext;
        context.transportContext = transportContext;
        context.timestamp = timestamp;
        context.processContext = &processContext;
        context.sampleRate = sampleRate;
        RenderProcessContext::updateProcessContext(context);
    }

    // 4. Parameter input.
    // The render thread's own changes (step 2) come last: they win at the same offset.
    inputParamChanges.clearQueue();
    transferParamChanges.transferChangesTo(inputParamChanges);
    takeRenderThreadChanges();

    // 5. Nothing to process.
    processData.numSamples = static_cast<int32>(frameCount);
    if (frameCount == 0) return platform::noErr;

    // 6. Buses.
    FUnknownPtr<IComponent> component(audioProcessor);
    if (!component) return platform::noErr;
    const uint32 bytes = frameCount * bytesPerSample;
    const int32 nIn = std::clamp(component->countBuses(mediaTypeAudio, directionInput), 0,
                                 std::min(processData.numInputs, static_cast<int32>(inputBusBuffers.size())));
    const int32 nOut = std::clamp(component->countBuses(mediaTypeAudio, directionOutput), 0,
                                  std::min(processData.numOutputs, static_cast<int32>(outputBusBuffers.size())));

    // The host's output list: which buffers it gets, checked before anything is written.
    AudioBufferList& output = *outputData;
    const bool outputBusExists = outputBusNumber >= 0 && outputBusNumber < nOut;
    const bool inPlace = !outputBusExists && output.mNumberBuffers > 0 && !output.buffer(0).mData;
    const BufferedAudioBus* outputSource = nullptr; // the bus whose buffers fill null data pointers
    if (outputBusExists) {
        outputSource = &outputBusBuffers[static_cast<std::size_t>(outputBusNumber)];
    } else if (inPlace && outputBusNumber >= 0 && static_cast<std::size_t>(outputBusNumber) < inputBusBuffers.size()) {
        outputSource = &inputBusBuffers[static_cast<std::size_t>(outputBusNumber)];
    }
    const uint32 sourceChannels = outputSource ? usableChannels(*outputSource, frameCount) : 0;
    if (!outputListFillable(output, sourceChannels, bytes, inPlace))
        return platform::kAudioUnitErr_InvalidParameter;

    // Inputs: pulled in place, or silence.
    platform::AudioUnitRenderActionFlags pullFlags = 0;
    for (int32 i = 0; i < nIn; ++i) {
        const BufferedInputBus& entry = inputBusBuffers[static_cast<std::size_t>(i)];
        const uint32 channels = usableChannels(entry, frameCount);
        if (channels == 0) continue;
        resetWorkingList(entry, channels);
        const bool pulled = pull && (*pull)(&pullFlags, timestamp, frameCount, i, entry.workingBufferList) == platform::noErr &&
                            pulledListUsable(*entry.workingBufferList, channels, bytes);
        if (!pulled) {
            resetWorkingList(entry, channels);
            zeroChannels(*entry.workingBufferList, channels, bytes);
        }
        if (actionFlags && (*actionFlags & platform::kAudioUnitRenderAction_OutputIsSilence))
            zeroChannels(*entry.workingBufferList, channels, bytes);
    }
    // An input entry the loop above did not prepare gives silence in place.
    if (inPlace && outputSource && outputBusNumber >= nIn && sourceChannels > 0) {
        resetWorkingList(*outputSource, sourceChannels);
        zeroChannels(*outputSource->workingBufferList, sourceChannels, bytes);
    }

    // The host's output list: every buffer ends with memory for the frames, zeroed unless it
    // carries the input in place.
    for (uint32 j = 0; j < output.mNumberBuffers; ++j) {
        AudioBuffer& buffer = output.buffer(j);
        if (inPlace && j < sourceChannels) {
            buffer.mNumberChannels = outputSource->workingBufferList->buffer(j).mNumberChannels;
            buffer.mData = outputSource->workingBufferList->buffer(j).mData;
            buffer.mDataByteSize = bytes;
            continue;
        }
        if (outputBusExists && j < sourceChannels) {
            buffer.mNumberChannels = outputSource->sharedBufferList->buffer(j).mNumberChannels;
            if (!buffer.mData) buffer.mData = outputSource->sharedBufferList->buffer(j).mData;
        }
        buffer.mDataByteSize = bytes;
        std::memset(buffer.mData, 0, bytes);
    }

    // Channel pointers for the plug-in; buses the counts leave out have no channels.
    for (int32 i = 0; i < processData.numInputs; ++i) {
        AudioBusBuffers& bus = processData.inputs[i];
        if (i >= nIn) {
            bus.numChannels = 0;
            continue;
        }
        const BufferedInputBus& entry = inputBusBuffers[static_cast<std::size_t>(i)];
        const auto channels = std::min(static_cast<int32>(usableChannels(entry, frameCount)), inputChannelCapacity[i]);
        bus.numChannels = channels;
        for (int32 j = 0; j < channels; ++j)
            bus.channelBuffers32[j] = static_cast<float*>(entry.workingBufferList->buffer(static_cast<uint32>(j)).mData);
    }
    for (int32 i = 0; i < processData.numOutputs; ++i) {
        AudioBusBuffers& bus = processData.outputs[i];
        if (i >= nOut) {
            bus.numChannels = 0;
            continue;
        }
        const BufferedOutputBus& entry = outputBusBuffers[static_cast<std::size_t>(i)];
        const auto channels = std::min(static_cast<int32>(usableChannels(entry, frameCount)), outputChannelCapacity[i]);
        const bool requested = i == outputBusNumber;
        bus.numChannels = channels;
        for (int32 j = 0; j < channels; ++j) {
            const auto index = static_cast<uint32>(j);
            void* data = requested && index < output.mNumberBuffers ? output.buffer(index).mData
                                                                     : entry.workingBufferList->buffer(index).mData;
            bus.channelBuffers32[j] = static_cast<float*>(data);
        }
    }

    // 7. The plug-in, once; then its output.
    if (processingStarted) audioProcessor->processBlock(processData);
    outputParamTransfer.transferChangesFrom(outputParamChanges);
    outputParamChanges.clearQueue();
    inputEvents.clear();
    outputEvents.clear();
    return platform::noErr;
}

// ---------------------------------------------------------------------------------------------
// Properties

double AUv3Wrapper::latency() {
    if (!audioProcessor || !usableRate(sampleRate)) return 0;
    return static_cast<double>(audioProcessor->latencySamples()) / sampleRate;
}

double AUv3Wrapper::tailTime() {
    if (!audioProcessor || !usableRate(sampleRate)) return 0;
    return static_cast<double>(audioProcessor->tailSamples()) / sampleRate;
}

bool AUv3Wrapper::canProcessInPlace() { return canProcessInPlaceValue; }

bool AUv3Wrapper::isRenderingOffline() { return renderingOfflineValue; }

void AUv3Wrapper::setRenderingOffline(bool renderingOffline) { renderingOfflineValue = renderingOffline; }

void AUv3Wrapper::onLatencyChanged() {
    willChangeValueForKey("latency");
    didChangeValueForKey("latency");
}

} // namespace Orvanne::Mox
