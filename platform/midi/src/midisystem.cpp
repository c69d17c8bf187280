/*
 * Holds the one process-wide MIDI system behind a mutex. It is chosen on first use, the ALSA
 * sequencer if it opens and the in-process system otherwise, unless install put one there before.
 */
#include "platform/midisystem.h"

#include "alsasequencermidisystem.h"
#include "platform/inprocessmidisystem.h"
#include "platform/nslog.h"

#include <cerrno>
#include <mutex>
#include <utility>

namespace platform {

namespace {

struct SystemSlot {
    std::mutex mutex;
    std::shared_ptr<MIDISystem> system;
};

SystemSlot& systemSlot() {
    // Never destroyed: MIDI threads may still call while the process exits.
    static auto* slot = new SystemSlot;
    return *slot;
}

std::shared_ptr<MIDISystem> chooseSystem() {
    std::string reason;
    if (auto sequencer = openALSASequencerMIDISystem(program_invocation_short_name, &reason)) return sequencer;
    NSLog("MIDI: the ALSA sequencer is not available (%@); using the in-process MIDI system", reason);
    return std::make_shared<InProcessMIDISystem>();
}

} // namespace

std::shared_ptr<MIDISystem> MIDISystem::current() {
    SystemSlot& slot = systemSlot();
    std::lock_guard lock(slot.mutex);
    // Choosing under the lock keeps two first callers from making two systems; chooseSystem must
    // therefore not call current(), which would lock the same mutex again.
    if (!slot.system) slot.system = chooseSystem();
    return slot.system;
}

bool MIDISystem::install(std::shared_ptr<MIDISystem> system) {
    SystemSlot& slot = systemSlot();
    std::shared_ptr<MIDISystem> previous;
    {
        std::lock_guard lock(slot.mutex);
        if (slot.system && slot.system->clientCount() > 0) return false;
        // Installing null empties the slot, so the next current() chooses afresh.
        previous = std::exchange(slot.system, std::move(system));
    }
    return true; // previous goes here, outside the lock: its thread may still call current()
}

} // namespace platform
