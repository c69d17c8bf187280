// Scalar types of the audio-unit platform and the status codes its render plumbing answers.
//
// Status codes are the platform's usual values, gathered here so that every caller and test
// names the same number:
//
//   noErr                                   0  success
//   kAudioUnitErr_CannotDoInCurrentContext  -10863  asked at a moment the object cannot serve it
//   kAudioUnitErr_Uninitialized             -10867  render resources are not allocated
//   kAudioUnitErr_FormatNotSupported        -10868  a format or channel configuration is refused
//   kAudioUnitErr_InvalidFile               -10871  a file (a preset) is damaged or of another unit
//   kAudioUnitErr_TooManyFramesToProcess    -10874  a render asked for more than maximumFramesToRender
//   kAudioUnitErr_InvalidElement            -10877  the unit has no such bus
//   kAudioUnitErr_InvalidParameter          -10878  an argument is missing or out of range
//   kAudioUnitErr_InvalidProperty           -10879  the unit does not offer what was asked
//   kAudioUnitErr_InstanceInvalidated       -66749  the unit's implementation failed during the call
//   kAudioComponentErr_InstanceInvalidated  -66749  the same code, as an out-of-process unit answers
//                                                   every call once its process died or hung
//   kAudioUnitErr_RenderTimeout             -66745  an out-of-process unit did not render in time
#pragma once

#include "platform/mactypes.h"

#include <cstdint>

namespace platform {

using OSType = std::uint32_t;           // a four-character code
using AUAudioFrameCount = std::uint32_t;
using AUAudioChannelCount = std::uint32_t;
using AUEventSampleTime = std::int64_t;
using AUParameterAddress = std::uint64_t;
using AUValue = float;

inline constexpr OSStatus kAudioUnitErr_CannotDoInCurrentContext = -10863;
inline constexpr OSStatus kAudioUnitErr_Uninitialized = -10867;
inline constexpr OSStatus kAudioUnitErr_FormatNotSupported = -10868;
inline constexpr OSStatus kAudioUnitErr_InvalidFile = -10871;
inline constexpr OSStatus kAudioUnitErr_TooManyFramesToProcess = -10874;
inline constexpr OSStatus kAudioUnitErr_InvalidParameter = -10878;
inline constexpr OSStatus kAudioUnitErr_InvalidProperty = -10879;
inline constexpr OSStatus kAudioUnitErr_InstanceInvalidated = -66749;
inline constexpr OSStatus kAudioUnitErr_InvalidElement = -10877;
inline constexpr OSStatus kAudioComponentErr_InstanceInvalidated = -66749;
inline constexpr OSStatus kAudioUnitErr_RenderTimeout = -66745;

// A sample time that means "at the start of the next render". Times from this value up to
// (not including) this value + 2^31 mean "that many frames after the next render's start".
inline constexpr AUEventSampleTime AUEventSampleTimeImmediate = -4294967296LL; // -2^32

} // namespace platform
