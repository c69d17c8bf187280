/*
 * Keeps the graph of nodes and connections and runs it through one EngineSession at a time. The
 * graph is plain bookkeeping until startAndReturnError builds a session from it; a non-null
 * session is what running means, and the queries about output, frames and levels read from it or
 * return an empty value. A session is fixed once built, so changing connections while running ends
 * it and starts another from the new graph.
 */
#include "platform/avaudioengine.h"

#include "channelnegotiation.h"
#include "enginesession.h"
#include "playerfeed.h"
#include "resampler.h"

#include "platform/avaudioplayernode.h"
#include "platform/avaudiounit.h"
#include "platform/nslog.h"

#include <algorithm>

namespace platform {

namespace {

bool refuse(NSError* outError, const std::string& reason) {
    NSLog("audio engine: %@", reason);
    if (outError) *outError = NSError::errorWithDescription(NSOSStatusErrorDomain, kAudioUnitErr_InvalidParameter, reason);
    return false;
}

} // namespace

// The output node is tied to the engine here and not in the constructor, because a reference to
// the engine needs the shared_ptr that owns it, which exists only after construction.
std::shared_ptr<AVAudioEngine> AVAudioEngine::init() {
    std::shared_ptr<AVAudioEngine> engine(new AVAudioEngine());
    engine->output->attachedTo = engine;
    return engine;
}

AVAudioEngine::AVAudioEngine() : choice_(AudioOutputChoice::fromEnvironment()), output(std::make_shared<AVAudioOutputNode>()) {}

AVAudioEngine::~AVAudioEngine() {
    // The session goes first, so that rendering has ended before the nodes lose their engine and
    // are released.
    session.reset();
    for (const auto& node : nodes) node->attachedTo.reset();
}

bool AVAudioEngine::isAttached(const std::shared_ptr<AVAudioNode>& node) const {
    // The output node is kept apart from nodes, so it has to be compared separately.
    return node == output || std::find(nodes.begin(), nodes.end(), node) != nodes.end();
}

void AVAudioEngine::attachNode(const std::shared_ptr<AVAudioNode>& node) {
    if (!node || isAttached(node)) return;
    if (node->engine()) {
        NSLog("audio engine: a node attached to another engine cannot be attached here");
        return;
    }
    node->attachedTo = weak_from_this();
    nodes.push_back(node);
}

void AVAudioEngine::detachNode(const std::shared_ptr<AVAudioNode>& node) {
    if (!node || node == output || !isAttached(node)) return;
    // Asked before the connections are erased, which would remove the answer. Detaching a node
    // without connections leaves a running session undisturbed.
    const bool wasInChain = std::any_of(connections.begin(), connections.end(),
                                        [&](const Connection& c) { return c.from == node || c.to == node; });
    std::erase_if(connections, [&](const Connection& c) { return c.from == node || c.to == node; });
    std::erase(nodes, node);
    node->attachedTo.reset();
    // The running session still holds the node's audio unit: ending it deallocates the unit's render
    // resources before the next session starts without it.
    if (wasInChain) afterGraphChange();
}

// All checks come before the first change, so a refused connection leaves the graph as it was.
// True means that the connection was recorded: if a running engine then fails to restart, that is
// logged and isRunning turns false.
bool AVAudioEngine::connect(const std::shared_ptr<AVAudioNode>& from, const std::shared_ptr<AVAudioNode>& to,
                            const std::shared_ptr<AVAudioFormat>& format, NSError* outError) {
    if (!from || !to) return refuse(outError, "cannot connect a null node");
    if (!isAttached(from) || !isAttached(to)) return refuse(outError, "cannot connect a node that is not attached to this engine");
    if (from == to) return refuse(outError, "cannot connect a node to itself");
    if (from->numberOfOutputs() == 0) return refuse(outError, "the node connected from has no output bus");
    if (to->numberOfInputs() == 0) return refuse(outError, "the node connected to has no input bus");

    // What a player will deliver, and whether the format connected can play into it.
    std::uint32_t delivered = format ? format->channelCount() : 0;
    // The audio unit may settle on another count than the format's. With a mono format and a unit
    // that takes only 2 channels, its bus now at 2, delivered becomes 2 and the player has to map
    // 1 channel to 2.
    if (auto* unit = dynamic_cast<AVAudioUnit*>(to.get())) delivered = negotiatedInputChannels(*unit->AUAudioUnit(), delivered);
    auto* player = dynamic_cast<AVAudioPlayerNode*>(from.get());
    if (player && format) {
        const std::string problem = Resampler::mappingProblem(format->channelCount(), delivered);
        if (!problem.empty()) return refuse(outError, problem);
    }

    // A node keeps at most one connection out and one in: after A to B, connecting A to C drops A
    // to B. The walk back from the output relies on this to find a single chain.
    std::erase_if(connections, [&](const Connection& c) { return c.from == from || c.to == to; });
    connections.push_back({from, to, format});
    // A count of 0 means that neither the format nor the audio unit stated one; the player then
    // delivers stereo.
    if (player) player->feed()->setDeliveredChannels(delivered ? delivered : 2);
    afterGraphChange();
    return true;
}

void AVAudioEngine::afterGraphChange() {
    if (!session) return;
    // The old session must be gone before the new one starts. Both use the same audio units, and
    // the old destructor would otherwise deallocate the render resources that the new session had
    // just allocated.
    session.reset();
    NSError error;
    session = EngineSession::start(*this, &error);
    if (!session) NSLog("audio engine: stopped, the changed graph did not start: %@", error.localizedDescription());
}

bool AVAudioEngine::startAndReturnError(NSError* outError) {
    // Starting a running engine succeeds and changes nothing; a new output choice takes effect
    // with the next session.
    if (session) return true;
    session = EngineSession::start(*this, outError);
    return session != nullptr;
}

void AVAudioEngine::stop() { session.reset(); }

bool AVAudioEngine::isRunning() const { return session != nullptr; }

std::string AVAudioEngine::outputDescription() const { return session ? session->device().description() : ""; }

std::optional<AudioOutputChoice::Kind> AVAudioEngine::outputKind() const {
    if (!session) return std::nullopt;
    return session->device().kind();
}

std::uint64_t AVAudioEngine::renderedFrames() const { return session ? session->plan().renderedFrames() : 0; }

bool AVAudioEngine::outputFinished() const { return session && session->device().finished(); }

std::vector<AudioChannelLevel> AVAudioEngine::outputLevels() const {
    return session ? session->meter().levels() : std::vector<AudioChannelLevel>{};
}

} // namespace platform
