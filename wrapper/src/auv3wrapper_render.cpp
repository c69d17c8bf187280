// AUv3Wrapper: render resources, the render block and the properties that depend on processing.
// The render call itself is the RenderEngine's (renderengine.h).
#include "wrapper/auv3wrapper.h"

#include "hosting/plugincall.h"
#include "platform/audiocomponentregistry.h"
#include "platform/dispatch.h"
#include "platform/mainthread.h"
#include "wrapper/threadcheck.h"

#include <cmath>
#include <string>

namespace Orvanne::Mox {
namespace {

constexpr double defaultSampleRate = 44100;

// The host's rate from a bus format, when it is one a plug-in can be set up with.
bool usableRate(double rate) { return std::isfinite(rate) && rate > 0; }

double formatRate(const std::shared_ptr<platform::AUAudioUnitBusArray>& buses) {
    const auto bus = buses ? buses->objectAtIndexedSubscript(0) : nullptr;
    const auto format = bus ? bus->format() : nullptr;
    return format ? format->sampleRate() : 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Render resources [main-thread]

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
    if (!buses.validateChannelConfig(audioProcessor.get())) {
        if (outError)
            *outError = platform::NSError::errorWithDomain(platform::NSOSStatusErrorDomain,
                                                           platform::kAudioUnitErr_FormatNotSupported, nullptr);
        setRenderResourcesAllocated(false);
        return false;
    }

    // The plug-in runs at the host's rate: output bus 0's, else input bus 0's.
    const double outputRate = formatRate(buses.outputBusses());
    const double inputRate = formatRate(buses.inputBusses());
    engine->setSampleRate(usableRate(outputRate) ? outputRate : usableRate(inputRate) ? inputRate : defaultSampleRate);

    buses.allocateBusBuffers(audioProcessor.get(), maximumFramesToRender());
    connectMIDIOutput();
    if (_editcontroller) {
        const std::string failure =
            engine->setupProcessing(renderingOfflineValue.load(), maximumFramesToRender(), engine->sampleRate());
        if (!failure.empty()) {
            // A plug-in that is not active and processing gets no render call: the resources go
            // again and render calls are refused as for a unit never allocated.
            engine->close();
            setRenderResourcesAllocated(false);
            if (outError)
                *outError = platform::NSError::errorWithDescription(
                    platform::NSOSStatusErrorDomain, platform::kAudioUnitErr_FailedInitialization,
                    "the plug-in could not be started: " + failure);
            return false;
        }
    }
    engine->open(maximumFramesToRender(), musicalContextBlock(), transportStateBlock());
    return true;
}

void AUv3Wrapper::deallocateRenderResources() {
    if (!platform::isMainThread()) {
        platform::dispatch_sync(platform::dispatch_get_main_queue(), [this] { deallocateRenderResources(); });
        return;
    }
    ORVANNE_ASSERT_MAIN_THREAD();
    engine->close();
    AUAudioUnit::deallocateRenderResources();
}

// ---------------------------------------------------------------------------------------------
// The render block

platform::AUInternalRenderBlock AUv3Wrapper::internalRenderBlock() {
    // The block holds the engine, not the audio unit: a host may drop the audio unit while it
    // renders, and the render thread must never be the one that destroys it. The wrapper's
    // destruction closes the engine (waiting for a call in progress) before anything goes.
    std::shared_ptr<RenderEngine> held = engine;
    RenderEngine* const renderer = held.get();
    return platform::makeBlock<platform::AUInternalRenderBlock>(
        [held = std::move(held), renderer](platform::AudioUnitRenderActionFlags* actionFlags,
                                           const platform::AudioTimeStamp* timestamp,
                                           platform::AUAudioFrameCount frameCount, platform::NSInteger outputBusNumber,
                                           platform::AudioBufferList* outputData,
                                           const platform::AURenderEvent* eventListHead,
                                           const platform::AURenderPullInputBlock& pullInputBlock) -> platform::OSStatus {
            return renderer->render(actionFlags, timestamp, frameCount, outputBusNumber, outputData, eventListHead,
                                    pullInputBlock);
        });
}

// ---------------------------------------------------------------------------------------------
// Properties

double AUv3Wrapper::latency() {
    const double rate = engine->sampleRate();
    if (!audioProcessor || !usableRate(rate)) return 0;
    const uint32 samples =
        callPlugin("IAudioProcessor::latencySamples", 0u, [this] { return audioProcessor->latencySamples(); });
    return static_cast<double>(samples) / rate;
}

double AUv3Wrapper::tailTime() {
    const double rate = engine->sampleRate();
    if (!audioProcessor || !usableRate(rate)) return 0;
    const uint32 samples =
        callPlugin("IAudioProcessor::tailSamples", 0u, [this] { return audioProcessor->tailSamples(); });
    return static_cast<double>(samples) / rate;
}

bool AUv3Wrapper::canProcessInPlace() { return canProcessInPlaceValue; }

bool AUv3Wrapper::isRenderingOffline() { return renderingOfflineValue.load(); }

void AUv3Wrapper::setRenderingOffline(bool renderingOffline) {
    renderingOfflineValue.store(renderingOffline);
}

void AUv3Wrapper::onLatencyChanged() {
    willChangeValueForKey("latency");
    didChangeValueForKey("latency");
}

} // namespace Orvanne::Mox
