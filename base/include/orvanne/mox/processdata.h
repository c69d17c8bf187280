// The records of one processing call: setup, buses, timing and the call's data.
#pragma once

#include "orvanne/mox/moxtypes.h"

#include <cstddef>

namespace Orvanne::Mox {

// Forward declarations suffice here because the records hold only pointers to these interfaces;
// code that calls through them needs the full definitions.
class IParameterChanges;
class IEventList;

// Handed to configureProcessing before processing starts.
struct ProcessingSetup {
    // The asserts below do not tell processMode and symbolicSampleSize apart: both are int32, so
    // swapping them keeps every checked offset. Their order rests on this declaration alone.
    int32 processMode = processModeRealtime;
    int32 symbolicSampleSize = sampleSize32;
    int32 maxSamplesPerBlock = 0;
    double sampleRate = 0;
};
static_assert(sizeof(ProcessingSetup) == 24);
static_assert(offsetof(ProcessingSetup, maxSamplesPerBlock) == 8);
// The three int32 fields end at byte 12, and four padding bytes bring the double to 16.
static_assert(offsetof(ProcessingSetup, sampleRate) == 16);

// The channels of one audio bus for one block.
struct AudioBusBuffers {
    int32 numChannels = 0;
    // One bit per channel covers channels 0 to 63. With both channels of a stereo bus silent the
    // value is 0x3. Build a bit from a 64-bit one, since shifting a plain int fails for high
    // channels.
    uint64 silenceFlags = 0; // bit n: channel n is silent
    // The three members are one pointer seen under different types, so setting one sets them all
    // and the record stays at 24 bytes. The union does not record which sample type applies;
    // symbolicSampleSize in ProcessData carries that.
    union {
        void** channelBuffers = nullptr; // numChannels sample pointers
        float** channelBuffers32;
        double** channelBuffers64;
    };
};
static_assert(sizeof(AudioBusBuffers) == 24);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8);
static_assert(offsetof(AudioBusBuffers, channelBuffers) == 16);

struct Chord {
    uint8 keyNote = 0;
    uint8 rootNote = 0;
    int16 chordMask = 0;
};

struct FrameRate {
    uint32 framesPerSecond = 0;
    uint32 flags = 0;
};

// Timing and transport of one block.
struct ProcessContext {
    // Bits of state.
    enum StatesAndFlags : uint32 {
        // The enumerators are single bits that combine in state: 0x602 is playing,
        // projectTimeMusicValid and tempoValid together.
        playing = 0x2,
        cycleActive = 0x4,
        recording = 0x8,
        systemTimeValid = 0x100,
        projectTimeMusicValid = 0x200,
        tempoValid = 0x400,
        barPositionValid = 0x800,
        cycleValid = 0x1000,
        timeSigValid = 0x2000,
        smpteValid = 0x4000,
        clockValid = 0x8000,
        continousTimeValid = 0x20000,
        chordValid = 0x40000,
    };

    // Starts at 0, so a fresh context has no validity bit set, and zeros in the fields below are
    // not marked as real values.
    uint32 state = 0;
    double sampleRate = 0;
    int64 projectTimeSamples = 0;
    int64 systemTime = 0;
    int64 continousTimeSamples = 0;
    double projectTimeMusic = 0;
    double barPositionMusic = 0;
    double cycleStartMusic = 0;
    double cycleEndMusic = 0;
    double tempo = 0;
    int32 timeSigNumerator = 0;
    int32 timeSigDenominator = 0;
    // Takes exactly four bytes, 88 to 91, which puts smpteOffsetSubframes at 92 without padding.
    Chord chord;
    int32 smpteOffsetSubframes = 0;
    FrameRate frameRate;
    int32 samplesToNextClock = 0;
};
static_assert(sizeof(ProcessContext) == 112);
static_assert(offsetof(ProcessContext, sampleRate) == 8);
static_assert(offsetof(ProcessContext, projectTimeSamples) == 16);
static_assert(offsetof(ProcessContext, systemTime) == 24);
static_assert(offsetof(ProcessContext, continousTimeSamples) == 32);
static_assert(offsetof(ProcessContext, projectTimeMusic) == 40);
static_assert(offsetof(ProcessContext, barPositionMusic) == 48);
static_assert(offsetof(ProcessContext, cycleStartMusic) == 56);
static_assert(offsetof(ProcessContext, cycleEndMusic) == 64);
static_assert(offsetof(ProcessContext, tempo) == 72);
static_assert(offsetof(ProcessContext, timeSigNumerator) == 80);
static_assert(offsetof(ProcessContext, timeSigDenominator) == 84);
static_assert(offsetof(ProcessContext, chord) == 88);
static_assert(offsetof(ProcessContext, smpteOffsetSubframes) == 92);
static_assert(offsetof(ProcessContext, frameRate) == 96);
static_assert(offsetof(ProcessContext, samplesToNextClock) == 104);

// Everything one processBlock call works on.
struct ProcessData {
    int32 processMode = processModeRealtime;
    int32 symbolicSampleSize = sampleSize32;
    int32 numSamples = 0;
    // Counts buses, not channels. For one stereo input, numInputs is 1 and inputs[0].numChannels
    // is 2.
    int32 numInputs = 0;
    int32 numOutputs = 0;
    // These raw pointers are borrowed: the record has no destructor, so whoever fills it must keep
    // the targets alive during the call.
    AudioBusBuffers* inputs = nullptr;
    AudioBusBuffers* outputs = nullptr;
    IParameterChanges* inputParameterChanges = nullptr;
    IParameterChanges* outputParameterChanges = nullptr;
    IEventList* inputEvents = nullptr;
    IEventList* outputEvents = nullptr;
    ProcessContext* processContext = nullptr;
};
// Five int32 fields take 20 bytes, four bytes of padding follow, and seven 8-byte pointers end at
// 80. The check therefore holds only where pointers are 64 bits wide.
static_assert(sizeof(ProcessData) == 80);
static_assert(offsetof(ProcessData, numSamples) == 8);
static_assert(offsetof(ProcessData, numInputs) == 12);
static_assert(offsetof(ProcessData, numOutputs) == 16);
static_assert(offsetof(ProcessData, inputs) == 24);
static_assert(offsetof(ProcessData, outputs) == 32);
static_assert(offsetof(ProcessData, inputParameterChanges) == 40);
static_assert(offsetof(ProcessData, outputParameterChanges) == 48);
static_assert(offsetof(ProcessData, inputEvents) == 56);
static_assert(offsetof(ProcessData, outputEvents) == 64);
static_assert(offsetof(ProcessData, processContext) == 72);

} // namespace Orvanne::Mox
