// Fuzzes the wrapper's render path with what a host hands it: a linked list of render events built
// from the input (parameter and ramp events with any address and value, NaN included; MIDI and
// system-exclusive events with any bytes, lengths beyond their record and sample times; MIDI event
// lists of MIDI 1.0 and 2.0 packets, and unknown types), through the wrapper's own block
// (internalRenderBlock), with MPE processing switched on and off and arbitrary zones, arbitrary
// frame counts, time stamps, output lists (null or short buffers), pull blocks (failing, or
// pointing the input elsewhere) and action flags; or through the block hosts call (renderBlock),
// with MIDI scheduled in front of the events. The plug-in is a mock instrument with a stereo
// input, its MIDI mapping, note expressions and a program list, created once; its processBlock
// checks what it is given.
// Every record lives in an allocation of exactly its size (a type-8 record of 24 bytes whatever its
// length says; a MIDI event list as its packets lay it out, with any word counts and packet counts,
// cut at the platform's storage bound), so the address sanitizer catches any read beyond it. Checks:
//   - a call answers noErr, kAudioUnitErr_TooManyFramesToProcess (exactly above the frames
//     allocated) or kAudioUnitErr_InvalidParameter; the plug-in runs once for every call that
//     answers noErr with frames, never otherwise;
//   - the plug-in gets numSamples equal to the frames asked and every channel pointer holding that
//     many samples (all of them written and read), at most 128 input events, each a note on or off
//     with channel 0..15, pitch 0..127, velocity 0..1 and a note identifier above 0, a polyphonic
//     pressure 0..1 without identifier, or a finite note-expression value of a note; parameter
//     queues with strictly ascending offsets;
//   - after a call that answers noErr every buffer of the host's output list holds the frames (all
//     of them read).
// The main thread's work (the parameter tree hearing of render edits) runs after every input.
#include "support/fuzzcheck.h"
#include "support/wrapperrig.h"
#include "testsupport/mockpresets.h"
#include "testsupport/wrappertestseam.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;
using fuzzsupport::check;

