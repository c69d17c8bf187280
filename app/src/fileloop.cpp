#include "fileloop.h"

namespace Orvanne::Mox {

void FileLoop::retarget(const std::shared_ptr<platform::AVAudioPlayerNode>& newPlayer,
                        const std::shared_ptr<platform::AVAudioFile>& newFile) {
    std::lock_guard lock(mutex);
    ++generation;
    player = newPlayer;
    file = newFile;
}

void FileLoop::cancel() {
    std::lock_guard lock(mutex);
    ++generation;
}

bool FileLoop::scheduleNext() {
    std::lock_guard lock(mutex);
    return scheduleLocked(player.lock(), generation);
}

std::pair<std::uint64_t, std::uint64_t> FileLoop::passes() const {
    std::lock_guard lock(mutex);
    return {scheduled, completed};
}

bool FileLoop::scheduleLocked(const std::shared_ptr<platform::AVAudioPlayerNode>& target,
                              std::uint64_t passGeneration) {
    if (!target || !file) return false;
    const bool accepted = target->scheduleFile(file, nullptr, [weak = weak_from_this(), passGeneration] {
        if (auto self = weak.lock()) self->onPassCompleted(passGeneration);
    });
    if (accepted) ++scheduled;
    return accepted;
}

void FileLoop::onPassCompleted(std::uint64_t passGeneration) {
    // Declared before the lock: should it be the player's last reference, it goes after the lock
    // is released (a player may be released on its own feeder thread).
    std::shared_ptr<platform::AVAudioPlayerNode> target;
    std::lock_guard lock(mutex);
    ++completed;
    if (passGeneration != generation) return;
    target = player.lock();
    if (target && target->isPlaying()) scheduleLocked(target, passGeneration);
}

} // namespace Orvanne::Mox
