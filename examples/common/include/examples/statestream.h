// Versioned state blobs: a four-character tag, a version, then little-endian fields. Readers stop
// at the first short read, so truncated or foreign data is refused without touching any value.
#pragma once

#include "orvanne/bstream.h"

#include <string>

namespace Orvanne::Examples {

// [main-thread]
class StateWriter {
public:
    explicit StateWriter(IBStream* stream) : stream(stream) {}

    void header(const char tag[4], int32 version);
    void writeInt32(int32 value);
    void writeDouble(double value);
    // False when the stream was null or any write was short.
    bool ok() const { return good; }

private:
    void put(const void* bytes, int32 count);

    IBStream* stream;
    bool good = stream != nullptr;
};

// [main-thread]
class StateReader {
public:
    explicit StateReader(IBStream* stream) : stream(stream) {}

    // False (and reading stops) when the tag differs or the version is not one of 1..newest.
    // The version read is left in version().
    bool header(const char tag[4], int32 newestVersion);
    int32 version() const { return readVersion; }
    bool readInt32(int32& value);
    // A number that is not finite is refused like a short read.
    bool readDouble(double& value);
    // False once anything failed.
    bool ok() const { return good; }

private:
    bool take(void* bytes, int32 count);

    IBStream* stream;
    bool good = stream != nullptr;
    int32 readVersion = 0;
};

} // namespace Orvanne::Examples
