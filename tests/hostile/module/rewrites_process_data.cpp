// processBlock writes its output, then rewrites the process data it was handed: the counts, the
// bus arrays, each bus's channel count and pointer array, and the pointers to changes, events and
// context.
#include "hostileplugin.h"

namespace {

constexpr int claimedBuses = 1000;
hostile::AudioBusBuffers ownBuses[claimedBuses];
void* ownChannels[64];

struct Rewriting : hostile::Component {
    hostile::ResultCode processBlock(hostile::ProcessData& data) override {
        Component::processBlock(data);
        for (int i = 0; i < data.numInputs; ++i) {
            data.inputs[i].numChannels = 64;
            data.inputs[i].channelBuffers = ownChannels;
        }
        for (int i = 0; i < data.numOutputs; ++i) {
            data.outputs[i].numChannels = 64;
            data.outputs[i].channelBuffers = ownChannels;
        }
        for (hostile::AudioBusBuffers& bus : ownBuses) {
            bus.numChannels = 64;
            bus.channelBuffers = ownChannels;
        }
        data.numInputs = claimedBuses;
        data.numOutputs = claimedBuses;
        data.inputs = ownBuses;
        data.outputs = ownBuses;
        data.numSamples = -1;
        data.symbolicSampleSize = 12345;
        data.inputParameterChanges = nullptr;
        data.outputParameterChanges = nullptr;
        data.inputEvents = nullptr;
        data.outputEvents = nullptr;
        data.processContext = nullptr;
        return Orvanne::resultOk;
    }
};

} // namespace

hostile::Module& hostile::thisModule() { return hostile::parts<Rewriting>(); }
