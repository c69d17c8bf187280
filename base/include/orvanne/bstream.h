// IBStream: the byte stream through which a plug-in saves and restores its state.
#pragma once

#include "orvanne/funknown.h"

namespace Orvanne {

extern const TUID IBStream_iid;
extern const TUID ISizeableStream_iid;

// Modes of IBStream::seek.
inline constexpr int32 seekFromStart = 0;
inline constexpr int32 seekFromCurrent = 1;
inline constexpr int32 seekFromEnd = 2; // offset 0 or negative

// [any-thread, one at a time]
class IBStream : public FUnknown {
public:
    // 4: copies up to byteCount bytes; bytesRead may be null.
    virtual ResultCode read(void* destination, int32 byteCount, int32* bytesRead) = 0;
    // 5: bytesWritten may be null.
    virtual ResultCode write(void* source, int32 byteCount, int32* bytesWritten) = 0;
    // 6: newPosition may be null.
    virtual ResultCode seek(int64 offset, int32 mode, int64* newPosition) = 0;
    // 7
    virtual ResultCode tell(int64* where) = 0;

    static const FUID iid;
};

// A stream whose size can be asked and changed.
class ISizeableStream : public FUnknown {
public:
    // 4
    virtual ResultCode getStreamSize(int64& size) = 0;
    // 5
    virtual ResultCode setStreamSize(int64 size) = 0;

    static const FUID iid;
};

} // namespace Orvanne
