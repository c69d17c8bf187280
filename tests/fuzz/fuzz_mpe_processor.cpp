// Fuzzes the MPE input processor: arbitrary bytes fed in arbitrary pieces, with resets and setup
// changes in between, through a handler that checks the processor's promises:
//   - every note-on uses the identifier just handed out; every note-off, controller change and
//     release names a sounding note; each identifier is released exactly once, right after its
//     note-off;
//   - no note is held after reset;
//   - bytes handed on lie inside the piece given; each piece is an exactly sized heap copy, so
//     the address sanitizer catches any read beyond it.
// Input layout: maxNotes, identifier refusal pattern, then commands: 0xFF reset, 0xFE setup
// change (six bytes follow), anything else a piece of (byte % 64) bytes.
#include "hosting/mpeprocessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

using namespace Orvanne;
using namespace Orvanne::Mox::MPE;

namespace {

[[noreturn]] void fail(const char* what, long long detail) {
    std::fprintf(stderr, "MPE processor broke a promise: %s (%lld)\n", what, detail);
    std::abort();
}

class CheckingHandler : public Handler {
public:
    explicit CheckingHandler(uint8_t refusalPattern) : refusalPattern(refusalPattern) {}

    void setPiece(const uint8_t* data, size_t size) {
        piece = data;
        pieceSize = size;
    }

    bool generateNewNoteID(int32& noteId) override {
        if (pending != none) fail("identifier asked for while another waits for its note-on", pending);
        // Refuse the requests whose bit is set in the pattern, in turn.
        if (refusalPattern & (1u << (requests++ % 8))) return false;
        noteId = pending = nextId++;
        return true;
    }
    void onMPENoteOn(int32 noteId, uint32 pitch, float velocity) override {
        if (noteId != pending) fail("note-on with an identifier not just handed out", noteId);
        pending = none;
        if (pitch > 255 || !(velocity > 0.0f) || velocity > 255.0f / 127.0f) fail("note-on pitch or velocity", pitch);
        sounding[noteId] = pitch;
    }
    void onMPENoteOff(int32 noteId, uint32 pitch, float velocity) override {
        checkNoPending();
        const auto note = sounding.find(noteId);
        if (note == sounding.end()) fail("note-off for no sounding note", noteId);
        if (note->second != pitch) fail("note-off with another pitch than its note-on", pitch);
        if (!(velocity >= 0.0f) || velocity > 255.0f / 127.0f) fail("release velocity", noteId);
        sounding.erase(note);
        ended = noteId;
    }
    void releaseNoteID(int32 noteId) override {
        if (noteId != ended) fail("release without its note-off just before", noteId);
        ended = none;
        ++releases;
    }
    void onMPEControllerChange(int32 noteId, Controller controller, double value) override {
        // Controller values follow a note-on before its identifier counts as sounding.
        if (!sounding.contains(noteId)) fail("controller change for no sounding note", noteId);
        if (static_cast<uint32>(controller) >= controllerCount) fail("controller slot", static_cast<long long>(controller));
        if (!std::isfinite(value) || value < 0.0 || value > 255.0 / 127.0) fail("controller value", noteId);
    }
    void onOtherInput(const uint8_t* data, size_t size) override {
        checkNoPending();
        checkInside(data, size);
        if (size < 1 || size > 3 || data[0] < 0x80) fail("other input is not one whole message", static_cast<long long>(size));
    }
    void onSysexInput(const uint8_t* data, size_t size) override {
        checkNoPending();
        checkInside(data, size);
        if (size > 0 && std::memchr(data, 0xF7, size - 1) != nullptr) fail("SysEx piece runs past its end byte", static_cast<long long>(size));
    }
    void errorNoteDroppedBecauseNoNoteID(uint32) override { checkNoPending(); }
    void errorNoteDroppedBecauseNoteStackFull(uint32 channel, uint32) override {
        checkNoPending();
        if (channel > 15) fail("channel", channel);
    }
    void errorNoteForNoteOffNotFound(uint32 channel, uint32) override {
        checkNoPending();
        if (channel > 15) fail("channel", channel);
    }
    void errorProgramChangeReceivedInMPEZone() override { checkNoPending(); }

    void checkNothingHeld() const {
        if (!sounding.empty()) fail("notes still sounding after reset", static_cast<long long>(sounding.size()));
        if (nextId != releases) fail("identifiers handed out and never released", nextId - releases);
    }
    void checkCalmAfterCall() const {
        checkNoPending();
        if (ended != none) fail("note-off without its release", ended);
    }
    size_t soundingCount() const { return sounding.size(); }

private:
    static constexpr int32 none = -1;

    void checkNoPending() const {
        if (pending != none) fail("identifier handed out without its note-on", pending);
    }
    void checkInside(const uint8_t* data, size_t size) const {
        if (data < piece || data > piece + pieceSize || size > static_cast<size_t>(piece + pieceSize - data))
            fail("bytes handed on lie outside the piece", static_cast<long long>(size));
    }

    uint8_t refusalPattern;
    uint32 requests = 0;
    int32 nextId = 0;
    int32 releases = 0;
    int32 pending = none;
    int32 ended = none;
    std::map<int32, uint32> sounding; // identifier → pitch
    const uint8_t* piece = nullptr;
    size_t pieceSize = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t maxNotes = data[0] % 20;
    CheckingHandler handler(data[1]);
    Processor processor(&handler, maxNotes);
    size_t position = 2;
    while (position < size) {
        const uint8_t command = data[position++];
        if (command == 0xFF) {
            processor.reset();
            handler.checkCalmAfterCall();
            handler.checkNothingHeld();
        } else if (command == 0xFE) {
            if (size - position < 6) break;
            const uint8_t* field = data + position;
            // Channels beyond 15 and begin above end are allowed: they must just match nothing.
            processor.changeSetup(Setup{field[0] % 20u, field[1] % 20u, field[2] % 20u, field[3] % 131u, field[4] % 131u,
                                        field[5] % 131u});
            position += 6;
        } else {
            const size_t length = std::min<size_t>(command % 64, size - position);
            std::unique_ptr<uint8_t[]> piece(new uint8_t[length]);
            std::memcpy(piece.get(), data + position, length);
            position += length;
            handler.setPiece(piece.get(), length);
            processor.processMIDIInput(piece.get(), length);
            handler.checkCalmAfterCall();
            if (handler.soundingCount() > 16 * maxNotes) fail("more notes held than the stacks hold", 0);
        }
    }
    processor.reset();
    handler.checkCalmAfterCall();
    handler.checkNothingHeld();
    return 0;
}