namespace {

constexpr platform::AUAudioFrameCount maxFrames = 256;

// What the plug-in saw in the current call.
int processCalls = 0;
int32 expectedSamples = 0;

volatile float sink = 0;

ResultCode checkProcess(ProcessData& data) {
    ++processCalls;
    check(data.numSamples == expectedSamples, "the plug-in processes the frames asked", data.numSamples);
    check(data.symbolicSampleSize == sampleSize32, "32-bit samples");
    for (int32 b = 0; b < data.numInputs; ++b)
        for (int32 c = 0; c < data.inputs[b].numChannels; ++c) {
            const float* samples = data.inputs[b].channelBuffers32[c];
            check(samples != nullptr, "every input channel has samples");
            float sum = 0;
            for (int32 f = 0; f < data.numSamples; ++f) sum += samples[f];
            sink = sum;
        }
    for (int32 b = 0; b < data.numOutputs; ++b)
        for (int32 c = 0; c < data.outputs[b].numChannels; ++c) {
            float* samples = data.outputs[b].channelBuffers32[c];
            check(samples != nullptr, "every output channel has samples");
            for (int32 f = 0; f < data.numSamples; ++f) samples[f] = 0.25f;
        }

    check(data.inputEvents != nullptr && data.processContext != nullptr, "events and context are there");
    const int32 count = data.inputEvents->getEventCount();
    check(count >= 0 && count <= 128, "at most 128 input events", count);
    for (int32 i = 0; i < count; ++i) {
        Event e;
        check(data.inputEvents->getEvent(i, e) == resultOk, "every counted event can be read");
        check(e.busIndex == 0, "events are for bus 0");
        switch (e.type) {
        case Event::noteOnEvent:
            check(e.noteOn.channel >= 0 && e.noteOn.channel <= 15 && e.noteOn.pitch >= 0 && e.noteOn.pitch <= 127,
                  "a note on has a MIDI channel and pitch");
            check(e.noteOn.velocity >= 0.0f && e.noteOn.velocity <= 1.0f && e.noteOn.noteId > 0, "a note on's velocity and identifier");
            break;
        case Event::noteOffEvent:
            check(e.noteOff.channel >= 0 && e.noteOff.channel <= 15 && e.noteOff.pitch >= 0 && e.noteOff.pitch <= 127,
                  "a note off has a MIDI channel and pitch");
            check(e.noteOff.velocity >= 0.0f && e.noteOff.velocity <= 1.0f && e.noteOff.noteId > 0, "a note off's velocity and identifier");
            break;
        case Event::polyPressureEvent:
            check(e.polyPressure.pressure >= 0.0f && e.polyPressure.pressure <= 1.0f && e.polyPressure.noteId == -1,
                  "polyphonic pressure");
            break;
        case Event::noteExpressionValueEvent:
            check(std::isfinite(e.noteExpressionValue.value) && e.noteExpressionValue.noteId > 0, "a note expression value");
            break;
        default: fuzzsupport::fail("an event of a kind the wrapper does not make", e.type);
        }
    }
    IParameterChanges* changes = data.inputParameterChanges;
    check(changes != nullptr, "input parameter changes are there");
    for (int32 q = 0; q < changes->getParameterCount(); ++q) {
        IParamValueQueue* queue = changes->getParameterData(q);
        check(queue != nullptr, "every counted queue is there");
        int32 previous = INT32_MIN;
        for (int32 p = 0; p < queue->getPointCount(); ++p) {
            int32 offset = 0;
            ParamValue value = 0;
            check(queue->getPoint(p, offset, value) == resultOk, "every counted point can be read");
            check(p == 0 || offset > previous, "offsets ascend strictly");
            previous = offset;
        }
    }
    // The plug-in's own output: a parameter change and as many events as the list takes.
    int32 index = 0;
    if (IParamValueQueue* queue = data.outputParameterChanges->addParameterData(200, index))
        queue->addPoint(data.numSamples / 2, 0.5, index);
    Event noteOff{};
    noteOff.type = Event::noteOffEvent;
    while (data.outputEvents && data.outputEvents->addEvent(noteOff) == resultOk) {
    }
    return resultOk;
}

struct Rig {
    Rig() {
        fuzzsupport::loadModule("22");
        testsupport::PluginConfig config = testsupport::instrumentConfig();
        config.component.audioInputs = {{"Side In", arrangementStereo}};
        config.component.onProcess = checkProcess;
        config.component.processRecordCapacity = 0;
        testsupport::ControllerConfig& c = config.controller;
        c.answersUnitInfo = true;
        c.parameters.push_back(testsupport::makeParameter(500, "Program", 1,
                                                          ParameterInfo::flagProgramChange | ParameterInfo::flagList, 2));
        c.units = {testsupport::makeUnit(rootUnitId, -1, "Root"), testsupport::makeUnit(1, rootUnitId, "Main", 100)};
        c.programLists = {{100, "Factory", {"Init", "Warm", "Bright"}}};
        c.channelUnits = {{mediaTypeEvent, directionInput, 0, -1, 1}};
        plugin = testsupport::MockPlugin::create(config, 64);
        fuzzsupport::hostPlugin(plugin);
        unit = fuzzsupport::makeWrapper();
        check(unit && AUv3WrapperTestSeam::processor(*unit), "the wrapper loads the mock");
        unit->setMusicalContextBlock(platform::makeBlock<platform::AUHostMusicalContextBlock>(
            [this](double* tempo, double* numerator, platform::NSInteger* denominator, double* beat,
                   platform::NSInteger* toNextBeat, double* downbeat) {
                if (tempo) *tempo = musical[0];
                if (numerator) *numerator = musical[1];
                if (denominator) *denominator = whole[0];
                if (beat) *beat = musical[3];
                if (toNextBeat) *toNextBeat = whole[1];
                if (downbeat) *downbeat = musical[5];
                return true;
            }));
        unit->setTransportStateBlock(platform::makeBlock<platform::AUHostTransportStateBlock>(
            [this](platform::AUHostTransportStateFlags* flags, double* position, double* cycleStart, double* cycleEnd) {
                if (flags) *flags = transportFlags;
                if (position) *position = musical[6];
                if (cycleStart) *cycleStart = musical[7];
                if (cycleEnd) *cycleEnd = musical[0];
                return true;
            }));
        check(unit->setMaximumFramesToRender(maxFrames), "the frame limit can be set");
        check(unit->allocateRenderResourcesAndReturnError(nullptr), "render resources are allocated");
        block = unit->internalRenderBlock();
        check(static_cast<bool>(block), "the wrapper has a render block");
    }

    std::shared_ptr<testsupport::MockPlugin> plugin;
    std::shared_ptr<AUv3Wrapper> unit;
    platform::AUInternalRenderBlock block;
    // What the host's context blocks answer, set by each input.
    double musical[8] = {};
    platform::NSInteger whole[2] = {};
    platform::AUHostTransportStateFlags transportFlags = 0;
};

double anyDouble(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return in.ConsumeBool() ? 1e300 : -std::numeric_limits<double>::infinity();
    case 2: return in.ConsumeFloatingPoint<double>();
    default: return static_cast<double>(in.ConsumeIntegralInRange<int>(-100, 1000));
    }
}

