// FileLoop: plays one file on one player over and over, each pass scheduled by the completion of
// the one before while the player plays.
//
// A pass's completion runs on the player's feeder thread, possibly after the main thread has
// stopped the player, started it again or replaced it. Each pass therefore carries the generation
// it was scheduled in, and reschedules only while that is still the current one: cancel() (on
// stop) and retarget() (a new player or file) start a new generation, so a late completion of an
// earlier pass never adds a second loop beside the one a restart begins. The generation is checked
// and the next pass scheduled under one lock, which the main thread takes only to change the
// generation, never around the player's own calls that wait for its feeder.
//
// It holds the player weakly and is held weakly by the passes, so neither the loop nor a pending
// completion keeps a player or the loop alive.
#pragma once

#include "platform/avaudiofile.h"
#include "platform/avaudioplayernode.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace Orvanne::Mox {

class FileLoop : public std::enable_shared_from_this<FileLoop> {
public:
    // [any-thread]
    static std::shared_ptr<FileLoop> make() { return std::shared_ptr<FileLoop>(new FileLoop()); }

    // [main-thread] Loops file on player from now on (nothing when either is null); passes
    // scheduled before no longer reschedule.
    void retarget(const std::shared_ptr<platform::AVAudioPlayerNode>& player,
                  const std::shared_ptr<platform::AVAudioFile>& file);
    // [main-thread] Passes scheduled before no longer reschedule.
    void cancel();
    // [main-thread] Schedules one more pass in the current generation; false when there is no
    // player or file, or the player refused the file.
    bool scheduleNext();

    // [any-thread] Passes scheduled, and those whose completion has run (for observers).
    std::pair<std::uint64_t, std::uint64_t> passes() const;

private:
    FileLoop() = default;
    // [lock held] Schedules a pass of generation on player.
    bool scheduleLocked(const std::shared_ptr<platform::AVAudioPlayerNode>& player, std::uint64_t passGeneration);
    // [feeder-thread] A pass of passGeneration has been decoded to its end.
    void onPassCompleted(std::uint64_t passGeneration);

    mutable std::mutex mutex; // every field below
    std::uint64_t generation = 0;
    std::weak_ptr<platform::AVAudioPlayerNode> player;
    std::shared_ptr<platform::AVAudioFile> file;
    std::uint64_t scheduled = 0;
    std::uint64_t completed = 0;
};

} // namespace Orvanne::Mox
