// ReaderGate: lock-free reading of published pointers, with safe reclamation.
//
// Readers (any thread, the render thread included) enter the gate, load the pointers they need,
// use them, and leave; entering and leaving are a few atomic operations, never a lock, a wait or
// an allocation. A writer unpublishes a pointer (stores null or a new one) and then calls
// synchronize(), which returns once every reader that might have loaded the old pointer has left;
// the writer may then free it.
//
// How: an epoch counter and two reader counters, one per epoch parity. A reader reads the epoch,
// counts itself in that parity's counter, and checks that the epoch has not moved meanwhile (else
// it backs out and tries again). synchronize() advances the epoch, so later readers count in the
// other counter, and waits for the old parity's counter to drain. A reader that saw the new epoch
// entered after the pointer was unpublished and cannot load it; one that saw the old epoch is
// counted where the writer waits. New readers never delay a writer, so a stream of notifications
// cannot starve a removal.
//
// Writers may call synchronize() from several threads: the gate runs them one after another
// (readers never take that lock). A writer running inside a reader on its own thread (an observer
// that removes itself while being notified) would wait for itself: synchronize() answers false at
// once there, and the caller keeps the old pointer for a later synchronize(). A writer must not
// hold a lock that a reader may take while it waits.
//
// Which threads hold readers open is kept in one process-wide table of openReaderCapacity slots,
// each reader claiming one (keyed by its thread) for its scope, rather than in thread-local
// storage: in a library loaded at run time, a thread's first touch of a thread-local variable
// allocates, and readers run on the render thread. Should more readers be open at once than the
// table holds, synchronize() answers false on every thread until they have left, as it cannot
// tell whose they are.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace platform {

class ReaderGate {
public:
    ReaderGate() = default;
    ReaderGate(const ReaderGate&) = delete;
    ReaderGate& operator=(const ReaderGate&) = delete;

    // Holds the gate open for one reader for its scope. Never locks, waits or allocates.
    // [any-thread]
    class Reader {
    public:
        explicit Reader(ReaderGate& gate);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

    private:
        ReaderGate& gate;
        std::uint32_t parity;
        std::uint32_t slot; // in the table of open readers; openReaderCapacity: none was free
    };

    // Waits until no reader that entered before this call remains, and answers true; answers
    // false at once, without waiting, when this thread is itself inside a reader of any gate (or
    // the table of open readers overflowed, see above). Locks and waits.
    // [any-thread, not the render thread]
    bool synchronize();

    // How many readers, over all gates and threads, can be open at once with their threads known.
    static constexpr std::uint32_t openReaderCapacity = 256;

private:
    std::mutex writers;
    std::atomic<std::uint32_t> epoch{0};
    std::atomic<std::uint32_t> readers[2] = {0, 0};
};

} // namespace platform