// A word of a Universal MIDI Packet: mostly the first word of a channel-voice message (MIDI 1.0 or
// 2.0, any status, well-formed keys), so that notes, controllers and per-note values are reached.
uint32_t packetWord(FuzzedDataProvider& in) {
    const uint32_t word = in.ConsumeIntegral<uint32_t>();
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return 0x20000000u | (word & 0x0F0F7F7Fu) | 0x00800000u | (word & 0x00700000u);
    case 1: return 0x40000000u | (word & 0x0FFF7FFFu);
    default: return word;
    }
}

// A type-10 record: a MIDI event list laid out as its packets declare them, cut at the platform's
// storage bound. A list that declares more packets than it was given holds the whole bound (zeros
// after its packets), as a host's storage must.
std::vector<uint8_t> makeEventList(FuzzedDataProvider& in) {
    const std::size_t header = offsetof(platform::AUMIDIEventList, eventList) + platform::kMIDIEventListHeaderSize;
    std::vector<uint8_t> bytes(header, 0);
    const auto put = [&bytes](uint32_t word) {
        const auto* at = reinterpret_cast<const uint8_t*>(&word);
        bytes.insert(bytes.end(), at, at + sizeof word);
    };
    const int packets = in.ConsumeIntegralInRange<int>(0, 6);
    for (int p = 0; p < packets && bytes.size() < platform::AUMIDIEventListMaxBytes; ++p) {
        put(in.ConsumeIntegral<uint32_t>()); // time stamp, not used
        put(in.ConsumeIntegral<uint32_t>());
        const uint32_t words = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 8)
                                                : (in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(60, 70)
                                                                    : in.ConsumeIntegral<uint32_t>());
        put(words);
        // Every word it declares is there (zeros once the input ends), up to the bound.
        for (uint32_t w = 0; w < words && bytes.size() < platform::AUMIDIEventListMaxBytes; ++w)
            put(in.remaining_bytes() > 0 ? packetWord(in) : 0);
    }
    const uint32_t declared = in.ConsumeBool() ? static_cast<uint32_t>(packets) : in.ConsumeIntegral<uint32_t>();
    if (declared > static_cast<uint32_t>(packets)) bytes.resize(platform::AUMIDIEventListMaxBytes, 0);
    bytes.resize(std::min(bytes.size(), platform::AUMIDIEventListMaxBytes));
    auto* list = reinterpret_cast<platform::MIDIEventList*>(bytes.data() + offsetof(platform::AUMIDIEventList, eventList));
    list->protocol = in.ConsumeBool() ? platform::kMIDIProtocol_2_0 : static_cast<platform::MIDIProtocolID>(in.ConsumeIntegral<int32_t>());
    list->numPackets = declared;
    return bytes;
}

