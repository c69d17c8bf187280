// AudioTimeStamp and its SMPTE time record, with the platform's layout; mFlags says which
// fields hold a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Fields are ordered so that no padding arises: two 16-bit fields (4 bytes), three 32-bit ones
// (12) and four 16-bit ones (8) make 24.
struct SMPTETime {
    std::int16_t mSubframes;
    std::int16_t mSubframeDivisor;
    std::uint32_t mCounter;
    std::uint32_t mType;
    std::uint32_t mFlags;
    std::int16_t mHours;
    std::int16_t mMinutes;
    std::int16_t mSeconds;
    std::int16_t mFrames;
};
static_assert(sizeof(SMPTETime) == 24);
static_assert(offsetof(SMPTETime, mCounter) == 4);
static_assert(offsetof(SMPTETime, mType) == 8);
static_assert(offsetof(SMPTETime, mFlags) == 12);
static_assert(offsetof(SMPTETime, mHours) == 16);
static_assert(offsetof(SMPTETime, mFrames) == 22);

// Four 8-byte fields fill bytes 0 to 31, the SMPTE record 32 to 55, and two 32-bit words the rest,
// 64 in all.
struct AudioTimeStamp {
    double mSampleTime;
    std::uint64_t mHostTime;
    double mRateScalar;
    std::uint64_t mWordClockTime;
    SMPTETime mSMPTETime;
    std::uint32_t mFlags; // AudioTimeStampFlags
    // Names the last four bytes, which 8-byte alignment would otherwise leave as unnamed padding.
    std::uint32_t mReserved;
};
static_assert(sizeof(AudioTimeStamp) == 64);
static_assert(offsetof(AudioTimeStamp, mSampleTime) == 0);
static_assert(offsetof(AudioTimeStamp, mHostTime) == 8);
static_assert(offsetof(AudioTimeStamp, mRateScalar) == 16);
static_assert(offsetof(AudioTimeStamp, mWordClockTime) == 24);
static_assert(offsetof(AudioTimeStamp, mSMPTETime) == 32);
static_assert(offsetof(AudioTimeStamp, mFlags) == 56);
static_assert(offsetof(AudioTimeStamp, mReserved) == 60);

// Bits of AudioTimeStamp::mFlags.
enum AudioTimeStampFlags : std::uint32_t {
    // Has no bit to test with &, so compare the whole mFlags with it.
    kAudioTimeStampNothingValid = 0,
    kAudioTimeStampSampleTimeValid = 1u << 0,
    kAudioTimeStampHostTimeValid = 1u << 1,
    kAudioTimeStampRateScalarValid = 1u << 2,
    kAudioTimeStampWordClockTimeValid = 1u << 3,
    kAudioTimeStampSMPTETimeValid = 1u << 4,
    // 1 | 2 = 3. To require both times, test (mFlags & 3) == 3; a merely nonzero result can mean
    // just one is valid.
    kAudioTimeStampSampleHostTimeValid = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid,
};

} // namespace platform
