/*
 * Turns control messages into bytes and back. The header functions handle the fixed 16 bytes ahead
 * of a payload, the writer appends fields to a payload, and the reader takes them off in the same
 * order. Fields carry no type or name, so both sides must agree on their sequence. The reader's
 * fields go through take, which checks the bounds. After the first failure it gives out no more
 * bytes, so a caller can read all fields and check once with finish.
 */
#include "controlmessage.h"

#include <bit>
#include <cstring>

namespace platform::ipc {
namespace {

static_assert(std::endian::native == std::endian::little, "fields are written as the machine holds them");

// memcpy, here and in getU32, because a field may start at an address not aligned for a 32-bit
// value.
void putU32(std::uint8_t* out, std::uint32_t value) { std::memcpy(out, &value, 4); }
std::uint32_t getU32(const std::uint8_t* in) {
    std::uint32_t value;
    std::memcpy(&value, in, 4);
    return value;
}

} // namespace

// Four 32-bit fields: magic at offset 0, version at 4, type at 8 and payload size at 12. A message
// of type 3 with 10 payload bytes has 3 at offset 8 and 10 at offset 12.
std::array<std::uint8_t, controlHeaderSize> encodeControlHeader(const ControlMessage& message) {
    std::array<std::uint8_t, controlHeaderSize> header{};
    putU32(header.data(), controlMagic);
    putU32(header.data() + 4, controlVersion);
    putU32(header.data() + 8, message.type);
    // The narrowing loses nothing for messages sent through ControlChannel::send, which refuses
    // larger payloads before encoding.
    putU32(header.data() + 12, static_cast<std::uint32_t>(message.payload.size()));
    return header;
}

std::optional<ControlHeader> decodeControlHeader(const std::uint8_t* bytes, std::string& problem) {
    if (getU32(bytes) != controlMagic) {
        problem = "a message that does not start as one";
        return std::nullopt;
    }
    // Versions must be equal; neither an older nor a newer one is accepted.
    if (const std::uint32_t version = getU32(bytes + 4); version != controlVersion) {
        problem = "a message of version " + std::to_string(version) + ", not " + std::to_string(controlVersion);
        return std::nullopt;
    }
    ControlHeader header{getU32(bytes + 8), getU32(bytes + 12)};
    if (header.size > maximumControlPayload) {
        problem = "a message of " + std::to_string(header.size) + " bytes, more than " +
                  std::to_string(maximumControlPayload);
        return std::nullopt;
    }
    return header;
}

// ---- Writer -------------------------------------------------------------------------------------

void ControlMessageWriter::u32(std::uint32_t value) {
    // An offset and not a pointer, since resize may move the payload.
    const auto at = built.payload.size();
    built.payload.resize(at + 4);
    std::memcpy(built.payload.data() + at, &value, 4);
}

void ControlMessageWriter::u64(std::uint64_t value) {
    const auto at = built.payload.size();
    built.payload.resize(at + 8);
    std::memcpy(built.payload.data() + at, &value, 8);
}

// The bit pattern travels unchanged, so negative zero and NaN values arrive as they were.
void ControlMessageWriter::f32(float value) { u32(std::bit_cast<std::uint32_t>(value)); }
void ControlMessageWriter::f64(double value) { u64(std::bit_cast<std::uint64_t>(value)); }

void ControlMessageWriter::text(std::string_view value) {
    bytes(reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
}

void ControlMessageWriter::bytes(const std::uint8_t* data, std::size_t size) {
    // The length goes first, so a text of 5 bytes takes 9 in the payload and an empty one takes 4.
    u32(static_cast<std::uint32_t>(size));
    built.payload.insert(built.payload.end(), data, data + size);
}

// ---- Reader -------------------------------------------------------------------------------------

void ControlMessageReader::fail(std::string why) {
    // ok() is true while problem_ is empty, so why has to be non-empty for the failure to count.
    if (problem_.empty()) problem_ = std::move(why);
}

const std::uint8_t* ControlMessageReader::take(std::size_t n, const char* what) {
    if (!ok()) return nullptr;
    // position never passes size, so the subtraction cannot wrap, whereas position + n could for a
    // huge n. With size 10 and position 8, taking 4 fails and position stays at 8.
    if (n > size - position) {
        fail(std::string("the message ends inside ") + what);
        return nullptr;
    }
    const std::uint8_t* at = data + position;
    position += n;
    return at;
}

std::uint8_t ControlMessageReader::u8() {
    const auto* at = take(1, "a byte");
    return at ? *at : 0;
}

std::uint32_t ControlMessageReader::u32() {
    const auto* at = take(4, "a 32-bit field");
    return at ? getU32(at) : 0;
}

std::uint64_t ControlMessageReader::u64() {
    const auto* at = take(8, "a 64-bit field");
    std::uint64_t value = 0;
    if (at) std::memcpy(&value, at, 8);
    return value;
}

float ControlMessageReader::f32() { return std::bit_cast<float>(u32()); }
double ControlMessageReader::f64() { return std::bit_cast<double>(u64()); }

bool ControlMessageReader::boolean() {
    const std::uint8_t value = u8();
    // After an earlier failure u8 gives 0, so the answer is false and no new problem arises.
    if (value > 1) fail("a truth value of " + std::to_string(value));
    return value == 1;
}

std::string ControlMessageReader::text(std::size_t limit) {
    const std::uint32_t length = u32();
    // A failure here makes take return null, so an excessive length is never used to build the
    // string.
    if (length > limit) fail("a text of " + std::to_string(length) + " bytes, more than " + std::to_string(limit));
    const auto* at = take(length, "a text");
    return at ? std::string(reinterpret_cast<const char*>(at), length) : std::string();
}

std::vector<std::uint8_t> ControlMessageReader::bytes(std::size_t limit) {
    const std::uint32_t length = u32();
    if (length > limit) fail("a byte run of " + std::to_string(length) + " bytes, more than " + std::to_string(limit));
    const auto* at = take(length, "a byte run");
    return at ? std::vector<std::uint8_t>(at, at + length) : std::vector<std::uint8_t>();
}

std::uint32_t ControlMessageReader::count(std::size_t itemSize) {
    const std::uint32_t n = u32();
    if (!ok()) return 0;
    // Dividing avoids the overflow that n * itemSize could have. With 20 bytes left and items of
    // 8, at most 2 fit, so a count of 3 fails. An itemSize of 0 skips the check, and the count is
    // then unbounded.
    if (itemSize > 0 && n > remaining() / itemSize) {
        fail("a count of " + std::to_string(n) + " that the message cannot hold");
        return 0;
    }
    return n;
}

bool ControlMessageReader::finish() {
    // Reports leftover bytes only when nothing failed earlier, since a failed read stops short of
    // the end anyway.
    if (ok() && position != size) fail(std::to_string(size - position) + " bytes after the message's last field");
    return ok();
}

} // namespace platform::ipc
