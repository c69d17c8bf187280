// RenderEdits: parameter changes the render thread makes itself (render events, MIDI controllers),
// written straight into the block being prepared and handed to the main thread, which tells the
// parameter tree and its observers afterwards.
//
// Host automation in the render event list must reach the plug-in in the block it came with and
// must not run the tree's observers, the producers' funnel or reference counting on the render
// thread. So a render-thread edit is one parameter point in the block's changes plus one record in
// a fixed single-producer single-consumer ring. Each record carries the host→processor stamp of
// its block (how many host changes the block had taken): the main thread skips a record whose
// parameter a later host change has set, so tree and processor end on the same value.
//
// Producer: the render thread, one render call at a time (through RenderEdits::Sink for the MIDI
// conversion, which reports its edits as a component handler would). Consumer: the main thread.
#pragma once

#include "hosting/parameterchanges.h"
#include "orvanne/mox/editcontroller.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace Orvanne::Mox {

class RenderEdits {
public:
    struct Record {
        ParameterId id = 0;
        ParamValue value = 0;
        std::uint64_t stamp = 0; // host→processor changes taken before this edit
    };
    static constexpr std::uint32_t capacity = 1024; // a power of two

    RenderEdits() = default;
    RenderEdits(const RenderEdits&) = delete;
    RenderEdits& operator=(const RenderEdits&) = delete;

    // Starts a block: edits go into changes from now on, stamped with stamp. [render-thread]
    void beginBlock(ParameterChanges& changes, std::uint64_t stamp) noexcept {
        block = &changes;
        blockStamp = stamp;
    }
    void endBlock() noexcept { block = nullptr; }

    // One edit at sample offset 0 of the block begun last (a later edit of the same parameter in
    // the block replaces it); the main thread hears of it when the ring has room. Never allocates
    // while the block's changes have a free queue, never locks. [render-thread]
    void edit(ParameterId id, ParamValue value) noexcept {
        if (!block) return;
        int32 index = 0;
        block->queueFor(id, index).addPoint(0, value, index);
        const std::uint32_t head = written.load(std::memory_order_relaxed);
        if (head - readCached == capacity) {
            readCached = read.load(std::memory_order_acquire);
            if (head - readCached == capacity) return; // the tree misses it; the plug-in has it
        }
        records[head & (capacity - 1)] = Record{id, value, blockStamp};
        written.store(head + 1, std::memory_order_release);
    }

    // Takes the oldest record; false when none is pending. [main-thread]
    bool take(Record& out) noexcept {
        const std::uint32_t tail = read.load(std::memory_order_relaxed);
        if (tail == written.load(std::memory_order_acquire)) return false;
        out = records[tail & (capacity - 1)];
        read.store(tail + 1, std::memory_order_release);
        return true;
    }

    // The component handler the MIDI conversion reports controller edits to; not counted, owned
    // by its RenderEdits. Only performEdit does anything. [render-thread]
    class Sink final : public IComponentHandler {
    public:
        explicit Sink(RenderEdits& edits) : edits(edits) {}
        ResultCode queryInterface(const TUID iid, void** obj) override;
        uint32 addRef() override { return 100; }
        uint32 release() override { return 100; }
        ResultCode beginEdit(ParameterId) override { return resultOk; }
        ResultCode performEdit(ParameterId id, ParamValue value) override {
            edits.edit(id, value);
            return resultOk;
        }
        ResultCode endEdit(ParameterId) override { return resultOk; }
        ResultCode restartComponent(int32) override { return resultOk; }

    private:
        RenderEdits& edits;
    };
    Sink sink{*this};

private:
    static constexpr std::size_t cacheLine = 64;

    std::array<Record, capacity> records{};
    // Render thread only.
    ParameterChanges* block = nullptr;
    std::uint64_t blockStamp = 0;
    alignas(cacheLine) std::atomic<std::uint32_t> written{0};
    std::uint32_t readCached = 0;
    alignas(cacheLine) std::atomic<std::uint32_t> read{0};
};

} // namespace Orvanne::Mox
