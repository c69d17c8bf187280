// NSDataIBStream and NSMutableDataIBStream: IBStream over the platform's byte buffers.
#pragma once

#include "orvanne/bstream.h"
#include "orvanne/iptr.h"
#include "orvanne/mox/hostapplication.h"
#include "orvanne/mox/streamattributes.h"
#include "platform/nsdata.h"

#include <memory>

namespace Orvanne::Mox {

// Reads a byte buffer through IBStream; by default also offers IStreamAttributes with an empty
// host-made attribute list. The position stays between 0 and the buffer's length unless someone
// else cuts the shared buffer; no read ever copies from outside the buffer, whatever its length.
// Used by one thread at a time: the thread of the state call it serves.
class NSDataIBStream : public IBStream, public IStreamAttributes {
public:
    // Holds data (an empty buffer of its own when data is null); position 0. [any-thread]
    explicit NSDataIBStream(std::shared_ptr<platform::NSData> data, bool withoutAttributes = false);
    virtual ~NSDataIBStream();
    NSDataIBStream(const NSDataIBStream&) = delete;
    NSDataIBStream& operator=(const NSDataIBStream&) = delete;

    // FUnknown and IBStream; IStreamAttributes unless built without attributes. [any-thread]
    ResultCode queryInterface(const TUID iid, void** obj) override;
    // [any-thread]
    uint32 addRef() override;
    // [any-thread]
    uint32 release() override;

    // Copies min(remaining, byteCount) bytes and moves on; nothing to copy: resultFalse, nothing
    // moves and *bytesRead is not written. A null destination is refused (resultInvalidArgument).
    // [any-thread]
    ResultCode read(void* destination, int32 byteCount, int32* bytesRead) override;
    // The buffer cannot be written: resultFalse, nothing changes. [any-thread]
    ResultCode write(void* source, int32 byteCount, int32* bytesWritten) override;
    // Moves to a place between 0 and the length (inclusive) counted from the start, the current
    // position or the end; anywhere else, or an unknown mode: resultFalse, nothing changes.
    // [any-thread]
    ResultCode seek(int64 offset, int32 mode, int64* newPosition) override;
    // [any-thread]
    ResultCode tell(int64* where) override;

    // resultNotImplemented; name untouched. [any-thread]
    ResultCode getFileName(String128 name) override;
    // Owned by the stream; no reference is added; null without attributes. [any-thread]
    IAttributeList* getAttributes() override;

    // The position arithmetic, apart from the buffer so that any length can be checked.
    // How many bytes a read of byteCount copies at position in a buffer of length: never more
    // than remain, never more than a count can hold; 0 or less means nothing to read.
    static int32 readableCount(uint64 length, int64 position, int32 byteCount);
    // Where a seek lands; false when the target lies before 0 or after length, or mode is
    // unknown.
    static bool seekTarget(uint64 length, int64 position, int64 offset, int32 mode, int64& target);

    int32 __funknownRefCount = 1;
    std::shared_ptr<platform::NSData> bytes;
    int64 position = 0;
    IPtr<IAttributeList> attributeList;
    bool withoutAttributes = false;
};

// A writable stream over a growable buffer: reads and seeks see every byte written so far. Its
// destruction cuts the buffer to the final position, so the buffer ends holding exactly the
// bytes before it.
class NSMutableDataIBStream : public NSDataIBStream {
public:
    // Holds data (an empty buffer of its own when data is null); position 0 even when the buffer
    // already holds bytes; no attributes. [any-thread]
    explicit NSMutableDataIBStream(std::shared_ptr<platform::NSMutableData> data);
    ~NSMutableDataIBStream() override;

    // Overwrites from the position on, growing the buffer where needed, and moves past the
    // bytes. A negative count, or a null source with a positive count, is refused
    // (resultInvalidArgument); a position past the end of a buffer cut by someone else gives
    // resultFalse. Refused writes change nothing. [any-thread]
    ResultCode write(void* source, int32 byteCount, int32* bytesWritten) override;

    std::shared_ptr<platform::NSMutableData> growableBytes;
};

} // namespace Orvanne::Mox
