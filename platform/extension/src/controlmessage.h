// Messages of the control channel between a host and an extension's process: a fixed header
// (magic, version, type, payload size) and a payload of fields written one after another.
//
//     ControlMessageWriter writer(ControlType::setParameter);
//     writer.u64(address); writer.f32(value);
//     channel.send(writer.message(), deadline);
//     ...
//     ControlMessageReader reader(received);          // on the other side
//     const auto address = reader.u64(); const auto value = reader.f32();
//     if (!reader.finish()) refuse(reader.problem());
//
// Everything read is untrusted: the other process may be broken or hostile. A header is checked
// before any payload is read (magic, version, a size of at most maximumControlPayload); a reader
// never reads past its payload, answers zeros and empty values once it has failed, and says
// what failed first. Fields are little-endian; a text or a byte run is a 32-bit length and its
// bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ipc {

inline constexpr std::uint32_t controlMagic = 0x4d4f5843; // "CXOM" in memory
inline constexpr std::uint32_t controlVersion = 1;
// A full state with large plug-in blobs fits; anything larger is refused before it is read.
inline constexpr std::uint32_t maximumControlPayload = 64u << 20;
inline constexpr std::size_t controlHeaderSize = 16;

struct ControlMessage {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> payload;
};

struct ControlHeader {
    std::uint32_t type = 0;
    std::uint32_t size = 0;
};

// The header's bytes for message. [any-thread]
std::array<std::uint8_t, controlHeaderSize> encodeControlHeader(const ControlMessage& message);
// The header in bytes; nothing, with problem set, when its magic, version or size is wrong.
// [any-thread]
std::optional<ControlHeader> decodeControlHeader(const std::uint8_t* bytes, std::string& problem);

class ControlMessageWriter {
public:
    explicit ControlMessageWriter(std::uint32_t type) { built.type = type; }

    void u8(std::uint8_t value) { built.payload.push_back(value); }
    void u32(std::uint32_t value);
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void u64(std::uint64_t value);
    void i64(std::int64_t value) { u64(static_cast<std::uint64_t>(value)); }
    void f32(float value);
    void f64(double value);
    void boolean(bool value) { u8(value ? 1 : 0); }
    void text(std::string_view value);
    void bytes(const std::uint8_t* data, std::size_t size);
    void bytes(const std::vector<std::uint8_t>& data) { bytes(data.data(), data.size()); }

    // The message so far; the writer may go on afterwards.
    const ControlMessage& message() const { return built; }
    ControlMessage take() { return std::move(built); }

private:
    ControlMessage built;
};

class ControlMessageReader {
public:
    explicit ControlMessageReader(const ControlMessage& message)
        : data(message.payload.data()), size(message.payload.size()) {}
    ControlMessageReader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    std::uint8_t u8();
    std::uint32_t u32();
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::uint64_t u64();
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
    float f32();
    double f64();
    // A byte other than 0 or 1 is a failure.
    bool boolean();
    // At most limit bytes; a longer one is a failure.
    std::string text(std::size_t limit = maximumControlPayload);
    std::vector<std::uint8_t> bytes(std::size_t limit = maximumControlPayload);
    // A count of items that each take at least itemSize bytes: more than the rest of the payload
    // can hold is a failure (so a caller may reserve what the count says).
    std::uint32_t count(std::size_t itemSize);

    // Marks the message bad with why (the first failure is kept).
    void fail(std::string why);
    bool ok() const { return problem_.empty(); }
    // ok, and every byte read: a message with bytes left over is malformed.
    bool finish();
    const std::string& problem() const { return problem_; }
    std::size_t remaining() const { return size - position; }

private:
    // The next n bytes, or null (and a failure) when fewer are left.
    const std::uint8_t* take(std::size_t n, const char* what);

    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
    std::string problem_;
};

} // namespace platform::ipc