// One render event record, in an allocation of exactly its size.
std::unique_ptr<uint8_t[]> makeRecord(FuzzedDataProvider& in, platform::AUEventSampleTime blockStart) {
    static constexpr uint8_t types[] = {1, 2, 8, 8, 8, 9, 10};
    const uint8_t type = in.ConsumeBool() ? types[in.ConsumeIntegralInRange<int>(0, 6)] : in.ConsumeIntegral<uint8_t>();
    const platform::AUEventSampleTime time =
        in.ConsumeBool() ? blockStart + in.ConsumeIntegralInRange<int>(-8, 300) : in.ConsumeIntegral<platform::AUEventSampleTime>();
    std::size_t size = sizeof(platform::AURenderEventHeader);
    uint16_t length = 0;
    if (type == platform::AURenderEventParameter || type == platform::AURenderEventParameterRamp) {
        size = sizeof(platform::AUParameterEvent);
    } else if (type == platform::AURenderEventMIDI || type == platform::AURenderEventMIDISysEx) {
        length = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint16_t>(0, 4) : in.ConsumeIntegral<uint16_t>();
        // A system-exclusive record's storage holds its bytes (up to what the platform carries);
        // a type-8 record is the 24-byte record, whatever its length says.
        if (type == platform::AURenderEventMIDISysEx)
            size = std::max(size, platform::AUMIDIEventBytesOffset + std::min<std::size_t>(length, 600));
    }
    std::vector<uint8_t> fill;
    if (type == platform::AURenderEventMIDIEventList) {
        fill = makeEventList(in);
        size = fill.size();
    } else {
        fill = in.ConsumeBytes<uint8_t>(size);
    }
    std::unique_ptr<uint8_t[]> record(new uint8_t[size]);
    std::memset(record.get(), 0, size);
    if (!fill.empty()) std::memcpy(record.get(), fill.data(), fill.size());
    auto* head = reinterpret_cast<platform::AURenderEventHeader*>(record.get());
    head->next = nullptr;
    head->eventSampleTime = time;
    head->eventType = static_cast<platform::AURenderEventType>(type);
    // By its type, not its size: a system-exclusive record of 19 bytes is as long as a parameter one.
    if (type == platform::AURenderEventParameter || type == platform::AURenderEventParameterRamp) {
        auto* parameter = reinterpret_cast<platform::AUParameterEvent*>(record.get());
        static constexpr platform::AUParameterAddress known[] = {200, 201, 202, 500, 0xFFFFFFFFull, 0x1'0000'00C8ull};
        if (in.ConsumeBool()) parameter->parameterAddress = known[in.ConsumeIntegralInRange<int>(0, 5)];
    } else if (type == platform::AURenderEventMIDI || type == platform::AURenderEventMIDISysEx) {
        auto* midi = reinterpret_cast<platform::AUMIDIEvent*>(record.get());
        midi->length = length;
        // Mostly well-formed channel messages, so that the notes and controllers are reached.
        if (type == platform::AURenderEventMIDI && in.ConsumeBool()) {
            static constexpr uint8_t statuses[] = {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0};
            midi->data[0] = static_cast<uint8_t>(statuses[in.ConsumeIntegralInRange<int>(0, 6)] | in.ConsumeIntegralInRange<int>(0, 15));
            midi->data[1] &= 0x7F;
            midi->data[2] &= 0x7F;
        }
    }
    return record;
}

// A buffer of the host's own memory, or none.
struct HostBuffer {
    std::unique_ptr<float[]> samples;
    uint32_t frames = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    FuzzedDataProvider in(data, size);
    AUv3Wrapper& unit = *rig.unit;

    unit.enableMPESupport(in.ConsumeBool());
    if (in.ConsumeBool()) {
        if (in.ConsumeBool())
            unit.setMPEInputDeviceMasterChannel(in.ConsumeIntegral<int32>(), in.ConsumeIntegral<int32>(), in.ConsumeIntegral<int32>());
        else
            unit.setMPEInputDeviceMasterChannel(0, in.ConsumeIntegralInRange<int32>(0, 15), in.ConsumeIntegralInRange<int32>(0, 15));
    }
    for (double& value : rig.musical) value = anyDouble(in);
    for (platform::NSInteger& value : rig.whole) value = in.ConsumeIntegral<platform::NSInteger>();
    rig.transportFlags = in.ConsumeIntegral<platform::AUHostTransportStateFlags>();

    const int calls = in.ConsumeIntegralInRange<int>(1, 4);
    for (int call = 0; call < calls && in.remaining_bytes() > 0; ++call) {
        platform::AudioTimeStamp stamp{};
        stamp.mSampleTime = in.ConsumeBool() ? static_cast<double>(in.ConsumeIntegralInRange<int>(0, 1 << 20)) : anyDouble(in);
        stamp.mHostTime = in.ConsumeIntegral<uint64_t>();
        const platform::AUEventSampleTime blockStart =
            std::isfinite(stamp.mSampleTime) && std::fabs(stamp.mSampleTime) < 1e15 ? static_cast<platform::AUEventSampleTime>(stamp.mSampleTime) : 0;
        const auto frames = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, maxFrames + 2) : maxFrames;
        const platform::NSInteger bus = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<platform::NSInteger>(-1, 2);

        // The render events, in host order.
        std::vector<std::unique_ptr<uint8_t[]>> records;
        const int eventCount = in.ConsumeIntegralInRange<int>(0, 24);
        for (int i = 0; i < eventCount; ++i) records.push_back(makeRecord(in, blockStart));
        for (std::size_t i = 0; i + 1 < records.size(); ++i)
            reinterpret_cast<platform::AURenderEventHeader*>(records[i].get())->next =
                reinterpret_cast<platform::AURenderEvent*>(records[i + 1].get());
        const auto* events = records.empty() ? nullptr : reinterpret_cast<const platform::AURenderEvent*>(records[0].get());

