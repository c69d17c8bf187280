// AVAudioPlayerNode: plays scheduled files, one after the other, into the node it is connected
// to.
//
// Each player has a feeder thread of its own that decodes the scheduled files (and converts their
// rate and channels to what its connection takes) ahead of playback, into a lock-free ring that
// the render thread reads; the render thread never decodes, allocates or locks.
//
//     player->scheduleFile(file, nullptr, [weakSelf] { ...schedule it again to loop... });
//     player->play();
//
// Completion handlers run on the player's feeder thread, never on the render thread: a file's
// handler runs as soon as the file has been decoded to its end (while its last frames still wait
// in the ring to be played), so a handler that schedules the file again gives a loop without a
// gap; and stop() makes the handlers of everything it drops run there too. A handler must not wait
// for the main thread: the engine's main-thread calls may be waiting for the feeder meanwhile.
#pragma once

#include "platform/avaudiofile.h"
#include "platform/avaudionode.h"
#include "platform/nserror.h"

#include <cstddef>
#include <memory>

namespace platform {

class PlayerFeed;

class AVAudioPlayerNode : public AVAudioNode {
public:
    // A stopped player with nothing scheduled, and its feeder thread. [any-thread]
    static std::shared_ptr<AVAudioPlayerNode> init();
    // Ends the feeder thread; what is still scheduled is dropped without its handlers. [any-thread,
    // a completion handler included]
    ~AVAudioPlayerNode() override;

    // [main-thread]
    std::size_t numberOfInputs() const override { return 0; }
    std::size_t numberOfOutputs() const override { return 1; }

    // Schedules the whole file to play after everything scheduled before it (atTime: only "as soon
    // as possible", nullptr, exists here). False with an error, nothing scheduled, for a null file
    // or one whose channels cannot play into what the player is connected to (the channel rules of
    // avaudioengine.h). The handler may be empty. [main-thread, or a completion handler: a loop
    // schedules the file again from the handler of its last pass]
    bool scheduleFile(const std::shared_ptr<AVAudioFile>& file, std::nullptr_t atTime,
                      AVAudioNodeCompletionHandler completionHandler, NSError* outError = nullptr);
    // Starts playing what is scheduled (and what will be); silence until the engine runs. [main-thread]
    void play();
    // Stops at once and drops everything scheduled; their handlers run on the feeder thread.
    // [main-thread]
    void stop();
    // [any-thread]
    bool isPlaying() const;

    // The engine's side of the player: its feeder and ring. [main-thread, the engine]
    const std::shared_ptr<PlayerFeed>& feed() const { return playerFeed; }

private:
    AVAudioPlayerNode() = default;
    std::shared_ptr<PlayerFeed> playerFeed;
};

} // namespace platform
