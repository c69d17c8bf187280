/*
 * Plays a render plan on the machine's sound output through PortAudio, and lists the devices it
 * can open. One process-wide state, unlocked and so kept to one thread, starts the library at
 * first need and counts open streams. A device is opened as a stream, then given its plan at
 * start; from there PortAudio's callback thread pulls each block from that plan until stop
 * returns. Opening and destroying devices moves the stream count, which decides whether the
 * library may be restarted to see new hardware.
 */
#include "portaudiooutputdevice.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

void silentAlsa(const char*, int, const char*, int, const char*, ...) {}
void silentJack(const char*) {}

// PortAudio for the whole process [main-thread]: started at first use, terminated at exit, and
// started again to read the machine's devices afresh (it reads them only when it starts) while none
// of its streams is open.
struct PortAudioState {
    // Stays true after a failed start, so later calls return the stored failure instead of trying
    // again; only a fresh device listing retries.
    bool tried = false;
    bool running = false;
    std::string failure; // why it does not run
    int openStreams = 0;
};

PortAudioState& portAudio() {
    static PortAudioState state;
    return state;
}

void startPortAudio() {
    PortAudioState& state = portAudio();
    if (!state.tried) {
        // The handlers go in before Pa_Initialize because probing the devices is what makes ALSA
        // and JACK print messages. They and the exit hook are set once, however often the library
        // restarts.
        snd_lib_error_set_handler(silentAlsa);
        jack_set_error_function(silentJack);
        jack_set_info_function(silentJack);
        // Registered after the static state is constructed, so it runs before that state is
        // destroyed.
        std::atexit([] {
            if (portAudio().running) Pa_Terminate();
        });
        state.tried = true;
    }
    const PaError error = Pa_Initialize();
    state.running = error == paNoError;
    state.failure = state.running ? "" : std::string("PortAudio did not start: ") + Pa_GetErrorText(error);
}

// Empty when PortAudio runs, else the reason.
const std::string& portAudioFailure() {
    if (!portAudio().tried) startPortAudio();
    return portAudio().failure;
}

void restartPortAudioWhenIdle() {
    PortAudioState& state = portAudio();
    // Pa_Terminate would close streams still in use, so with one open the caller gets the device
    // list of the last start.
    if (state.openStreams > 0) return;
    if (state.running) Pa_Terminate();
    state.running = false;
    startPortAudio();
}

// Shared by takesRate() and open(), so the format that is checked is the one that is opened.
PaStreamParameters streamParameters(const PaDeviceInfo& info, int index, std::uint32_t channels) {
    PaStreamParameters parameters{};
    parameters.device = index;
    parameters.channelCount = static_cast<int>(channels);
    // Non-interleaved makes the callback's output an array of channel pointers, which is the shape
    // its cast relies on.
    parameters.sampleFormat = paFloat32 | paNonInterleaved;
    parameters.suggestedLatency = info.defaultLowOutputLatency;
    return parameters;
}

// ---- Render path [render-thread]: PortAudio's callback; no allocation, lock or wait ----
int renderCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* userData) {
    auto* device = static_cast<PortAudioOutputDevice*>(userData);
    device->renderPlan()->render(static_cast<AUAudioFrameCount>(frames), static_cast<float* const*>(output));
    return paContinue;
}

} // namespace

// ---- The system ---------------------------------------------------------------------------------

PortAudioSystem& PortAudioSystem::instance() {
    static PortAudioSystem system;
    return system;
}

std::vector<SystemOutputDevice> PortAudioSystem::outputDevices(bool fresh, std::string& reason) {
    std::vector<SystemOutputDevice> devices;
    // Before the first start there is nothing to reread: portAudioFailure() below starts the
    // library, which reads the devices.
    if (fresh && portAudio().tried) restartPortAudioWhenIdle();
    if (!portAudioFailure().empty()) {
        reason = portAudioFailure();
        return devices;
    }
    // Negative when there is no default, so no entry is then marked as such.
    const PaDeviceIndex defaultIndex = Pa_GetDefaultOutputDevice();
    const PaDeviceIndex count = Pa_GetDeviceCount(); // negative: an error, no devices
    for (PaDeviceIndex index = 0; index < count; ++index) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        // Skipping inputs makes positions differ from PortAudio's indexes: if 0 is a microphone
        // and 1 a speaker, the first entry carries index 1.
        if (!info || info->maxOutputChannels < 1) continue;
        devices.push_back({index, info->name ? info->name : "?", info->defaultSampleRate,
                           static_cast<std::uint32_t>(info->maxOutputChannels), index == defaultIndex});
    }
    return devices;
}

bool PortAudioSystem::takesRate(const SystemOutputDevice& device, std::uint32_t channels, double rate) {
    const PaDeviceInfo* info = portAudioFailure().empty() ? Pa_GetDeviceInfo(device.index) : nullptr;
    if (!info) return false;
    const PaStreamParameters parameters = streamParameters(*info, device.index, channels);
    return Pa_IsFormatSupported(nullptr, &parameters, rate) == paFormatIsSupported;
}

std::unique_ptr<AudioOutputDevice> PortAudioSystem::open(const SystemOutputDevice& device, AudioOutputChoice::Kind kind,
                                                         double rate, std::uint32_t channels,
                                                         AUAudioFrameCount framesPerBlock, std::string& reason) {
    const PaDeviceInfo* info = portAudioFailure().empty() ? Pa_GetDeviceInfo(device.index) : nullptr;
    if (!info || info->maxOutputChannels < 1) {
        reason = "PortAudio no longer has it";
        return nullptr;
    }
    std::unique_ptr<PortAudioOutputDevice> opened(new PortAudioOutputDevice());
    opened->deviceKind = kind;
    opened->deviceName = device.name;
    opened->rate = rate;
    opened->channels = channels;
    opened->frames = framesPerBlock;
    const PaStreamParameters parameters = streamParameters(*info, device.index, channels);
    PaStream* stream = nullptr;
    const PaError error =
        Pa_OpenStream(&stream, nullptr, &parameters, rate, framesPerBlock, paNoFlag, renderCallback, opened.get());
    if (error != paNoError) {
        reason = Pa_GetErrorText(error);
        return nullptr;
    }
    opened->stream = stream;
    // Counted only once the stream is stored, pairing with the destructor, which closes and
    // decrements only when it has a stream.
    ++portAudio().openStreams;
    return opened;
}

// ---- The device ---------------------------------------------------------------------------------

PortAudioOutputDevice::~PortAudioOutputDevice() {
    stop();
    if (stream) {
        Pa_CloseStream(stream);
        --portAudio().openStreams;
    }
}

std::string PortAudioOutputDevice::description() const {
    // Holds only the numbers; the name is joined as a string, so a long one is not cut. 48000, 2
    // and 512 give ", 48000 Hz, 2 channels, 512-frame blocks".
    char text[160];
    std::snprintf(text, sizeof(text), ", %.0f Hz, %u channels, %u-frame blocks", rate, channels, frames);
    const char* what = deviceKind == AudioOutputChoice::Kind::device ? "output device \"" : "default output \"";
    return what + deviceName + "\" (PortAudio)" + text;
}

bool PortAudioOutputDevice::start(RenderPlan& renderPlan, NSError* outError) {
    // Set before the stream starts, since the callback may run before Pa_StartStream returns. Only
    // the pointer is kept, so the plan must outlive the playing.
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
    // Lets the destructor call stop() again after an explicit stop without reaching PortAudio
    // twice.
    started = false;
}

} // namespace platform
