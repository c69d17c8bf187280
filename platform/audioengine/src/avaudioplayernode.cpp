/*
 * A player node that passes its whole work to a PlayerFeed, which the engine also reaches to set
 * the delivered channels and which its render stage plays from.
 */
#include "platform/avaudioplayernode.h"

#include "playerfeed.h"

namespace platform {

std::shared_ptr<AVAudioPlayerNode> AVAudioPlayerNode::init() {
    std::shared_ptr<AVAudioPlayerNode> node(new AVAudioPlayerNode());
    node->playerFeed = PlayerFeed::make();
    return node;
}

// The feed is shared and can outlive the node, so it is shut down explicitly and not left to its
// last owner.
AVAudioPlayerNode::~AVAudioPlayerNode() { playerFeed->shutdown(); }

bool AVAudioPlayerNode::scheduleFile(const std::shared_ptr<AVAudioFile>& file, std::nullptr_t,
                                     AVAudioNodeCompletionHandler completionHandler, NSError* outError) {
    return playerFeed->schedule(file, std::move(completionHandler), outError);
}

void AVAudioPlayerNode::play() { playerFeed->play(); }
void AVAudioPlayerNode::stop() { playerFeed->stop(); }
bool AVAudioPlayerNode::isPlaying() const { return playerFeed->isPlaying(); }

} // namespace platform
