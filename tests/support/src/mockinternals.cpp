/*
 * Gives interface ids readable names for the log and moves whole byte vectors through streams that
 * read and write in pieces.
 */
#include "mockinternals.h"

#include "orvanne/iidcatalogue.h"

#include <cstring>

namespace testsupport::internal {

const char* interfaceName(const Orvanne::TUID iid) {
    for (const Orvanne::IidCatalogueEntry& entry : Orvanne::iidCatalogue()) {
        if (!Orvanne::iidEqual(iid, entry.constant)) continue;
        // Moves name behind each "::" it meets, so "A::B::IName" ends as "IName". The result
        // points into the catalogue's own string.
        const char* name = entry.name;
        for (const char* p = entry.name; *p; ++p)
            if (p[0] == ':' && p[1] == ':') name = p + 2;
        return name;
    }
    return "unknown";
}

std::vector<std::uint8_t> readAll(Orvanne::IBStream* stream) {
    std::vector<std::uint8_t> bytes;
    if (!stream) return bytes;
    std::uint8_t chunk[256];
    for (;;) {
        Orvanne::int32 got = 0;
        if (stream->read(chunk, sizeof chunk, &got) != Orvanne::resultOk || got <= 0) break;
        // A stream that claims more than was asked is not believed beyond the chunk.
        bytes.insert(bytes.end(), chunk, chunk + std::min<Orvanne::int32>(got, sizeof chunk));
        // A short read counts as the end: 600 bytes arrive as 256, 256 and 88, and the loop stops.
        // Exactly 512 bytes need a third read, which gets nothing.
        if (got < static_cast<Orvanne::int32>(sizeof chunk)) break;
    }
    return bytes;
}

bool writeAll(Orvanne::IBStream* stream, const std::vector<std::uint8_t>& bytes) {
    if (!stream) return false;
    // Having nothing to write is a success, and the stream is not called at all.
    if (bytes.empty()) return true;
    std::vector<std::uint8_t> copy = bytes; // write takes a non-const pointer
    Orvanne::int32 written = 0;
    const Orvanne::int32 size = static_cast<Orvanne::int32>(copy.size());
    return stream->write(copy.data(), size, &written) == Orvanne::resultOk && written == size;
}

} // namespace testsupport::internal
