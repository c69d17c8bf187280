// NSData / NSMutableData: shared byte buffers, held by std::shared_ptr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// A range of bytes: location and length.
struct NSRange {
    std::uint64_t location = 0;
    std::uint64_t length = 0;
};

// An immutable byte buffer. [any-thread, one writer at a time]
class NSData {
public:
    NSData() = default;
    NSData(const void* bytes, std::size_t length);
    virtual ~NSData() = default;
    NSData(const NSData&) = delete;
    NSData& operator=(const NSData&) = delete;

    static std::shared_ptr<NSData> dataWithBytes(const void* bytes, std::size_t length);

    std::uint64_t length() const { return storage.size(); }
    const std::uint8_t* bytes() const { return storage.data(); }
    // Copies the bytes of range into destination; false (nothing copied) when the range is not
    // inside the buffer.
    bool getBytes(void* destination, NSRange range) const;
    bool isEqualToData(const NSData& other) const { return storage == other.storage; }
    // {length = n, bytes = 0x0102...}, the bytes cut after 24 with "...".
    std::string description() const;

protected:
    std::vector<std::uint8_t> storage;
};

// A growable byte buffer.
class NSMutableData : public NSData {
public:
    NSMutableData() = default;
    NSMutableData(const void* bytes, std::size_t length) : NSData(bytes, length) {}

    static std::shared_ptr<NSMutableData> data();
    static std::shared_ptr<NSMutableData> dataWithBytes(const void* bytes, std::size_t length);

    std::uint8_t* mutableBytes() { return storage.data(); }
    // Replaces range with range.length bytes from source; the buffer grows where the range passes
    // its end. False (nothing changed) when the range starts after the end or source is null
    // with a non-zero length.
    bool replaceBytesInRange(NSRange range, const void* source);
    // Cuts the buffer, or extends it with zero bytes.
    void setLength(std::uint64_t length);
    void appendBytes(const void* bytes, std::size_t length);
};

} // namespace platform
