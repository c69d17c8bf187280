// What the effect's direct tests share: the two halves made, started and connected through a host
// context; a component handler that records what the controller asks; state blobs; and a stereo
// block of audio with its process data.
#pragma once

#include "examples/effect/effectcontroller.h"
#include "examples/effect/effectprocessor.h"
#include "hosting/hostapplication.h"
#include "hosting/nsdataibstream.h"
#include "hosting/parameterchanges.h"
#include "platform/nsdata.h"
#include "testsupport/recordingcomponenthandler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace effecttest {

using namespace Orvanne;
using namespace Orvanne::Mox;
using namespace Orvanne::Examples::Effect;
using Orvanne::Examples::ParameterSpec;

inline IPtr<EffectProcessor> makeProcessor() {
    return IPtr<EffectProcessor>(static_cast<EffectProcessor*>(static_cast<IComponent*>(EffectProcessor::create())));
}

inline IPtr<EffectController> makeController() {
    return IPtr<EffectController>(
        static_cast<EffectController*>(static_cast<IEditController*>(EffectController::create())));
}

// Records the controller's requests to the host. onRestart runs inside restartComponent.
using RecordingHandler = testsupport::RecordingComponentHandler;

// Processor and controller started with one host context and connected both ways, as a host
// does; the handler is attached.
struct EffectPair {
    EffectPair() {
        processor->startUp(&host);
        controller->startUp(&host);
        controller->connectTo(processor.get());
        processor->connectTo(controller.get());
        controller->attachComponentHandler(&handler);
    }
    ~EffectPair() {
        controller->attachComponentHandler(nullptr);
        controller->disconnectFrom(processor.get());
        processor->disconnectFrom(controller.get());
        controller->shutDown();
        processor->shutDown();
    }

    HostApplication host;
    RecordingHandler handler;
    IPtr<EffectProcessor> processor = makeProcessor();
    IPtr<EffectController> controller = makeController();
};

using Blob = std::vector<std::uint8_t>;

// What save wrote into a fresh stream.
inline Blob saved(const std::function<ResultCode(IBStream*)>& save, ResultCode* result = nullptr) {
    auto data = std::make_shared<platform::NSMutableData>();
    {
        IPtr<NSMutableDataIBStream> stream(new NSMutableDataIBStream(data));
        const ResultCode answer = save(stream);
        if (result) *result = answer;
    }
    return Blob(data->bytes(), data->bytes() + data->length());
}

// A read stream over the first length bytes of blob (all of them by default).
inline IPtr<NSDataIBStream> readerOf(const Blob& blob, std::size_t length = SIZE_MAX) {
    const std::size_t count = std::min(length, blob.size());
    return IPtr<NSDataIBStream>(new NSDataIBStream(platform::NSData::dataWithBytes(blob.data(), count)));
}

// One stereo block: input and output memory, the buses and the process data pointing at them,
// and parameter changes in both directions.
struct StereoBlock {
    explicit StereoBlock(int32 frames) : frames(frames) {
        for (int c = 0; c < 2; ++c) {
            in[c].assign(static_cast<std::size_t>(frames), 0.0f);
            out[c].assign(static_cast<std::size_t>(frames), 0.0f);
            inPointers[c] = in[c].data();
            outPointers[c] = out[c].data();
        }
        inBus.numChannels = 2;
        inBus.channelBuffers32 = inPointers;
        outBus.numChannels = 2;
        outBus.channelBuffers32 = outPointers;
        data.symbolicSampleSize = sampleSize32;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = &inChanges;
        data.outputParameterChanges = &outChanges;
    }

    // A change of id at offset for the next process call.
    void change(ParameterId id, ParamValue value, int32 offset = 0) {
        int32 index = 0;
        int32 point = 0;
        inChanges.addParameterData(id, index)->addPoint(offset, value, point);
    }
    // Fills both input channels with a sine that continues across blocks.
    void sine(double frequency, double amplitude, double sampleRate) {
        for (int32 i = 0; i < frames; ++i) {
            const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(position + i) / sampleRate;
            in[0][static_cast<std::size_t>(i)] = in[1][static_cast<std::size_t>(i)] =
                static_cast<float>(amplitude * std::sin(phase));
        }
    }
    // One process call; then the parameter changes are emptied for the next one.
    ResultCode process(IAudioProcessor& processor) {
        const ResultCode result = processor.processBlock(data);
        inChanges.clearQueue();
        outChanges.clearQueue();
        position += frames;
        return result;
    }

    int32 frames;
    std::int64_t position = 0;
    std::vector<float> in[2];
    std::vector<float> out[2];
    float* inPointers[2] = {};
    float* outPointers[2] = {};
    AudioBusBuffers inBus;
    AudioBusBuffers outBus;
    ParameterChanges inChanges{16};
    ParameterChanges outChanges{16};
    ProcessData data;
};

// Configures processor for 32-bit stereo at sampleRate and starts processing.
inline void startProcessing(IAudioProcessor& processor, IComponent& component, double sampleRate = 48000,
                            int32 maxBlock = 512) {
    SpeakerArrangement stereo[1] = {arrangementStereo};
    SpeakerArrangement stereoOut[1] = {arrangementStereo};
    processor.applyBusArrangements(stereo, 1, stereoOut, 1);
    ProcessingSetup setup;
    setup.sampleRate = sampleRate;
    setup.maxSamplesPerBlock = maxBlock;
    processor.configureProcessing(setup);
    component.activate(true);
    processor.enableProcessing(true);
}

inline double rms(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

} // namespace effecttest
