/*
 * Presents a block of memory as a stream: the base class reads shared data and refuses writes, the
 * derived one writes into a mutable buffer. Both move one position, which seek keeps between 0 and
 * the length at that moment. Since another holder may shorten the buffer later, read works out
 * what is left anew on each call. For the mutable stream the position also decides the final
 * length, as its destructor cuts the buffer there.
 */
#include "hosting/nsdataibstream.h"

#include "hosting/hostattributelist.h"

#include <algorithm>
#include <new>

namespace Orvanne::Mox {

namespace {

// Gives the mutable stream a buffer in every case, so its constructor and later methods can use it
// without a null test.
std::shared_ptr<platform::NSMutableData> orEmpty(std::shared_ptr<platform::NSMutableData> data) {
    return data ? std::move(data) : platform::NSMutableData::data();
}

} // namespace

// ---- NSDataIBStream ----

NSDataIBStream::NSDataIBStream(std::shared_ptr<platform::NSData> data, bool withoutAttributes)
    : bytes(data ? std::move(data) : std::make_shared<platform::NSData>()), withoutAttributes(withoutAttributes) {
    if (!withoutAttributes) attributeList = HostAttributeList::make();
}

NSDataIBStream::~NSDataIBStream() {
    attributeList.reset();
    bytes.reset();
}

ResultCode NSDataIBStream::queryInterface(const TUID iid, void** obj) {
    if (!obj) return resultInvalidArgument;
    if (iidEqual(iid, FUnknown_iid) || iidEqual(iid, IBStream_iid))
        return answerInterface(static_cast<IBStream*>(this), obj);
    // Refused for a stream without attributes, which includes each NSMutableDataIBStream, since
    // that passes true to the base.
    if (!withoutAttributes && iidEqual(iid, IStreamAttributes_iid))
        return answerInterface(static_cast<IStreamAttributes*>(this), obj);
    *obj = nullptr;
    return resultNoInterface;
}

uint32 NSDataIBStream::addRef() { return static_cast<uint32>(FUnknownPrivate::atomicAdd(__funknownRefCount, 1)); }

uint32 NSDataIBStream::release() { return releaseCounted(this, __funknownRefCount); }

// With length 10 and position 8, a request for 5 gives 2; a position of 12 or a negative request
// gives 0. The result never exceeds byteCount, so it fits an int32.
int32 NSDataIBStream::readableCount(uint64 length, int64 position, int32 byteCount) {
    // 64-bit arithmetic: a buffer longer than 2^31 bytes, or one cut below the position by its
    // other holder, must never turn into a copy from outside the buffer.
    const uint64 current = static_cast<uint64>(position);
    const uint64 remaining = position >= 0 && current < length ? length - current : 0;
    return static_cast<int32>(std::min<uint64>(remaining, static_cast<uint64>(std::max<int32>(byteCount, 0))));
}

// With length 10 and position 4, -6 from the current position wraps to 2^64 - 2 and fails, while
// -4 from the end gives 6. A target equal to the length is accepted, and target is unchanged on
// failure.
bool NSDataIBStream::seekTarget(uint64 length, int64 position, int64 offset, int32 mode, int64& target) {
    // Unsigned arithmetic: a target before the start wraps to a huge value and fails the same
    // bound test as one past the end.
    uint64 candidate = 0;
    switch (mode) {
    case seekFromStart: candidate = static_cast<uint64>(offset); break;
    case seekFromCurrent: candidate = static_cast<uint64>(position) + static_cast<uint64>(offset); break;
    case seekFromEnd: candidate = length + static_cast<uint64>(offset); break;
    default: return false;
    }
    if (candidate > length) return false;
    target = static_cast<int64>(candidate);
    return true;
}

ResultCode NSDataIBStream::read(void* destination, int32 byteCount, int32* bytesRead) {
    const int32 n = readableCount(bytes->length(), position, byteCount);
    // Comes before the destination test, so at the end of the data even a null destination gets
    // resultFalse. A request that is only partly met still succeeds, with the smaller count in
    // bytesRead.
    if (n <= 0) return resultFalse;
    if (!destination) return resultInvalidArgument;
    if (!bytes->getBytes(destination, platform::NSRange{static_cast<uint64>(position), static_cast<uint64>(n)}))
        return resultFalse;
    if (bytesRead) *bytesRead = n;
    position += n;
    return resultOk;
}

ResultCode NSDataIBStream::write(void*, int32, int32*) { return resultFalse; }

ResultCode NSDataIBStream::seek(int64 offset, int32 mode, int64* newPosition) {
    int64 target = 0;
    if (!seekTarget(bytes->length(), position, offset, mode, target)) return resultFalse;
    position = target;
    if (newPosition) tell(newPosition);
    return resultOk;
}

ResultCode NSDataIBStream::tell(int64* where) {
    if (!where) return resultFalse;
    *where = position;
    return resultOk;
}

ResultCode NSDataIBStream::getFileName(String128) { return resultNotImplemented; }

// No reference is added for the caller, and a stream made without attributes answers null.
IAttributeList* NSDataIBStream::getAttributes() { return attributeList.get(); }

// ---- NSMutableDataIBStream ----

NSMutableDataIBStream::NSMutableDataIBStream(std::shared_ptr<platform::NSMutableData> data)
    : NSDataIBStream(orEmpty(std::move(data)), true),
      growableBytes(std::static_pointer_cast<platform::NSMutableData>(bytes)) {}

// The base destructor runs after this one, so position is still valid here. Ten bytes written
// followed by a seek to 4 leave a buffer of 4 bytes.
NSMutableDataIBStream::~NSMutableDataIBStream() {
    // Only cut: when the buffer is already shorter than the position there is nothing after it.
    if (static_cast<uint64>(position) < growableBytes->length()) growableBytes->setLength(static_cast<uint64>(position));
    growableBytes.reset();
}

ResultCode NSMutableDataIBStream::write(void* source, int32 byteCount, int32* bytesWritten) {
    // A null source is accepted only together with a count of 0.
    if (byteCount < 0 || (!source && byteCount > 0)) return resultInvalidArgument;
    const platform::NSRange range{static_cast<uint64>(position), static_cast<uint64>(byteCount)};
    try {
        if (!growableBytes->replaceBytesInRange(range, source)) return resultFalse;
    } catch (const std::bad_alloc&) {
        return resultInternalError; // nothing is thrown to the plug-in
    }
    // Reached only once the bytes are in place, so a failed write leaves both the position and
    // bytesWritten as they were.
    if (bytesWritten) *bytesWritten = byteCount;
    position += byteCount;
    return resultOk;
}

} // namespace Orvanne::Mox
