#include "wrapper/renderengine.h"

#include "hosting/plugincall.h"
#include "platform/auhostrenderpath.h"
#include "platform/nslog.h"
#include "wrapper/midieventlistinput.h"
#include "wrapper/renderprocesscontext.h"
#include "wrapper/renderthreadscope.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <thread>

namespace Orvanne::Mox {
namespace {

using platform::AudioBuffer;
using platform::AudioBufferList;

constexpr uint32 bytesPerSample = sizeof(float);
constexpr int32 maxTransferParameters = 500;
constexpr int32 maxEvents = 128;
// As many as the change rings carry parameters.
constexpr int32 preparedParameterQueues = 500;
// A type-8 record holds its message in its own three data bytes.
constexpr uint16 shortMessageBytes = sizeof(platform::AUMIDIEvent::data);

// Holds the in-progress flag for one render call, if no other call holds it: the call's one
// read-modify-write.
class RenderCallScope {
public:
    explicit RenderCallScope(std::atomic<bool>& flag)
        : inProgress(flag), held(!flag.exchange(true, std::memory_order_acquire)) {}
    ~RenderCallScope() {
        if (held) inProgress.store(false, std::memory_order_release);
    }
    RenderCallScope(const RenderCallScope&) = delete;
    RenderCallScope& operator=(const RenderCallScope&) = delete;
    bool isHeld() const { return held; }

private:
    std::atomic<bool>& inProgress;
    const bool held;
};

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

// Channels of a bus entry a call may use, read once per allocation: 0 without buffer lists or
// with fewer frames than calls may ask for; never more than its own list holds.
uint32 entryChannels(const BufferedAudioBus& entry, uint32 frames) {
    if (!entry.sharedBufferList || !entry.workingBufferList || entry.frameCapacity < frames) return 0;
    return std::min(entry.channelCount(), entry.sharedBufferList->mNumberBuffers);
}

// Runs one step of setting the plug-in up: an empty text when it answers resultOk, else what
// went wrong, for the host's error ("IComponent::activate(true) answered 1"). A throw is logged by
// callPlugin. [main-thread]
template <class Step>
std::string failedStep(const char* call, Step&& step) {
    const std::optional<ResultCode> answer =
        callPlugin(call, std::optional<ResultCode>{}, [&] { return std::optional<ResultCode>(step()); });
    if (!answer) return std::string(call) + " threw";
    if (*answer == resultOk) return {};
    platform::NSLog("plug-in misbehaving: %@ answered %@; it is not started", call, *answer);
    return std::string(call) + " answered " + std::to_string(*answer);
}

} // namespace

RenderEngine::RenderEngine() {
    hostToProcessorRing.setMaxParameters(maxTransferParameters);
    processorToHost.setMaxParameters(maxTransferParameters);
    inputEvents.setMaxSize(maxEvents);
    outputEvents.setMaxSize(maxEvents);
    connectProcessData();
    mpeHandlerContext.inputEvents = &inputEvents;
    mpeHandlerContext.outputParamChanges = &outputParamChanges;
    mpeHandlerContext.editPerformer = &renderEdits.sink;
    mpeHandlerContext.renderFailures = &failures;
}

// ---------------------------------------------------------------------------------------------
// Set-up [main-thread, render calls closed]

std::string RenderEngine::setupProcessing(bool offline, uint32 maxFrames, double sampleRate) {
    setSampleRate(sampleRate);
    processingStarted = false;
    if (!audioProcessor) return {};
    FUnknownPtr<IComponent> component(audioProcessor);
    if (!component) return {};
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
    setup.processMode = offline ? processModeOffline : processModeRealtime;
    setup.symbolicSampleSize = sampleSize32;
    setup.maxSamplesPerBlock = static_cast<int32>(std::min<uint32>(maxFrames, std::numeric_limits<int32>::max()));
    setup.sampleRate = sampleRate;

    // Each step must succeed before the next: a plug-in that is not active and processing is never
    // given a block. A failure undoes the steps that succeeded, last first.
    if (std::string failure = failedStep("IAudioProcessor::configureProcessing",
                                         [&] { return audioProcessor->configureProcessing(setup); });
        !failure.empty())
        return failure;
    if (std::string failure = failedStep("IComponent::activate(true)", [&] { return component->activate(true); });
        !failure.empty())
        return failure;
    if (std::string failure = failedStep("IAudioProcessor::enableProcessing(true)",
                                         [this] { return audioProcessor->enableProcessing(true); });
        !failure.empty()) {
        callPlugin("IComponent::activate", resultInternalError, [&] { return component->activate(false); });
        return failure;
    }
    processingStarted = true;
    return {};
}

void RenderEngine::open(uint32 frames, platform::AUHostMusicalContextBlock musical,
                        platform::AUHostTransportStateBlock transport) {
    // The plug-in's bus counts, asked once: a call walks the entries both it and the process data
    // have.
    int32 inputs = 0;
    int32 outputs = 0;
    if (FUnknownPtr<IComponent> component(audioProcessor); component) {
        inputs = callPlugin("IComponent::countBuses", 0,
                            [&] { return component->countBuses(mediaTypeAudio, directionInput); });
        outputs = callPlugin("IComponent::countBuses", 0,
                             [&] { return component->countBuses(mediaTypeAudio, directionOutput); });
    }
    inputPlan.count = std::clamp(inputs, 0, std::min(processData.numInputs, static_cast<int32>(inputBusBuffers.size())));
    outputPlan.count =
        std::clamp(outputs, 0, std::min(processData.numOutputs, static_cast<int32>(outputBusBuffers.size())));
    inputPlan.channels.fill(0);
    outputPlan.channels.fill(0);
    inputPlan.processBuses = std::clamp(processData.numInputs, 0, HostProcessData::maxBusCount);
    outputPlan.processBuses = std::clamp(processData.numOutputs, 0, HostProcessData::maxBusCount);
    // Every entry, also those past the counts: an input entry may carry the output in place.
    // An entry shorter than the calls may ask for gives no channels: no call then checks it.
    for (size_t i = 0; i < std::min<size_t>(inputBusBuffers.size(), HostProcessData::maxBusCount); ++i)
        inputPlan.channels[i] = entryChannels(inputBusBuffers[i], frames);
    for (size_t i = 0; i < std::min<size_t>(outputBusBuffers.size(), HostProcessData::maxBusCount); ++i)
        outputPlan.channels[i] = entryChannels(outputBusBuffers[i], frames);
    // What the plug-in is given per bus: never more pointers than its entry has room for.
    for (int32 i = 0; i < HostProcessData::maxBusCount; ++i) {
        inputPlan.pluginChannels[i] =
            i < inputPlan.count ? std::min(static_cast<int32>(inputPlan.channels[i]), inputChannelCapacity[i]) : 0;
        outputPlan.pluginChannels[i] =
            i < outputPlan.count ? std::min(static_cast<int32>(outputPlan.channels[i]), outputChannelCapacity[i]) : 0;
    }

    prepareBypass(frames);

    musicalContext = std::move(musical);
    transportContext = std::move(transport);
    frameCapacity = frames;
    // Publishes everything above to the render thread.
    ready.store(true);
}

void RenderEngine::close() {
    // Either a render call sees ready false, or this sees it in progress and waits for it: both
    // atomics are sequentially consistent here.
    ready.store(false);
    if (hostToProcessor.renderThread.isCurrentThread()) {
        // A host that drops the audio unit from inside its own render call (a pull or context
        // block): the call goes on after this returns, so its buffers stay (they go with this
        // engine) and only the plug-in is stopped; the call sees that and skips it.
        stopPlugin();
        return;
    }
    while (inProgress.load()) std::this_thread::yield();

    musicalContext = nullptr;
    transportContext = nullptr;
    midiOutput.disconnect();
    // The process data must not keep pointers into the buffers dropped here.
    for (int32 i = 0; i < std::min(processData.numInputs, HostProcessData::maxBusCount); ++i)
        for (int32 j = 0; j < inputChannelCapacity[i]; ++j) processData.inputs[i].channelBuffers[j] = nullptr;
    for (int32 i = 0; i < std::min(processData.numOutputs, HostProcessData::maxBusCount); ++i)
        for (int32 j = 0; j < outputChannelCapacity[i]; ++j) processData.outputs[i].channelBuffers[j] = nullptr;
    inputBusBuffers.clear();
    outputBusBuffers.clear();
    bypass.release();
    inputPlan = {};
    outputPlan = {};
    frameCapacity = 0;
    stopPlugin();
}

void RenderEngine::prepareBypass(uint32 frames) {
    uint32 latency = 0;
    uint32 tail = 0;
    if (audioProcessor) {
        latency = callPlugin("IAudioProcessor::latencySamples", 0u, [this] { return audioProcessor->latencySamples(); });
        tail = callPlugin("IAudioProcessor::tailSamples", 0u, [this] { return audioProcessor->tailSamples(); });
    }
    RenderBypass::Channels paired{};
    const int32 pairs = std::min(inputPlan.count, outputPlan.count);
    for (int32 b = 0; b < pairs; ++b) paired[b] = std::min(inputPlan.channels[b], outputPlan.channels[b]);
    RenderBypass::Channels pluginInputs{};
    for (int32 b = 0; b < HostProcessData::maxBusCount; ++b)
        pluginInputs[b] = static_cast<uint32>(std::max(inputPlan.pluginChannels[b], 0));
    bypass.allocate(latency, tail, rate.load(std::memory_order_relaxed), frames, pairs, paired, inputPlan.processBuses,
                    pluginInputs);
}

void RenderEngine::stopPlugin() {
    if (processingStarted && audioProcessor) {
        callPlugin("IAudioProcessor::enableProcessing", resultInternalError,
                   [this] { return audioProcessor->enableProcessing(false); });
        FUnknownPtr<IComponent> component(audioProcessor);
        if (component)
            callPlugin("IComponent::activate", resultInternalError, [&] { return component->activate(false); });
    }
    processingStarted = false;
}

void RenderEngine::setReadOnlyParameters(std::vector<ParameterId> ids) {
    std::sort(ids.begin(), ids.end());
    const int current = readOnlyCurrent.load();
    if (ids == readOnlyTables[static_cast<size_t>(current)]) return;
    // The other table is read by no call: the last switch waited for the call that might have.
    readOnlyTables[static_cast<size_t>(1 - current)] = std::move(ids);
    // A call either starts after the switch and reads the new table, or is seen in progress here
    // and waited for (both atomics sequentially consistent, as in close()).
    readOnlyCurrent.store(1 - current);
    if (hostToProcessor.renderThread.isCurrentThread()) return;
    while (inProgress.load()) std::this_thread::yield();
}

bool RenderEngine::isReadOnly(ParameterId id) const noexcept {
    const auto& table = readOnlyTables[static_cast<size_t>(readOnlyCurrent.load())];
    return !table.empty() && std::binary_search(table.begin(), table.end(), id);
}

// ---------------------------------------------------------------------------------------------
// The render call [render-thread: no allocation, lock or wait]

platform::OSStatus RenderEngine::render(platform::AudioUnitRenderActionFlags* actionFlags,
                                        const platform::AudioTimeStamp* timestamp,
                                        platform::AUAudioFrameCount frameCount, platform::NSInteger outputBusNumber,
                                        platform::AudioBufferList* outputData,
                                        const platform::AURenderEvent* eventListHead,
                                        const platform::AURenderPullInputBlock& pull) {
    // 1. Checks.
    const RenderCallScope scope(inProgress);
    if (!scope.isHeld()) return platform::kAudioUnitErr_CannotDoInCurrentContext;
    if (!ready.load(std::memory_order_acquire)) return platform::kAudioUnitErr_Uninitialized;
    if (frameCount > frameCapacity) return platform::kAudioUnitErr_TooManyFramesToProcess;
    if (!timestamp || !outputData) return platform::kAudioUnitErr_InvalidParameter;

    // Parameter changes the plug-in makes on this thread during the call skip the producers' ring.
    const RenderThreadScope renderThreadScope(hostToProcessor.renderThread);

    // 2. The host's changes published so far, then those set on this thread since the last
    // block (by the plug-in or the host's own blocks): these also go down the renderEdits lane, so
    // that the tree, which has them already, is not left with an older render event's value.
    const std::uint64_t taken = hostToProcessor.drain(hostToProcessorRing, inputParamChanges);
    renderEdits.beginBlock(inputParamChanges, taken);
    if (hostToProcessor.renderThreadPendingCount() > 0)
        hostToProcessor.takeRenderThreadChanges([this](const ParameterChange& change) {
            renderEdits.edit(change.id, change.value);
        });

    // 3. Render events: newer than anything taken in step 2, so they win at offset 0.
    for (const platform::AURenderEvent* event = eventListHead; event; event = event->head.next) {
        switch (event->head.eventType) {
        case platform::AURenderEventParameter:
        case platform::AURenderEventParameterRamp: {
            // The ramp's target, at once, as the tree would take it: a value that is no number is
            // dropped, others are clamped to the normalised range.
            // A read-only parameter takes none: it changes on the plug-in's behalf alone.
            const platform::AUValue value = event->parameter.value;
            const auto id = static_cast<ParameterId>(event->parameter.parameterAddress & 0xFFFFFFFFu);
            if (std::isnan(value) || isReadOnly(id)) break;
            renderEdits.edit(id, std::clamp(static_cast<ParamValue>(value), 0.0, 1.0));
            break;
        }
        case platform::AURenderEventMIDI:
        case platform::AURenderEventMIDISysEx: {
            // Each record within its own storage: a short message in the record's three data
            // bytes, a system-exclusive one in the storage the platform sized for it.
            const auto* bytes = reinterpret_cast<const uint8*>(event) + platform::AUMIDIEventBytesOffset;
            const uint16 limit = event->head.eventType == platform::AURenderEventMIDI
                                     ? shortMessageBytes
                                     : static_cast<uint16>(platform::AUHostRenderPath::kMaxMIDIMessageBytes);
            mpeHandler.handleMIDIEvent(mpeHandlerContext, bytes, std::min(event->MIDI.length, limit),
                                       MPEHandler::sampleOffsetOf(event->MIDI.eventSampleTime, timestamp->mSampleTime));
            break;
        }
        case platform::AURenderEventMIDIEventList:
            // Within the record's storage, as midieventlistinput.h bounds it.
            handleMIDIEventList(mpeHandler, mpeHandlerContext, event->MIDIEventsList, timestamp->mSampleTime);
            break;
        default: break; // anything unknown
        }
    }
    renderEdits.endBlock();

    // 4. Timing. Without the host's blocks only the rate and the time change.
    if (!musicalContext && !transportContext) {
        processContext.state = 0;
        processContext.sampleRate = rate.load(std::memory_order_relaxed);
        processContext.systemTime = static_cast<int64>(timestamp->mHostTime);
    } else {
        RenderProcessContext context;
        context.musicalContext = &musicalContext;
        context.transportContext = &transportContext;
        context.timestamp = timestamp;
        context.processContext = &processContext;
        context.sampleRate = rate.load(std::memory_order_relaxed);
        RenderProcessContext::updateProcessContext(context);
    }

    // 5. Nothing to process: the changes and events made wait for the next block.
    if (frameCount == 0) return platform::noErr;

    // 6. Buses. open fixed every count below, and each entry it counts holds the frames of any
    // call (checked in step 1).
    const uint32 bytes = frameCount * bytesPerSample;
    const int32 nIn = inputPlan.count;
    const int32 nOut = outputPlan.count;

    // The host's output list: which buffers it gets, checked before anything is written.
    AudioBufferList& output = *outputData;
    const bool outputBusExists = outputBusNumber >= 0 && outputBusNumber < nOut;
    const bool inPlace = !outputBusExists && output.mNumberBuffers > 0 && !output.buffer(0).mData;
    const BufferedAudioBus* outputSource = nullptr; // the bus whose buffers fill null data pointers
    uint32 sourceChannels = 0;
    if (outputBusExists) {
        outputSource = &outputBusBuffers[static_cast<std::size_t>(outputBusNumber)];
        sourceChannels = outputPlan.channels[static_cast<std::size_t>(outputBusNumber)];
    } else if (inPlace && outputBusNumber >= 0 && outputBusNumber < HostProcessData::maxBusCount &&
               static_cast<std::size_t>(outputBusNumber) < inputBusBuffers.size()) {
        outputSource = &inputBusBuffers[static_cast<std::size_t>(outputBusNumber)];
        sourceChannels = inputPlan.channels[static_cast<std::size_t>(outputBusNumber)];
    }
    if (!outputListFillable(output, sourceChannels, bytes, inPlace)) return platform::kAudioUnitErr_InvalidParameter;

    // Inputs: pulled in place, or silence.
    platform::AudioUnitRenderActionFlags pullFlags = 0;
    const bool inputSilent = actionFlags && (*actionFlags & platform::kAudioUnitRenderAction_OutputIsSilence);
    for (int32 i = 0; i < nIn; ++i) {
        const uint32 channels = inputPlan.channels[static_cast<std::size_t>(i)];
        if (channels == 0) continue;
        const BufferedInputBus& entry = inputBusBuffers[static_cast<std::size_t>(i)];
        resetWorkingList(entry, channels);
        const bool pulled = pull && (*pull)(&pullFlags, timestamp, frameCount, i, entry.workingBufferList) == platform::noErr &&
                            pulledListUsable(*entry.workingBufferList, channels, bytes);
        if (!pulled) {
            resetWorkingList(entry, channels);
            zeroChannels(*entry.workingBufferList, channels, bytes);
        }
        if (inputSilent) zeroChannels(*entry.workingBufferList, channels, bytes);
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
        if (j < sourceChannels) {
            if (inPlace) {
                buffer = outputSource->workingBufferList->buffer(j);
                buffer.mDataByteSize = bytes;
                continue;
            }
            const AudioBuffer& own = outputSource->sharedBufferList->buffer(j);
            buffer.mNumberChannels = own.mNumberChannels;
            if (!buffer.mData) buffer.mData = own.mData;
        }
        buffer.mDataByteSize = bytes;
        std::memset(buffer.mData, 0, bytes);
    }

    // Channel pointers for the plug-in; buses the counts leave out have no channels.
    processData.numSamples = static_cast<int32>(frameCount);
    for (int32 i = 0; i < inputPlan.processBuses; ++i) {
        AudioBusBuffers& bus = processData.inputs[i];
        const int32 channels = inputPlan.pluginChannels[static_cast<std::size_t>(i)];
        bus.numChannels = channels;
        if (channels == 0) continue;
        const AudioBufferList& list = *inputBusBuffers[static_cast<std::size_t>(i)].workingBufferList;
        for (int32 j = 0; j < channels; ++j)
            bus.channelBuffers32[j] = static_cast<float*>(list.buffer(static_cast<uint32>(j)).mData);
    }
    for (int32 i = 0; i < outputPlan.processBuses; ++i) {
        AudioBusBuffers& bus = processData.outputs[i];
        const int32 channels = outputPlan.pluginChannels[static_cast<std::size_t>(i)];
        bus.numChannels = channels;
        if (channels == 0) continue;
        // The requested bus writes straight into the host's buffers it has.
        const bool requested = i == outputBusNumber;
        const AudioBufferList& list = *outputBusBuffers[static_cast<std::size_t>(i)].workingBufferList;
        const int32 direct = requested ? std::min(channels, static_cast<int32>(output.mNumberBuffers)) : 0;
        for (int32 j = 0; j < direct; ++j)
            bus.channelBuffers32[j] = static_cast<float*>(output.buffer(static_cast<uint32>(j)).mData);
        for (int32 j = direct; j < channels; ++j)
            bus.channelBuffers32[j] = static_cast<float*>(list.buffer(static_cast<uint32>(j)).mData);
    }

    // 6b. The wrapper's own bypass: whether the plug-in runs, and what it and the delay lines get.
    const bool pluginRuns = bypass.beginBlock(frameCount);
    bypass.feed(processData, inputBusBuffers, nIn, inputPlan.channels, frameCount);

    // 7. The plug-in, once; then its output. What it rewrote of the process data is put back
    // first; a plug-in that threw leaves silence, no changes and a count for the main thread.
    if (processingStarted && pluginRuns) {
        ResultCode processed = resultOk;
        const bool returned = tryCallPlugin([this] { return audioProcessor->processBlock(processData); }, processed);
        processData.restoreLayout();
        connectProcessData();
        if (!returned) {
            failures.count(RenderFailures::processBlock);
            for (uint32 j = 0; j < output.mNumberBuffers; ++j) std::memset(output.buffer(j).mData, 0, bytes);
            bypass.finish(output, -1, frameCount); // the block is over, and silent
            outputParamChanges.clearQueue();
            inputParamChanges.clearQueue();
            inputEvents.clear();
            outputEvents.clear();
            return platform::kAudioUnitErr_InstanceInvalidated;
        }
    }
    bypass.finish(output, outputBusNumber, frameCount);
    if (outputParamChanges.getParameterCount() > 0) {
        processorToHost.transferChangesFrom(outputParamChanges);
        outputParamChanges.clearQueue();
    }
    // The plug-in's MIDI, timed within this call.
    midiOutput.send(outputEvents, timestamp->mSampleTime, frameCount);
    // A plug-in held by the bypass gets the changes in its next block, the latest per parameter,
    // and the notes that ended meanwhile at its start: a note held into the bypass would sound on.
    if (pluginRuns) {
        inputParamChanges.clearQueue();
        inputEvents.clear();
    } else {
        inputEvents.keepOnly([](Event& e) {
            if (e.type != Event::noteOffEvent) return false;
            e.sampleOffset = 0;
            return true;
        });
    }
    outputEvents.clear();
    return platform::noErr;
}

} // namespace Orvanne::Mox
