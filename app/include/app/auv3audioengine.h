// AUv3AudioEngine: the container application's playback rig for trying the audio unit out. It
// instantiates the audio unit in an audio engine wired to the audio output, loops an audio file
// through it when the unit is an effect, and feeds it live MIDI (MidiIO) when it is an
// instrument (component type 'aumu').
//
//     auto engine = AUv3AudioEngine::initWithComponentType(description.componentType);
//     engine->loadAudioUnitWithComponentDescription(description, [&] { showEditor(); });
//     if (auto error = engine->loadAudioFile(url)) showAlert(*error);
//     button.title = engine->startStop() ? "Stop" : "Play";
//     ...
//     engine->shutdown();                              // or drop the last reference
//
// Threads. Everything but the MIDI path and the test phrase runs on the main thread. MIDI input
// arrives on the MIDI system's delivery thread and the test phrase on a background queue; both
// reach the audio unit through a MIDI target published atomically (the unit's weak reference and
// its scheduleMIDIEventBlock, swapped whole), so replacing the unit while MIDI arrives is safe. The file loop's
// completion handler runs on the player's feeder thread and only schedules the file again.
//
// Ownership. The engine owns its MIDI input; the MIDI callback holds no reference to the engine
// (the MIDI input is destroyed first, and its destruction waits for deliveries in flight). The
// loop holds neither the engine nor the player strongly. Destroying the engine shuts it down.
#pragma once

#include "app/midiio.h"
#include "platform/audiocomponentdescription.h"
#include "platform/auaudiounit.h"
#include "platform/avaudioengine.h"
#include "platform/avaudiofile.h"
#include "platform/avaudioplayernode.h"
#include "platform/avaudiounit.h"
#include "platform/midipacketlist.h"
#include "platform/nserror.h"
#include "platform/nsobject.h"
#include "platform/nsurl.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace Orvanne::Mox {

class FileLoop;

// Errors of the engine's own (a file loaded before the audio unit is there).
inline constexpr const char* AUv3AudioEngineErrorDomain = "Orvanne.AUv3AudioEngine";
inline constexpr std::int64_t AUv3AudioEngineNoAudioUnitError = 1;

class AUv3AudioEngine : public platform::NSObject, public std::enable_shared_from_this<AUv3AudioEngine> {
public:
    using Completion = std::function<void()>;

    // [main-thread] A stopped engine for audio units of componentType, with its platform engine.
    static std::shared_ptr<AUv3AudioEngine> initWithComponentType(std::uint32_t componentType);
    // [main-thread] Shuts down.
    ~AUv3AudioEngine() override;

    // ---- The audio unit [main-thread] ------------------------------------------------------------

    // Instantiates the audio unit and, on success, attaches and connects it, then calls
    // completion. For an instrument the MIDI input is made right away (replacing an earlier one).
    void loadAudioUnitWithComponentDescription(const platform::AudioComponentDescription& description,
                                               Completion completion);
    // The instantiation's continuation. A null node: a log line, and completion is not called.
    // Otherwise the node replaces (and detaches) an earlier one, is connected to the output (and
    // the player to it), becomes the current audio unit, and completion is called.
    void onAudioUnitInstantiated(const std::shared_ptr<platform::AVAudioUnit>& node, const platform::NSError* error,
                                 const Completion& completion);
    // [main-thread] The audio unit in the graph (not owned: the node keeps it; a reference taken
    // elsewhere could outlive the node and take the unit down off the main thread).
    std::shared_ptr<platform::AUAudioUnit> currentAudioUnit() const;
    // [main-thread] Publishes unit (or none) as the target of MIDI and the test phrase.
    void setCurrentAudioUnit(const std::shared_ptr<platform::AUAudioUnit>& unit);

    // ---- The file [main-thread] ------------------------------------------------------------------

    // Opens the file at url and rebuilds the graph for it: playback, if on, stops, the player is
    // replaced and playback starts again. An error, nothing changed (what played plays on), when
    // there is no audio unit yet, the file cannot be read, holds no frames or has channels the
    // unit cannot take.
    std::optional<platform::NSError> loadAudioFile(const std::shared_ptr<platform::NSURL>& url);
    // Schedules the whole file once more on the player (nothing without one); while the player
    // plays, each pass schedules the next, so the file repeats until playback stops.
    void loopAudioFile();

