/*
 * Writes a small state into memory and reads it back, whole and damaged. The layout is a tag with
 * a version, then a 32-bit integer, then a double, and reads must follow the order of the writes.
 * A failed read reports false and leaves its output variable alone.
 */
#include "examples/statestream.h"

#include "hosting/nsdataibstream.h"
#include "platform/nsdata.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Orvanne;
using Orvanne::Examples::StateReader;
using Orvanne::Examples::StateWriter;

namespace {

// Takes the version as an argument so that tests can also produce states with a version the reader
// must refuse, such as 0 or 3.
std::shared_ptr<platform::NSMutableData> written(int32 version) {
    auto data = std::make_shared<platform::NSMutableData>();
    IPtr<Mox::NSMutableDataIBStream> stream(new Mox::NSMutableDataIBStream(data));
    StateWriter writer(stream);
    writer.header("EXFX", version);
    writer.writeInt32(42);
    writer.writeDouble(0.25);
    EXPECT_EQ(true, writer.ok());
    return data;
}

// Keeps the first length bytes; length must not exceed the data's size, as nothing here checks it.
std::shared_ptr<platform::NSData> cut(const std::shared_ptr<platform::NSMutableData>& data, std::size_t length) {
    const auto* bytes = static_cast<const uint8*>(data->bytes());
    return std::make_shared<platform::NSData>(bytes, length);
}

} // namespace

TEST(StateStream, roundTripsTagVersionAndFields) {
    auto data = written(2);
    IPtr<Mox::NSDataIBStream> stream(new Mox::NSDataIBStream(data));
    StateReader reader(stream);
    int32 number = 0;
    double value = 0;
    EXPECT_EQ(true, reader.header("EXFX", 2));
    EXPECT_EQ(2, reader.version());
    EXPECT_EQ(true, reader.readInt32(number));
    EXPECT_EQ(true, reader.readDouble(value));
    EXPECT_EQ(42, number);
    EXPECT_EQ(0.25, value);
}

// Every refusal leaves the caller's variables as they were.
TEST(StateStream, refusesForeignNewerTruncatedAndNonFiniteData) {
    {
        IPtr<Mox::NSDataIBStream> stream(new Mox::NSDataIBStream(written(1)));
        StateReader reader(stream);
        EXPECT_EQ(false, reader.header("EXIN", 1)) << "another tag";
    }
    {
        IPtr<Mox::NSDataIBStream> stream(new Mox::NSDataIBStream(written(3)));
        StateReader reader(stream);
        EXPECT_EQ(false, reader.header("EXFX", 2)) << "a newer version";
    }
    {
        IPtr<Mox::NSDataIBStream> stream(new Mox::NSDataIBStream(written(0)));
        StateReader reader(stream);
        EXPECT_EQ(false, reader.header("EXFX", 2)) << "version 0";
    }
    const auto full = written(1);
    // The whole state is 20 bytes: 8 for tag and version, 4 for the integer, 8 for the double. The
    // lengths end inside each part in turn; 19 leaves the double one byte short.
    for (std::size_t length : {std::size_t{0}, std::size_t{3}, std::size_t{7}, std::size_t{10}, std::size_t{19}}) {
        IPtr<Mox::NSDataIBStream> stream(new Mox::NSDataIBStream(cut(full, length)));
        StateReader reader(stream);
        int32 number = -1;
        double value = -1;
        // The three results are ignored on purpose: ok() must remember an earlier failure.
        reader.header("EXFX", 1);
        reader.readInt32(number);
        reader.readDouble(value);
        EXPECT_EQ(false, reader.ok()) << length << " bytes";
        // With 19 bytes the integer at offsets 8 to 11 is complete and may be read, so -1 is
        // demanded for the shorter lengths only.
        EXPECT_EQ(true, number == -1 || length >= 12) << length;
        EXPECT_EQ(-1.0, value) << length;
    }
    {
        auto data = std::make_shared<platform::NSMutableData>();
        IPtr<Mox::NSMutableDataIBStream> out(new Mox::NSMutableDataIBStream(data));
        StateWriter writer(out);
        writer.writeDouble(std::numeric_limits<double>::infinity());
        IPtr<Mox::NSDataIBStream> in(new Mox::NSDataIBStream(data));
        StateReader reader(in);
        double value = 0.5;
        EXPECT_EQ(false, reader.readDouble(value));
        EXPECT_EQ(0.5, value);
    }
    // A reader or writer without a stream must fail cleanly at its first use instead of
    // dereferencing null.
    StateReader nothing(nullptr);
    int32 number = 3;
    EXPECT_EQ(false, nothing.readInt32(number));
    EXPECT_EQ(false, StateWriter(nullptr).ok());
}
