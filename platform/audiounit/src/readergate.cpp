#include "platform/readergate.h"

#include <thread>

namespace platform {

namespace {

// Readers this thread holds open, over all gates.
thread_local int openReaders = 0;

} // namespace

// Sequentially consistent throughout: the reader's count must be visible to a writer that
// advanced the epoch after the reader's check, and the writer's unpublishing store must be
// visible to a reader whose check saw the advanced epoch.
ReaderGate::Reader::Reader(ReaderGate& g) : gate(g) {
    for (;;) {
        const std::uint32_t seen = gate.epoch.load();
        parity = seen & 1u;
        gate.readers[parity].fetch_add(1);
        if (gate.epoch.load() == seen) break;
        gate.readers[parity].fetch_sub(1);
    }
    ++openReaders;
}

ReaderGate::Reader::~Reader() {
    --openReaders;
    gate.readers[parity].fetch_sub(1);
}

bool ReaderGate::synchronize() {
    if (openReaders > 0) return false;
    // Each wait must see the epoch it advanced: two at once could each wait on the other's counter.
    std::lock_guard lock(writers);
    const std::uint32_t old = epoch.fetch_add(1);
    while (readers[old & 1u].load() != 0) std::this_thread::yield();
    return true;
}

} // namespace platform