    // ---- Playback [main-thread] ------------------------------------------------------------------

    // Switches playback on or off; answers whether it is on now (false when starting failed).
    bool startStop();
    // Starts the engine and, with a file, the loop; false (logged) when the engine cannot start.
    bool startPlaying();
    void stopPlaying();
    // Called with true when playback starts and false when it stops; nothing to do here.
    void activateSession(bool active);
    // [any-thread]
    bool isPlaying() const { return playing.load(std::memory_order_acquire); }
    // Why the last start failed; nothing after a start that succeeded (or before any).
    const std::optional<platform::NSError>& lastStartError() const { return startError; }

    // ---- MIDI ------------------------------------------------------------------------------------

    // [any-thread] Hands each packet of list that lies within its first byteSize bytes to the
    // current audio unit's MIDI event block, immediately, on cable 0; the time stamps are not
    // used. Packets that do not fit, and everything when there is no audio unit, are dropped.
    void scheduleMIDIPackets(const platform::MIDIPacketList* list, std::size_t byteSize);
    // [main-thread] Plays the test phrase to the audio unit on a background queue while playback
    // is on (whole tones, 0.2 s each, climbing from note 60 and then from 48 to 82), then ends with
    // all notes off and isDone.
    void loopMIDIsequence();
    // [any-thread]
    bool isDone() const { return done.load(std::memory_order_acquire); }

    // ---- Teardown [main-thread] ------------------------------------------------------------------

    // Stops playback, destroys the MIDI input, takes the graph down and drops the platform engine;
    // the engine is no longer usable afterwards.
    void shutdown();

    // ---- Observers [main-thread] -----------------------------------------------------------------
    std::uint32_t componentType() const { return type; }
    const std::shared_ptr<platform::AVAudioEngine>& audioEngine() const { return engine; }
    const std::shared_ptr<platform::AVAudioFile>& audioFile() const { return file; }
    const std::shared_ptr<platform::AVAudioPlayerNode>& playerNode() const { return player; }
    const std::shared_ptr<platform::AVAudioUnit>& avAudioUnit() const { return unitNode; }
    const MidiIO* midiInput() const { return midi.get(); }
    // Passes of the file loop scheduled and completed so far (a running loop has at most one
    // scheduled beyond those completed). [any-thread]
    struct LoopPasses {
        std::uint64_t scheduled = 0;
        std::uint64_t completed = 0;
    };
    LoopPasses loopPasses() const;

private:
    explicit AUv3AudioEngine(std::uint32_t componentType);
    // Where MIDI goes; replaced whole, never changed.
    struct MIDITarget {
        std::weak_ptr<platform::AUAudioUnit> unit;
        platform::AUScheduleMIDIEventBlock scheduleMIDIEvent;
    };
    // [any-thread] Sends one message to the published target; false when there is none.
    bool sendMIDI(const std::uint8_t* bytes, std::size_t length) const;
    // Puts back the graph that played before a file that could not be connected.
    void restoreGraph(const std::shared_ptr<platform::AVAudioPlayerNode>& oldPlayer,
                      const std::shared_ptr<platform::AVAudioFile>& oldFile);

    std::uint32_t type;
    std::shared_ptr<platform::AVAudioEngine> engine;
    std::shared_ptr<platform::AVAudioFile> file;
    std::shared_ptr<platform::AVAudioPlayerNode> player;
    std::shared_ptr<platform::AVAudioUnit> unitNode;
    std::unique_ptr<MidiIO> midi;
    std::shared_ptr<FileLoop> loop;
    std::atomic<bool> playing{false};
    std::atomic<bool> done{false};
    std::optional<platform::NSError> startError;
    // [any-thread] The published target (null: none).
    std::shared_ptr<const MIDITarget> loadMIDITarget() const;
    // Replaced whole under targetLock, which is held only to copy or swap the reference (never
    // while MIDI is sent), so a reader sees the old target or the new one.
    mutable std::mutex targetLock;
    std::shared_ptr<const MIDITarget> midiTarget;
    // Held by the test phrase for its whole loop.
    std::recursive_mutex phraseLock;
};

} // namespace Orvanne::Mox
