// Blocks: the callables that hosts and audio units hand each other, with the platform's
// signatures.
//
// A block is a shared, immutable callable: Block<Sig> is a std::shared_ptr to a const
// std::function<Sig>. Copying a block takes a strong reference to it (an atomic count, never an
// allocation), so a render call can keep a host's block alive for its whole length; calling it
// allocates nothing beyond what the callable itself does. A null block is "no block"; makeBlock
// never makes a non-null block around an empty callable.
//
//     AURenderPullInputBlock pull = makeBlock<AURenderPullInputBlock>(
//         [&](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount frames, NSInteger bus,
//             AudioBufferList* data) -> OSStatus { return fillInput(bus, frames, data); });
//     if (pull) status = (*pull)(&flags, &timestamp, frames, 0, list);
#pragma once

#include "platform/audiobufferlist.h"
#include "platform/audiotimestamp.h"
#include "platform/audiotypes.h"
#include "platform/aurenderevent.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform {

using NSInteger = std::int64_t;

template <class Signature>
using Block = std::shared_ptr<const std::function<Signature>>;

// The block of type BlockType (one of the aliases below) around callable; null when callable is
// empty (a null function pointer, an empty std::function). Allocates. [any-thread]
template <class BlockType, class Callable>
BlockType makeBlock(Callable&& callable) {
    using Function = std::remove_const_t<typename BlockType::element_type>;
    Function function(std::forward<Callable>(callable));
    if (!function) return nullptr;
    return std::make_shared<Function>(std::move(function));
}

// Bits of a render call's action flags.
using AudioUnitRenderActionFlags = std::uint32_t;
inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PreRender = 1u << 2;
inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PostRender = 1u << 3;
// The buffers hold silence (0x10).
inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_OutputIsSilence = 1u << 4;

// Bits a transport-state block reports.
using AUHostTransportStateFlags = std::uint64_t;
inline constexpr AUHostTransportStateFlags AUHostTransportStateChanged = 1u << 0;
inline constexpr AUHostTransportStateFlags AUHostTransportStateMoving = 1u << 1;
inline constexpr AUHostTransportStateFlags AUHostTransportStateRecording = 1u << 2;
inline constexpr AUHostTransportStateFlags AUHostTransportStateCycling = 1u << 3;

// The host's musical context, asked by the audio unit while it renders: it fills every non-null
// argument (currentTempo, timeSignatureNumerator, timeSignatureDenominator, currentBeatPosition,
// sampleOffsetToNextBeat, currentMeasureDownbeatPosition) and answers whether it could.
// [render-thread]
using AUHostMusicalContextBlock =
    Block<bool(double* currentTempo, double* timeSignatureNumerator, NSInteger* timeSignatureDenominator,
               double* currentBeatPosition, NSInteger* sampleOffsetToNextBeat,
               double* currentMeasureDownbeatPosition)>;

// The host's transport state, asked the same way: flags, currentSamplePosition,
// cycleStartBeatPosition, cycleEndBeatPosition. [render-thread]
using AUHostTransportStateBlock =
    Block<bool(AUHostTransportStateFlags* transportStateFlags, double* currentSamplePosition,
               double* cycleStartBeatPosition, double* cycleEndBeatPosition)>;

// Given by a host with each render call: fills inputData with frameCount frames of input bus
// inputBusNumber and answers noErr, or answers an error status. [render-thread]
using AURenderPullInputBlock =
    Block<OSStatus(AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
                   AUAudioFrameCount frameCount, NSInteger inputBusNumber, AudioBufferList* inputData)>;

// One render call: frameCount frames of output bus outputBusNumber into outputData, from
// timestamp on. actionFlags, eventListHead (the render events of this call, in order) and
// pullInputBlock may be null. Answers noErr or an error status. [render-thread]
using AURenderSignature = OSStatus(AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
                                   AUAudioFrameCount frameCount, NSInteger outputBusNumber,
                                   AudioBufferList* outputData, const AURenderEvent* eventListHead,
                                   const AURenderPullInputBlock& pullInputBlock);
// What a host calls (AUAudioUnit::renderBlock).
using AURenderBlock = Block<AURenderSignature>;
// What an audio unit implements (AUAudioUnit::internalRenderBlock); the same signature.
using AUInternalRenderBlock = Block<AURenderSignature>;

// Schedules one MIDI message of length bytes, on cable, at eventSampleTime (a sample time, or
// AUEventSampleTimeImmediate plus a frame offset into the next render). [any-thread]
using AUScheduleMIDIEventBlock =
    Block<void(AUEventSampleTime eventSampleTime, std::uint8_t cable, NSInteger length, const std::uint8_t* midiBytes)>;

// Set by a host on an audio unit that sends MIDI: the unit calls it from its render call with one
// whole MIDI message of length bytes for cable (one per MIDI output, see MIDIOutputNames), at
// eventSampleTime (the render call's sample time plus the message's frame in the call). The host
// answers noErr, or an error status when it could not take the message. The bytes are the unit's
// and readable only during the call. [render-thread]
using AUMIDIOutputEventBlock =
    Block<OSStatus(AUEventSampleTime eventSampleTime, std::uint8_t cable, NSInteger length,
                   const std::uint8_t* midiBytes)>;

} // namespace platform