        // The host's output list: buffers of its own (some shorter than the call), or null ones.
        const auto bufferCount = in.ConsumeIntegralInRange<uint32_t>(0, 3);
        platform::AudioBufferListPtr output = platform::allocateAudioBufferList(bufferCount);
        std::vector<HostBuffer> memory(bufferCount);
        for (uint32_t j = 0; j < bufferCount; ++j) {
            platform::AudioBuffer& buffer = output->buffer(j);
            buffer.mNumberChannels = 1;
            if (in.ConsumeBool()) {
                memory[j].frames = in.ConsumeBool() ? frames : in.ConsumeIntegralInRange<uint32_t>(0, maxFrames);
                memory[j].samples.reset(new float[memory[j].frames]);
                buffer.mData = memory[j].samples.get();
                buffer.mDataByteSize = memory[j].frames * sizeof(float);
            }
        }

        // The pull block: answers noErr or fails; may point the input at memory of its own.
        const auto pullAnswer = in.ConsumeBool() ? platform::noErr : in.ConsumeIntegral<platform::OSStatus>();
        const bool redirect = in.ConsumeBool();
        const auto pulledFrames = in.ConsumeIntegralInRange<uint32_t>(0, maxFrames);
        std::vector<std::unique_ptr<float[]>> pulledMemory;
        platform::AURenderPullInputBlock pull;
        if (in.ConsumeIntegralInRange<int>(0, 3) != 0)
            pull = platform::makeBlock<platform::AURenderPullInputBlock>(
                [&](platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp*, platform::AUAudioFrameCount,
                    platform::NSInteger, platform::AudioBufferList* input) -> platform::OSStatus {
                    if (redirect && input)
                        for (uint32_t j = 0; j < input->mNumberBuffers; ++j) {
                            pulledMemory.emplace_back(new float[pulledFrames]());
                            input->buffer(j).mData = pulledMemory.back().get();
                            input->buffer(j).mDataByteSize = pulledFrames * sizeof(float);
                        }
                    return pullAnswer;
                });
        platform::AudioUnitRenderActionFlags flags = in.ConsumeIntegral<platform::AudioUnitRenderActionFlags>();

        // The wrapper's own block, or the block hosts call, with MIDI scheduled for it in front of
        // the call's own events.
        const bool throughHostBlock = in.ConsumeBool();
        if (throughHostBlock) {
            for (int i = in.ConsumeIntegralInRange<int>(0, 4); i > 0; --i) {
                const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(1, 40));
                const platform::AUEventSampleTime time = in.ConsumeBool()
                                                             ? platform::AUEventSampleTimeImmediate + in.ConsumeIntegralInRange<int>(0, 300)
                                                             : in.ConsumeIntegral<platform::AUEventSampleTime>();
                if (!bytes.empty())
                    (*unit.scheduleMIDIEventBlock())(time, in.ConsumeIntegral<uint8_t>(),
                                                     static_cast<platform::NSInteger>(bytes.size()), bytes.data());
            }
        }
        const platform::AURenderBlock& hostBlock = unit.renderBlock();
        processCalls = 0;
        expectedSamples = static_cast<int32>(frames);
        platform::AudioUnitRenderActionFlags* flagsArgument = in.ConsumeBool() ? &flags : nullptr;
        const platform::OSStatus status =
            throughHostBlock ? (*hostBlock)(flagsArgument, &stamp, frames, bus, output.get(), events, pull)
                             : (*rig.block)(flagsArgument, &stamp, frames, bus, output.get(), events, pull);
        if (frames > maxFrames) {
            check(status == platform::kAudioUnitErr_TooManyFramesToProcess, "too many frames are refused", status);
        } else {
            check(status == platform::noErr || status == platform::kAudioUnitErr_InvalidParameter,
                  "a render call succeeds or refuses an output list it cannot fill", status);
        }
        check(processCalls == (status == platform::noErr && frames > 0 ? 1 : 0), "the plug-in runs once per call with frames");
        if (status == platform::noErr && frames > 0) {
            for (uint32_t j = 0; j < output->mNumberBuffers; ++j) {
                const platform::AudioBuffer& buffer = output->buffer(j);
                check(buffer.mData != nullptr && buffer.mDataByteSize == frames * sizeof(float),
                      "every output buffer holds the frames", j);
                float sum = 0;
                for (uint32_t f = 0; f < frames; ++f) sum += static_cast<const float*>(buffer.mData)[f];
                sink = sum;
            }
        }
    }
    fuzzsupport::runMainThread();
    return 0;
}
