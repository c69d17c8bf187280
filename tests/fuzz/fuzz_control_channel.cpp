// The control channel between a host and an extension's process, fed by a peer that sends
// arbitrary bytes: every message the channel accepts must be exactly what a plain reading of the
// stream finds, the channel must refuse (broken) where the stream stops being messages, and it
// must never wait past its deadline. Each accepted payload is then read as fields chosen by its
// own bytes, which must never read past it, and as each record a host reads from an extension (an
// audio unit's snapshot, a parameter tree, presets, a render layout): a record the reader accepts
// must make a tree and a layout without fault.
#include "controlchannel.h"
#include "controlmessage.h"
#include "remoteprotocol.h"
#include "remotesnapshot.h"
#include "renderlayout.h"

#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace platform::ipc;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

std::uint32_t wordAt(const std::uint8_t* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

// Reads fields chosen by the payload's bytes until it fails or ends.
void readAsFields(const ControlMessage& message) {
    ControlMessageReader reader(message);
    while (reader.ok() && reader.remaining() > 0) {
        const std::size_t before = reader.remaining();
        switch (reader.u8() % 8) {
        case 0: reader.u32(); break;
        case 1: reader.u64(); break;
        case 2: reader.f64(); break;
        case 3: reader.boolean(); break;
        case 4: reader.text(64); break;
        case 5: reader.bytes(); break;
        case 6: {
            const std::uint32_t n = reader.count(4);
            check(!reader.ok() || n <= reader.remaining() / 4);
            for (std::uint32_t i = 0; i < n && reader.ok(); ++i) reader.f32();
            break;
        }
        default: reader.i32(); break;
        }
        check(reader.remaining() < before || !reader.ok());
    }
    check(reader.remaining() <= message.payload.size());
}

// Reads the payload as each record the protocol has; what is accepted must be usable.
void readAsRecords(const ControlMessage& message) {
    {
        ControlMessageReader reader(message);
        const RemoteUnitSnapshot snapshot = readSnapshot(reader);
        if (reader.ok() && snapshot.parameterTree) treeOf(*snapshot.parameterTree);
    }
    {
        ControlMessageReader reader(message);
        const RemoteParameterNode node = readParameterNode(reader);
        if (reader.ok() && node.isGroup) treeOf(node);
    }
    {
        ControlMessageReader reader(message);
        readPresets(reader);
        readReplyHead(reader);
    }
    {
        ControlMessageReader reader(message);
        const RenderLayoutRequest request = readLayoutRequest(reader);
        std::string problem;
        if (reader.ok()) {
            const auto layout = RenderLayout::make(request, problem);
            check(layout.has_value() || !problem.empty());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 100000) return 0; // fits a socket buffer: the peer writes it all at once
    std::string problem;
    auto pair = ControlChannel::makePair(problem);
    check(pair.has_value());
    auto& [reader, peer] = *pair;
    if (size > 0) check(::send(peer.descriptor(), data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size));
    peer.close();

    std::size_t at = 0;
    for (;;) {
        const auto received = reader.receive(deadlineIn(1));
        check(received.outcome != ControlChannel::Outcome::timedOut);
        if (at == size) {
            check(received.outcome == ControlChannel::Outcome::closed);
            break;
        }
        const std::size_t left = size - at;
        bool whole = left >= controlHeaderSize;
        if (whole) {
            const std::uint32_t length = wordAt(data + at + 12);
            whole = wordAt(data + at) == controlMagic && wordAt(data + at + 4) == controlVersion &&
                    length <= maximumControlPayload && length <= left - controlHeaderSize;
        }
        if (!whole) {
            check(received.outcome == ControlChannel::Outcome::broken && !received.problem.empty());
            check(!reader.isOpen());
            break;
        }
        check(received.outcome == ControlChannel::Outcome::done);
        const std::uint32_t length = wordAt(data + at + 12);
        check(received.message.type == wordAt(data + at + 8));
        check(received.message.payload.size() == length);
        check(length == 0 || std::memcmp(received.message.payload.data(), data + at + controlHeaderSize, length) == 0);
        readAsFields(received.message);
        readAsRecords(received.message);
        at += controlHeaderSize + length;
    }
    return 0;
}
