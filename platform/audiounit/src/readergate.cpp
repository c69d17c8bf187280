#include "platform/readergate.h"

#include <pthread.h>

#include <thread>

namespace platform {

namespace {

// The readers open now, over all gates: one slot per reader, holding its thread (0: free). Only
// the claiming thread frees its slot, and a live thread's key is unique, so a thread finds
// exactly its own readers here.
struct OpenReaders {
    std::atomic<std::uintptr_t> threads[ReaderGate::openReaderCapacity] = {};
    std::atomic<std::uint32_t> unrecorded{0}; // readers that found no free slot
};

constinit OpenReaders openReaders; // no constructor runs, nothing is allocated

std::uintptr_t currentThreadKey() { return static_cast<std::uintptr_t>(::pthread_self()); }

std::uint32_t claimSlot(std::uintptr_t thread) {
    // Start where this thread's key points, so that threads rarely meet on a slot.
    const std::uint32_t start =
        static_cast<std::uint32_t>((thread * 0x9E3779B97F4A7C15ull) >> 56) % ReaderGate::openReaderCapacity;
    for (std::uint32_t i = 0; i < ReaderGate::openReaderCapacity; ++i) {
        const std::uint32_t slot = (start + i) % ReaderGate::openReaderCapacity;
        std::uintptr_t expected = 0;
        if (openReaders.threads[slot].load(std::memory_order_relaxed) == 0 &&
            openReaders.threads[slot].compare_exchange_strong(expected, thread, std::memory_order_relaxed))
            return slot;
    }
    openReaders.unrecorded.fetch_add(1, std::memory_order_relaxed);
    return ReaderGate::openReaderCapacity;
}

void releaseSlot(std::uint32_t slot) {
    if (slot < ReaderGate::openReaderCapacity)
        openReaders.threads[slot].store(0, std::memory_order_relaxed);
    else
        openReaders.unrecorded.fetch_sub(1, std::memory_order_relaxed);
}

// Whether this thread holds a reader open, of any gate; true too when that cannot be told.
// Relaxed is enough: a thread's own claims are visible to itself, and no other thread ever
// stores this thread's key.
bool readerOpenOnThisThread() {
    if (openReaders.unrecorded.load(std::memory_order_relaxed) != 0) return true;
    const std::uintptr_t thread = currentThreadKey();
    for (const auto& slot : openReaders.threads)
        if (slot.load(std::memory_order_relaxed) == thread) return true;
    return false;
}

} // namespace

// Sequentially consistent throughout: the reader's count must be visible to a writer that
// advanced the epoch after the reader's check, and the writer's unpublishing store must be
// visible to a reader whose check saw the advanced epoch.
ReaderGate::Reader::Reader(ReaderGate& g) : gate(g), slot(claimSlot(currentThreadKey())) {
    for (;;) {
        const std::uint32_t seen = gate.epoch.load();
        parity = seen & 1u;
        gate.readers[parity].fetch_add(1);
        if (gate.epoch.load() == seen) break;
        gate.readers[parity].fetch_sub(1);
    }
}

ReaderGate::Reader::~Reader() {
    gate.readers[parity].fetch_sub(1);
    releaseSlot(slot);
}

bool ReaderGate::synchronize() {
    if (readerOpenOnThisThread()) return false;
    // Each wait must see the epoch it advanced: two at once could each wait on the other's counter.
    std::lock_guard lock(writers);
    const std::uint32_t old = epoch.fetch_add(1);
    while (readers[old & 1u].load() != 0) std::this_thread::yield();
    return true;
}

} // namespace platform
