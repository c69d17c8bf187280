/*
 * Builds the events the tests send, runs the processor block by block and measures the samples it
 * writes. The rig's constructor brings the plugin to the processing state and points one
 * ProcessData at the rig's own buffers and queues. Events and parameter changes then gather in
 * those queues until a block hands them over and empties them. Rendering repeats that step and
 * joins the left channel, which the two measuring functions can read.
 */
#include "instrumentrig.h"

#include "offlinehost/frequency.h"
#include "offlinehost/levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace instrumenttest {

namespace {
// Zeroes the whole event first, so fields a builder leaves alone, such as noteOn.tuning, read as
// 0.
Event blankEvent(int32 offset, Event::Type type) {
    Event e;
    std::memset(&e, 0, sizeof e);
    e.sampleOffset = offset;
    e.type = type;
    return e;
}
} // namespace

Event noteOnEvent(int32 offset, int16 pitch, int32 noteId, float velocity, int16 channel) {
    Event e = blankEvent(offset, Event::noteOnEvent);
    e.noteOn.channel = channel;
    e.noteOn.pitch = pitch;
    e.noteOn.velocity = velocity;
    e.noteOn.noteId = noteId;
    return e;
}

Event noteOffEvent(int32 offset, int16 pitch, int32 noteId, int16 channel) {
    Event e = blankEvent(offset, Event::noteOffEvent);
    e.noteOff.channel = channel;
    e.noteOff.pitch = pitch;
    e.noteOff.noteId = noteId;
    return e;
}

Event expressionEvent(int32 offset, NoteExpressionTypeId type, int32 noteId, double value) {
    Event e = blankEvent(offset, Event::noteExpressionValueEvent);
    e.noteExpressionValue.noteExpressionType = type;
    e.noteExpressionValue.noteId = noteId;
    e.noteExpressionValue.value = value;
    return e;
}

Event pressureEvent(int32 offset, int16 pitch, int32 noteId, float pressure, int16 channel) {
    Event e = blankEvent(offset, Event::polyPressureEvent);
    e.polyPressure.channel = channel;
    e.polyPressure.pitch = pitch;
    e.polyPressure.pressure = pressure;
    e.polyPressure.noteId = noteId;
    return e;
}

InstrumentRig::InstrumentRig(double rate, int32 size)
    : sampleRate(rate), blockSize(size), plugin(static_cast<Instrument::Processor*>(
                                             static_cast<IComponent*>(Instrument::Processor::create()))) {
    // The vectors get their full size before channels takes raw pointers into them; resizing one
    // later would leave its pointer dangling.
    leftChannel.assign(static_cast<std::size_t>(size), 0.0f);
    rightChannel.assign(static_cast<std::size_t>(size), 0.0f);
    channels[0] = leftChannel.data();
    channels[1] = rightChannel.data();
    outputBus.numChannels = 2;
    outputBus.channelBuffers32 = channels;

    EXPECT_EQ(resultOk, plugin->startUp(&host));
    ProcessingSetup setup;
    setup.sampleRate = rate;
    setup.maxSamplesPerBlock = size;
    EXPECT_EQ(resultOk, plugin->configureProcessing(setup));
    EXPECT_EQ(resultOk, plugin->activate(1));
    EXPECT_EQ(resultOk, plugin->enableProcessing(1));

    data.numOutputs = 1;
    data.outputs = &outputBus;
    data.inputEvents = &events;
    data.inputParameterChanges = &input;
    data.outputParameterChanges = &output;
}

// Takes the constructor's steps back in reverse order, while host and the buffers still exist.
InstrumentRig::~InstrumentRig() {
    plugin->enableProcessing(0);
    plugin->activate(0);
    plugin->shutDown();
}

void InstrumentRig::add(Event event) { EXPECT_EQ(resultOk, events.addEvent(event)); }

void InstrumentRig::setParameter(ParameterId id, ParamValue value) {
    int32 index = 0;
    IParamValueQueue* queue = input.addParameterData(id, index);
    ASSERT_NE(nullptr, queue);
    int32 point = 0;
    // The change sits at offset 0, so it belongs to the start of the next block.
    queue->addPoint(0, value, point);
}

ResultCode InstrumentRig::block(int32 frames) {
    data.numSamples = frames;
    // output is emptied before the call, so its changes stay readable until the next block; the
    // inputs are emptied after it, so nothing is sent twice.
    output.clearQueue();
    const ResultCode result = plugin->processBlock(data);
    events.clear();
    input.clearQueue();
    return result;
}

std::vector<float> InstrumentRig::render(int32 frames) {
    std::vector<float> samples;
    samples.reserve(static_cast<std::size_t>(frames));
    for (int32 done = 0; done < frames; done += blockSize) {
        // The last block may be shorter: 600 frames at a block size of 256 run as 256, 256 and 88.
        const int32 count = std::min(blockSize, frames - done);
        EXPECT_EQ(resultOk, block(count));
        samples.insert(samples.end(), leftChannel.begin(), leftChannel.begin() + count);
    }
    return samples;
}

double measuredFrequency(const std::vector<float>& samples, double sampleRate) {
    return estimateFrequency(samples.data(), samples.size(), sampleRate).value_or(0.0);
}

double rms(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    // An end past the samples is cut to their count; an empty or reversed range then answers 0
    // before from is used as an offset.
    to = std::min(to, samples.size());
    if (from >= to) return 0.0;
    return measureLevels(samples.data() + from, to - from).rms;
}

} // namespace instrumenttest
