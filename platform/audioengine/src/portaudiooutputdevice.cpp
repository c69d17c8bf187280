#include "portaudiooutputdevice.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <cstdio>
#include <mutex>

namespace platform {

namespace {

void silentAlsa(const char*, int, const char*, int, const char*, ...) {}
void silentJack(const char*) {}

// PortAudio for the whole process: initialised at first use, terminated at exit. Empty when it
// failed, with the reason.
const std::string& portAudioFailure() {
    static std::string failure;
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(silentAlsa);
        jack_set_error_function(silentJack);
        jack_set_info_function(silentJack);
        const PaError error = Pa_Initialize();
        if (error != paNoError) failure = std::string("PortAudio did not start: ") + Pa_GetErrorText(error);
        else std::atexit([] { Pa_Terminate(); });
    });
    return failure;
}

// ---- Render path [render-thread]: PortAudio's callback; no allocation, lock or wait ----
int renderCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* userData) {
    auto* device = static_cast<PortAudioOutputDevice*>(userData);
    device->renderPlan()->render(static_cast<AUAudioFrameCount>(frames), static_cast<float* const*>(output));
    return paContinue;
}

} // namespace

std::unique_ptr<PortAudioOutputDevice> PortAudioOutputDevice::open(double preferredRate, std::uint32_t channels,
                                                                   AUAudioFrameCount framesPerBlock,
                                                                   std::string& reason) {
    if (!portAudioFailure().empty()) {
        reason = portAudioFailure();
        return nullptr;
    }
    const PaDeviceIndex index = Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* info = index == paNoDevice ? nullptr : Pa_GetDeviceInfo(index);
    if (!info || info->maxOutputChannels < 1) {
        reason = "PortAudio finds no default output device";
        return nullptr;
    }
    std::unique_ptr<PortAudioOutputDevice> device(new PortAudioOutputDevice());
    device->deviceName = info->name ? info->name : "?";
    device->channels = std::min<std::uint32_t>(channels, static_cast<std::uint32_t>(info->maxOutputChannels));
    device->frames = framesPerBlock;
    PaStreamParameters parameters{};
    parameters.device = index;
    parameters.channelCount = static_cast<int>(device->channels);
    parameters.sampleFormat = paFloat32 | paNonInterleaved;
    parameters.suggestedLatency = info->defaultLowOutputLatency;
    device->rate = preferredRate > 0 && Pa_IsFormatSupported(nullptr, &parameters, preferredRate) == paFormatIsSupported
                       ? preferredRate
                       : info->defaultSampleRate;
    PaStream* stream = nullptr;
    const PaError error = Pa_OpenStream(&stream, nullptr, &parameters, device->rate, framesPerBlock, paNoFlag,
                                        renderCallback, device.get());
    if (error != paNoError) {
        reason = "the default output device \"" + device->deviceName + "\" cannot be opened: " + Pa_GetErrorText(error);
        return nullptr;
    }
    device->stream = stream;
    return device;
}

PortAudioOutputDevice::~PortAudioOutputDevice() {
    stop();
    if (stream) Pa_CloseStream(stream);
}

std::string PortAudioOutputDevice::description() const {
    char text[160];
    std::snprintf(text, sizeof(text), ", %.0f Hz, %u channels, %u-frame blocks", rate, channels, frames);
    return "default output \"" + deviceName + "\" (PortAudio)" + text;
}

bool PortAudioOutputDevice::start(RenderPlan& renderPlan, NSError* outError) {
    plan = &renderPlan;
    const PaError error = Pa_StartStream(stream);
    if (error != paNoError) {
        if (outError)
            *outError = NSError::errorWithDescription(NSOSStatusErrorDomain, kAudioUnitErr_CannotDoInCurrentContext,
                                                      std::string("the output device did not start: ") +
                                                          Pa_GetErrorText(error));
        return false;
    }
    started = true;
    return true;
}

void PortAudioOutputDevice::stop() {
    // Pa_StopStream returns once the last callback has.
    if (started) Pa_StopStream(stream);
    started = false;
}

} // namespace platform
