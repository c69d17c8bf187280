/*
 * Writes and reads state as bare consecutive bytes, without field names or lengths, so fields must
 * be read in the order they were written. Both classes keep the first failure in good and then
 * leave the stream alone, so a caller can run a whole sequence and check ok() once.
 */
#include "examples/statestream.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace Orvanne::Examples {
namespace {

static_assert(std::endian::native == std::endian::little, "state blobs are written little-endian");

} // namespace

void StateWriter::put(const void* bytes, int32 count) {
    // A null stream starts with good false, so this test also prevents its use.
    if (!good) return;
    int32 written = 0;
    good = stream->write(const_cast<void*>(bytes), count, &written) == resultOk && written == count;
}

void StateWriter::header(const char tag[4], int32 version) {
    put(tag, 4);
    writeInt32(version);
}

void StateWriter::writeInt32(int32 value) { put(&value, sizeof value); }

void StateWriter::writeDouble(double value) { put(&value, sizeof value); }

bool StateReader::take(void* bytes, int32 count) {
    if (!good) return false;
    int32 read = 0;
    good = stream->read(bytes, count, &read) == resultOk && read == count;
    return good;
}

bool StateReader::header(const char tag[4], int32 newestVersion) {
    char found[4] = {};
    if (!take(found, 4)) return false;
    if (std::memcmp(found, tag, 4) != 0) return good = false;
    int32 version = 0;
    if (!readInt32(version)) return false;
    // With newestVersion 2, versions 1 and 2 pass, while 0 and 3 set good to false and leave
    // readVersion unchanged.
    if (version < 1 || version > newestVersion) return good = false;
    readVersion = version;
    return true;
}

bool StateReader::readInt32(int32& value) {
    int32 read = 0;
    if (!take(&read, sizeof read)) return false;
    value = read;
    return true;
}

bool StateReader::readDouble(double& value) {
    double read = 0;
    if (!take(&read, sizeof read)) return false;
    if (!std::isfinite(read)) return good = false;
    value = read;
    return true;
}

} // namespace Orvanne::Examples
