// AVAudioEngine: a graph of nodes rendered into an output device.
//
// Scenario (all on the main thread):
//     auto engine = AVAudioEngine::init();             // output chosen by the environment
//     AVAudioUnit::instantiateWithComponentDescription(description, 0, [&](auto node, auto error) {
//         engine->attachNode(node);
//         engine->connect(node, engine->outputNode(), file->processingFormat());
//     });
//     auto player = AVAudioPlayerNode::init();
//     engine->attachNode(player);
//     engine->connect(player, unitNode, file->processingFormat());
//     engine->startAndReturnError(&error);
//     player->scheduleFile(file, nullptr, handler);
//     player->play();
//     ...
//     player->stop();
//     engine->stop();
//
// Graph. Each node has at most one input and one output bus; connect joins an output bus 0 to an
// input bus 0, replacing what either was joined to. What reaches the output node is a chain:
// player → audio unit → ... → output, or an instrument (an audio unit without input) → output.
// Nodes outside that chain do not render.
//
// Formats. The whole chain renders at the output device's rate; a connection's format gives
// channel counts, and a file of another rate is resampled by its player. Channels, from the
// output back to the player, each node's bus taking the connection's channel count when it can:
//   - an audio unit's bus takes the connection format's channel count when its
//     channelCapabilities allow it (null: any) and the bus's maximumChannelCount is not below it;
//     otherwise the bus keeps its current channel count;
//   - a player delivers the channel count of the bus it feeds: the same count passes through,
//     fewer channels are copied to the first ones (one channel to every one), and more channels
//     are mixed down when the bus takes one or two and refused otherwise — by connect, when the
//     format connected says so, and by scheduleFile, when the file does.
//   - a connection without a format (null) takes the bus's current channel count.
//
// Threads. Graph changes and start/stop run on the main thread. A graph change while running
// stops the output, applies the change and starts again. The output device's thread renders: it
// pulls the chain, never allocating, locking, waiting or logging while it does (render path:
// renderplan.h in the sources). A failing render of an audio unit gives silence for that block;
// stop() logs how many failed.
#pragma once

#include "platform/audiochannellevel.h"
#include "platform/audiooutputchoice.h"
#include "platform/avaudioformat.h"
#include "platform/avaudionode.h"
#include "platform/avaudiooutputnode.h"
#include "platform/nserror.h"
#include "platform/nsobject.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class EngineSession;

class AVAudioEngine : public NSObject, public std::enable_shared_from_this<AVAudioEngine> {
public:
    // A stopped engine with an output node, whose output choice comes from the environment
    // (AudioOutputChoice::fromEnvironment). [main-thread]
    static std::shared_ptr<AVAudioEngine> init();
    // Stops, then releases its nodes. [main-thread]
    ~AVAudioEngine() override;

    // ---- Graph [main-thread] ---------------------------------------------------------------------

    // Takes node into the graph; a node attached to another engine is refused (logged). Nothing
    // for a null node or one attached already.
    void attachNode(const std::shared_ptr<AVAudioNode>& node);
    // Removes node and its connections; an audio unit's render resources are deallocated.
    void detachNode(const std::shared_ptr<AVAudioNode>& node);
    // Joins from's output bus 0 to to's input bus 0 with format (null: the buses' own), replacing
    // the connections either had there. False, with an error and a log line, nothing changed: a
    // node that is null or not attached here, one without that bus, from == to, or channels that
    // cannot play (the rules above).
    bool connect(const std::shared_ptr<AVAudioNode>& from, const std::shared_ptr<AVAudioNode>& to,
                 const std::shared_ptr<AVAudioFormat>& format, NSError* outError = nullptr);
    // The output node (attached from the start, never detached).
    const std::shared_ptr<AVAudioOutputNode>& outputNode() const { return output; }
    const std::vector<std::shared_ptr<AVAudioNode>>& attachedNodes() const { return nodes; }

    // ---- Running [main-thread] -------------------------------------------------------------------

    // Opens the output device, sets the chain's formats, allocates its audio units' render
    // resources and starts rendering. True when running (already, or now); false with an error,
    // nothing left running, when the file output cannot be written, an audio unit refuses its
    // formats or its render resources, or no device can be opened. Logs one line naming the device
    // in use.
    bool startAndReturnError(NSError* outError);
    // Stops rendering, closes the device (a file output is finished) and deallocates the audio
    // units' render resources. Players keep what is scheduled.
    void stop();
    bool isRunning() const;

    // ---- Output device (this platform's own) -----------------------------------------------------

    // Taken up by the next start. [main-thread]
    void setOutputChoice(AudioOutputChoice choice) { choice_ = std::move(choice); }
    const AudioOutputChoice& outputChoice() const { return choice_; }
    // The device in use while running ("null device, 48000 Hz, 2 channels, 512-frame blocks"),
    // else "". [main-thread]
    std::string outputDescription() const;
    // The kind in use while running (the null device when the default one was missing); nothing
    // when stopped. [main-thread]
    std::optional<AudioOutputChoice::Kind> outputKind() const;
    // Frames rendered since the last start (0 when stopped). [main-thread]
    std::uint64_t renderedFrames() const;
    // Whether a file output has written its maximumSeconds (rendering then ends by itself).
    // [main-thread]
    bool outputFinished() const;
    // The output's level, one per device channel (audiochannellevel.h): measured on the render
    // thread as it renders, silence at each start (and after a graph change while running); none
    // when stopped. For a meter polled by a window's timer. [main-thread]
    std::vector<AudioChannelLevel> outputLevels() const;

private:
    AVAudioEngine();
    bool isAttached(const std::shared_ptr<AVAudioNode>& node) const;
    void afterGraphChange();

    struct Connection {
        std::shared_ptr<AVAudioNode> from;
        std::shared_ptr<AVAudioNode> to;
        std::shared_ptr<AVAudioFormat> format;
    };
    friend class EngineSession;

    AudioOutputChoice choice_;
    std::shared_ptr<AVAudioOutputNode> output;
    std::vector<std::shared_ptr<AVAudioNode>> nodes;
    std::vector<Connection> connections;
    std::unique_ptr<EngineSession> session; // while running
};

} // namespace platform
