/*
 * Holds a byte buffer, with range checks on reading and overwriting, and prints it as a short hex
 * text. A read must lie wholly inside the buffer. An overwrite may run past the end, which grows
 * the buffer, but may not start beyond the end and leave a gap.
 */
#include "platform/nsdata.h"

#include <cstring>

namespace platform {

NSData::NSData(const void* bytes, std::size_t length) {
    if (bytes && length) {
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        storage.assign(p, p + length);
    }
}

std::shared_ptr<NSData> NSData::dataWithBytes(const void* bytes, std::size_t length) {
    return std::make_shared<NSData>(bytes, length);
}

bool NSData::getBytes(void* destination, NSRange range) const {
    // Subtracting after the first test cannot wrap, as location + length could. With 10 bytes and
    // location 8, a length of 3 exceeds the 2 left and fails.
    if (range.location > storage.size() || range.length > storage.size() - range.location) return false;
    if (range.length) std::memcpy(destination, storage.data() + range.location, range.length);
    return true;
}

std::shared_ptr<NSMutableData> NSMutableData::data() { return std::make_shared<NSMutableData>(); }

std::shared_ptr<NSMutableData> NSMutableData::dataWithBytes(const void* bytes, std::size_t length) {
    return std::make_shared<NSMutableData>(bytes, length);
}

bool NSMutableData::replaceBytesInRange(NSRange range, const void* source) {
    if (range.location > storage.size()) return false;
    // An empty range succeeds even with a null source, but only once its location has passed.
    if (range.length == 0) return true;
    if (!source) return false;
    const std::uint64_t end = range.location + range.length;
    if (end < range.location) return false; // wraps
    // With 4 bytes stored, 3 bytes at location 3 give end 6, so the buffer must grow before the
    // copy.
    if (end > storage.size()) storage.resize(end);
    std::memcpy(storage.data() + range.location, source, range.length);
    return true;
}

void NSMutableData::setLength(std::uint64_t length) { storage.resize(length); }

void NSMutableData::appendBytes(const void* bytes, std::size_t length) {
    if (!bytes || !length) return;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    storage.insert(storage.end(), p, p + length);
}

} // namespace platform

namespace platform {

std::string NSData::description() const {
    static constexpr std::size_t shownBytes = 24;
    static constexpr char digits[] = "0123456789abcdef";
    std::string text = "{length = " + std::to_string(storage.size()) + ", bytes = 0x";
    for (std::size_t i = 0; i < storage.size() && i < shownBytes; ++i) {
        text += digits[storage[i] >> 4];
        text += digits[storage[i] & 0xf];
    }
    if (storage.size() > shownBytes) text += "...";
    text += '}';
    return text;
}

} // namespace platform
