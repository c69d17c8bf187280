/*
 * Holds a 16-byte identifier and converts it between raw bytes, four 32-bit numbers and two
 * hexadecimal text forms. The bytes in data are the one stored form; numbers and texts are
 * computed from them on request, highest byte first, so results do not depend on the processor's
 * byte order. Parsing and random generation work in a local array and copy it into data at the
 * end, so a call that returns false leaves the identifier as it was.
 */
#include "orvanne/fuid.h"

#include <sys/random.h>

#include <cstdio>
#include <cstring>

namespace Orvanne {
namespace {

// 0x12345678 is stored as 12 34 56 78, the order in which the hexadecimal texts show it.
void storeBigEndian(uint8* at, uint32 value) {
    at[0] = static_cast<uint8>(value >> 24);
    at[1] = static_cast<uint8>(value >> 16);
    at[2] = static_cast<uint8>(value >> 8);
    at[3] = static_cast<uint8>(value);
}

uint32 loadBigEndian(const uint8* at) {
    // Each byte is widened to uint32 before the shift; otherwise it would promote to signed int,
    // and 0x80 or more shifted by 24 would reach the sign bit.
    return (uint32(at[0]) << 24) | (uint32(at[1]) << 16) | (uint32(at[2]) << 8) | uint32(at[3]);
}

// Reads two characters like sscanf "%2x" into a value that is 0 beforehand; a pair that does not
// convert leaves 0. Taking the pair alone keeps the scan from running into the next pair.
uint8 hexPair(const char* at) {
    char pair[3] = {at[0], at[1], 0};
    unsigned int value = 0;
    if (std::sscanf(pair, "%2x", &value) != 1) value = 0;
    return static_cast<uint8>(value);
}

// Each step writes two digits and a terminator, which the next step overwrites. The buffer must
// hold 2 * count + 1 characters.
void hexBytes(char* out, const uint8* bytes, int count) {
    for (int i = 0; i < count; ++i) std::snprintf(out + 2 * i, 3, "%02X", bytes[i]);
}

} // namespace

// All bytes zero is the empty identifier, for which isValid returns false.
FUID::FUID() : data{} {}

FUID::FUID(uint32 l1, uint32 l2, uint32 l3, uint32 l4) : data{} { from4Int(l1, l2, l3, l4); }

// The parameter is really a pointer, so the size must come from data, not from bytes. The caller
// must supply 16 readable bytes; null is not checked.
FUID::FUID(const TUID bytes) : data{} { std::memcpy(data, bytes, sizeof(data)); }

FUID::FUID(const FUID& other) { std::memcpy(data, other.data, sizeof(data)); }

// Moving is a plain copy and leaves the source unchanged.
FUID::FUID(FUID&& other) noexcept { std::memcpy(data, other.data, sizeof(data)); }

FUID& FUID::operator=(const FUID& other) {
    // Self-assignment makes source and target overlap, which memmove permits and memcpy does not.
    std::memmove(data, other.data, sizeof(data));
    return *this;
}

FUID& FUID::operator=(FUID&& other) noexcept {
    std::memmove(data, other.data, sizeof(data));
    return *this;
}

FUID::~FUID() = default;

void FUID::from4Int(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
    storeBigEndian(data, l1);
    storeBigEndian(data + 4, l2);
    storeBigEndian(data + 8, l3);
    storeBigEndian(data + 12, l4);
}

void FUID::to4Int(uint32& l1, uint32& l2, uint32& l3, uint32& l4) const {
    l1 = getLong1();
    l2 = getLong2();
    l3 = getLong3();
    l4 = getLong4();
}

uint32 FUID::getLong1() const { return loadBigEndian(data); }
uint32 FUID::getLong2() const { return loadBigEndian(data + 4); }
uint32 FUID::getLong3() const { return loadBigEndian(data + 8); }
uint32 FUID::getLong4() const { return loadBigEndian(data + 12); }

bool FUID::generate() {
    uint8 fresh[16];
    // A failed or short read returns before data is touched.
    if (getrandom(fresh, sizeof(fresh), 0) != static_cast<ssize_t>(sizeof(fresh))) return false;
    // Keeps the low four bits and sets the high four to 4, so 0xB7 becomes 0x47.
    fresh[6] = static_cast<uint8>((fresh[6] & 0x0F) | 0x40); // version 4: random
    // The top two bits become 10, giving a byte from 0x80 to 0xBF.
    fresh[8] = static_cast<uint8>((fresh[8] & 0x3F) | 0x80); // variant 1
    std::memcpy(data, fresh, sizeof(data));
    return true;
}

bool FUID::isValid() const {
    for (uint8 byte : data)
        if (byte != 0) return true;
    return false;
}

// The text needs room for 33 characters: 32 digits and the terminator. Null is ignored.
void FUID::toString(char* text) const {
    if (!text) return;
    hexBytes(text, data, 16);
    text[32] = 0;
}

bool FUID::fromString(const char* text) {
    // Only the length is checked. Characters that are not hexadecimal do not cause a false result;
    // they go through hexPair's rule.
    if (!text || std::strlen(text) != 32) return false;
    uint8 parsed[16];
    for (int i = 0; i < 16; ++i) parsed[i] = hexPair(text + 2 * i);
    std::memcpy(data, parsed, sizeof(data));
    return true;
}

// Writes 38 characters and a terminator, grouped 8-4-4-4-12 inside braces. The groups follow the
// stored byte order, with no swapping within a group.
void FUID::toRegistryString(char* text) const {
    if (!text) return;
    char g1[9], g2[5], g3[5], g4[5], g5[13];
    hexBytes(g1, data, 4);
    hexBytes(g2, data + 4, 2);
    hexBytes(g3, data + 6, 2);
    hexBytes(g4, data + 8, 2);
    hexBytes(g5, data + 10, 6);
    std::snprintf(text, 40, "{%s-%s-%s-%s-%s}", g1, g2, g3, g4, g5);
}

bool FUID::fromRegistryString(const char* text) {
    if (!text || std::strlen(text) != 38) return false;
    // Offsets of each byte's first digit. They step over the brace at 0 and the dashes at 9, 14,
    // 19 and 24, whose characters are not compared.
    static constexpr int positions[16] = {1, 3, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 29, 31, 33, 35};
    uint8 parsed[16];
    for (int i = 0; i < 16; ++i) parsed[i] = hexPair(text + positions[i]);
    std::memcpy(data, parsed, sizeof(data));
    return true;
}

void FUID::print(int32 style, char* buffer, uint32 size) const {
    const char* pattern;
    switch (style) {
    case styleInlineUid: pattern = "INLINE_UID (0x%08X, 0x%08X, 0x%08X, 0x%08X)"; break;
    case styleDeclareUid: pattern = "DECLARE_UID (0x%08X, 0x%08X, 0x%08X, 0x%08X)"; break;
    case styleFuid: pattern = "FUID (0x%08X, 0x%08X, 0x%08X, 0x%08X)"; break;
    // Any other style value also ends up here, so pattern is always set.
    default: pattern = "DECLARE_CLASS_IID (Interface, 0x%08X, 0x%08X, 0x%08X, 0x%08X)"; break;
    }
    // With a buffer the text is cut to size - 1 characters if needed and still terminated. A null
    // buffer or zero size sends it to standard output instead.
    if (buffer && size != 0) {
        std::snprintf(buffer, size, pattern, getLong1(), getLong2(), getLong3(), getLong4());
        return;
    }
    char local[128];
    std::snprintf(local, sizeof(local), pattern, getLong1(), getLong2(), getLong3(), getLong4());
    std::printf("%s\n", local);
}

bool FUID::operator==(const FUID& other) const { return std::memcmp(data, other.data, sizeof(data)) == 0; }

bool FUID::operator==(const TUID bytes) const {
    // Null equals no identifier, not even the all-zero one.
    return bytes != nullptr && std::memcmp(data, bytes, sizeof(data)) == 0;
}

} // namespace Orvanne
