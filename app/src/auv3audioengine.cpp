#include "app/auv3audioengine.h"

#include "fileloop.h"

#include "platform/audiotypes.h"
#include "platform/dispatch.h"
#include "platform/nslog.h"

#include <limits>
#include <unistd.h>

namespace Orvanne::Mox {

using platform::NSError;

namespace {

// The platform's instrument type.
constexpr std::uint32_t instrumentType = 0x61756d75; // 'aumu'

// What the test phrase does between messages.
constexpr useconds_t settleMicroseconds = 100000;
constexpr useconds_t noteMicroseconds = 200000;

} // namespace

std::shared_ptr<AUv3AudioEngine> AUv3AudioEngine::initWithComponentType(std::uint32_t componentType) {
    return std::shared_ptr<AUv3AudioEngine>(new AUv3AudioEngine(componentType));
}

AUv3AudioEngine::AUv3AudioEngine(std::uint32_t componentType)
    : type(componentType), engine(platform::AVAudioEngine::init()), loop(FileLoop::make()) {}

AUv3AudioEngine::~AUv3AudioEngine() { shutdown(); }

// ================================ the audio unit

void AUv3AudioEngine::loadAudioUnitWithComponentDescription(const platform::AudioComponentDescription& description,
                                                             Completion completion) {
    if (!engine) {
        platform::NSLog("audio engine: shut down, no audio unit loaded");
        return;
    }
    platform::AVAudioUnit::instantiateWithComponentDescription(
        description, 0,
        [self = shared_from_this(), completion = std::move(completion)](std::shared_ptr<platform::AVAudioUnit> node,
                                                                         const NSError* error) {
            self->onAudioUnitInstantiated(node, error, completion);
        });
    if (type == instrumentType) {
        midi.reset(); // the earlier input stops delivering before the new one starts
        // The MIDI input never outlives this engine (shutdown destroys it first, waiting for
        // deliveries in flight), so its callback needs no reference to the engine. Lists that
        // the MIDI system delivers are well formed: their own extent is their size.
        midi = std::make_unique<MidiIO>([this](const platform::MIDIPacketList* list) {
            scheduleMIDIPackets(list, platform::MIDIPacketListByteSize(list, std::numeric_limits<std::size_t>::max()));
        });
    }
}

void AUv3AudioEngine::onAudioUnitInstantiated(const std::shared_ptr<platform::AVAudioUnit>& node,
                                              const NSError* error, const Completion& completion) {
    if (!node) {
        platform::NSLog("audio engine: the audio unit could not be instantiated: %@",
                        error ? error->description() : std::string("no error given"));
        return;
    }
    if (!engine) return; // shut down meanwhile
    if (unitNode && unitNode != node) {
        // MIDI stops going to the old unit before it leaves the graph (and, with its node, goes).
        setCurrentAudioUnit(nullptr);
        engine->detachNode(unitNode);
    }
    unitNode = node;
    setCurrentAudioUnit(node->AUAudioUnit());
    engine->attachNode(node);
    const auto format = file ? file->processingFormat() : nullptr;
    engine->connect(node, engine->outputNode(), format); // a refusal is logged by the engine
    if (player && !engine->connect(player, node, format)) {
        // The new unit takes no file (an instrument): nothing is left to play it into.
        loop->retarget(nullptr, nullptr);
        player->stop();
        engine->detachNode(player);
        player.reset();
        file.reset();
    }
    if (completion) completion();
}

std::shared_ptr<const AUv3AudioEngine::MIDITarget> AUv3AudioEngine::loadMIDITarget() const {
    std::lock_guard lock(targetLock);
    return midiTarget;
}

std::shared_ptr<platform::AUAudioUnit> AUv3AudioEngine::currentAudioUnit() const {
    const auto target = loadMIDITarget();
    return target ? target->unit.lock() : nullptr;
}

void AUv3AudioEngine::setCurrentAudioUnit(const std::shared_ptr<platform::AUAudioUnit>& unit) {
    std::shared_ptr<const MIDITarget> target;
    if (unit) target = std::make_shared<const MIDITarget>(MIDITarget{unit, unit->scheduleMIDIEventBlock()});
    {
        std::lock_guard lock(targetLock);
        midiTarget.swap(target);
    }
    // The old target (its block) goes here, outside the lock.
}

// ================================ the file

std::optional<NSError> AUv3AudioEngine::loadAudioFile(const std::shared_ptr<platform::NSURL>& url) {
    if (!engine)
        return NSError::errorWithDescription(AUv3AudioEngineErrorDomain, AUv3AudioEngineNoAudioUnitError,
                                             "The audio engine has been shut down.");
    if (!unitNode)
        return NSError::errorWithDescription(
            AUv3AudioEngineErrorDomain, AUv3AudioEngineNoAudioUnitError,
            "There is no audio unit to play the file through (it is still loading, or it failed to load).");
    // Opened and checked before anything changes, so that a file that cannot play leaves what
    // played before playing on.
    NSError openError;
    auto newFile = platform::AVAudioFile::initForReading(url, &openError);
    if (!newFile) return openError;
    if (newFile->length() <= 0)
        return NSError::errorWithDescription(platform::NSCocoaErrorDomain, platform::NSFileReadCorruptFileError,
                                             "The file \"" + (url ? url->path() : std::string()) +
                                                 "\" holds no audio to play.");

    const bool wasPlaying = isPlaying();
    if (wasPlaying) startStop();
    const auto oldPlayer = player;
    const auto oldFile = file;
    if (player) {
        player->stop();
        engine->detachNode(player);
        player.reset();
    }

    engine->detachNode(unitNode);
    engine->attachNode(unitNode);
    NSError connectError;
    auto newPlayer = platform::AVAudioPlayerNode::init();
    bool connected = engine->connect(unitNode, engine->outputNode(), newFile->processingFormat(), &connectError);
    if (connected) {
        engine->attachNode(newPlayer);
        connected = engine->connect(newPlayer, unitNode, newFile->processingFormat(), &connectError);
        if (!connected) engine->detachNode(newPlayer);
    }
    if (!connected) {
        // Channels the unit cannot take (or a unit without input): back to what played before.
        restoreGraph(oldPlayer, oldFile);
        if (wasPlaying) startStop();
        return connectError;
    }
    file = std::move(newFile);
    player = std::move(newPlayer);
    loop->retarget(player, file);
    if (wasPlaying) startStop();
    return std::nullopt;
}

void AUv3AudioEngine::restoreGraph(const std::shared_ptr<platform::AVAudioPlayerNode>& oldPlayer,
                                   const std::shared_ptr<platform::AVAudioFile>& oldFile) {
    const auto format = oldFile ? oldFile->processingFormat() : nullptr;
    engine->connect(unitNode, engine->outputNode(), format);
    if (oldPlayer) {
        engine->attachNode(oldPlayer);
        engine->connect(oldPlayer, unitNode, format);
    }
    player = oldPlayer;
    file = oldFile;
    loop->retarget(player, file);
}

AUv3AudioEngine::LoopPasses AUv3AudioEngine::loopPasses() const {
    const auto counts = loop->passes();
    return {counts.first, counts.second};
}

void AUv3AudioEngine::loopAudioFile() {
    if (player) loop->scheduleNext();
}

// ================================ playback

bool AUv3AudioEngine::startStop() {
    if (!isPlaying()) {
        playing.store(true, std::memory_order_release);
        // A start that fails leaves playback off, so the caller shows what is true.
        if (!startPlaying()) playing.store(false, std::memory_order_release);
    } else {
        playing.store(false, std::memory_order_release);
        stopPlaying();
    }
    return isPlaying();
}

bool AUv3AudioEngine::startPlaying() {
    activateSession(true);
    NSError error;
    if (!engine) {
        error = NSError::errorWithDescription(AUv3AudioEngineErrorDomain, AUv3AudioEngineNoAudioUnitError,
                                              "The audio engine has been shut down.");
    } else {
        // The file is scheduled and playing before the output starts, so that an offline output
        // holds it from its first frame (a player plays silence until the engine runs).
        if (player) {
            loopAudioFile();
            player->play();
        }
        if (engine->startAndReturnError(&error)) {
            startError.reset();
            return true;
        }
        loop->cancel();
        if (player) player->stop();
    }
    platform::NSLog("engine failed to start: %@", error);
    startError = error;
    activateSession(false);
    return false;
}

void AUv3AudioEngine::stopPlaying() {
    // Passes that complete from now on must not schedule again: a restart begins a loop of its own.
    loop->cancel();
    if (player) player->stop();
    if (engine) engine->stop();
    activateSession(false);
}

void AUv3AudioEngine::activateSession(bool) {}

// ================================ MIDI

bool AUv3AudioEngine::sendMIDI(const std::uint8_t* bytes, std::size_t length) const {
    const auto target = loadMIDITarget();
    if (!target || !target->scheduleMIDIEvent || target->unit.expired()) return false;
    (*target->scheduleMIDIEvent)(platform::AUEventSampleTimeImmediate, 0, static_cast<platform::NSInteger>(length), bytes);
    return true;
}

void AUv3AudioEngine::scheduleMIDIPackets(const platform::MIDIPacketList* list, std::size_t byteSize) {
    const auto target = loadMIDITarget();
    if (!list || !target || !target->scheduleMIDIEvent || target->unit.expired()) return;
    if (byteSize < platform::kMIDIPacketListHeaderSize) return;
    const auto* bytes = reinterpret_cast<const platform::Byte*>(list);
    std::size_t at = platform::kMIDIPacketListHeaderSize;
    const std::uint32_t count = list->numPackets;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Header, then the bytes its length gives: neither is read unless it lies within the list;
        // a packet that does not fit ends the walk (nothing after it can be found).
        if (byteSize - at < platform::kMIDIPacketHeaderSize) return;
        const auto* packet = reinterpret_cast<const platform::MIDIPacket*>(bytes + at);
        const std::uint16_t length = packet->length;
        at += platform::kMIDIPacketHeaderSize;
        if (byteSize - at < length) return;
        if (length > 0)
            (*target->scheduleMIDIEvent)(platform::AUEventSampleTimeImmediate, 0, length, bytes + at);
        at += length;
    }
}

void AUv3AudioEngine::loopMIDIsequence() {
    // The task keeps the engine alive while it plays, and hands its reference back to the main
    // thread, where an engine that nobody else holds any more is taken down.
    auto phrase = [self = shared_from_this()]() mutable {
        std::uint8_t message[3];
        const auto send = [&](std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
            message[0] = status;
            message[1] = data1;
            message[2] = data2;
            self->sendMIDI(message, 3);
        };
        const auto target = self->loadMIDITarget();
        if (target && target->scheduleMIDIEvent) {
            send(0xB0, 0x7B, 0x00); // all notes off
            ::usleep(settleMicroseconds);
            ::usleep(settleMicroseconds);
            std::lock_guard lock(self->phraseLock);
            int step = 0;
            while (self->isPlaying()) {
                send(0x90, static_cast<std::uint8_t>(60 + step), 0x40);
                ::usleep(noteMicroseconds);
                send(0x80, static_cast<std::uint8_t>(60 + step), 0x00);
                step = step >= 22 ? -12 : step + 2;
            }
            send(0xB0, 0x7B, 0x00);
            self->done.store(true, std::memory_order_release);
        }
        platform::dispatch_async(platform::dispatch_get_main_queue(), [last = std::move(self)] {});
    };
    platform::dispatch_async(platform::dispatch_get_global_queue(platform::DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                             std::move(phrase));
}

// ================================ teardown

void AUv3AudioEngine::shutdown() {
    if (isPlaying()) startStop();
    midi.reset(); // waits for a delivery in flight; none comes after
    setCurrentAudioUnit(nullptr);
    loop->cancel();
    if (engine) {
        if (player) engine->detachNode(player);
        if (unitNode) engine->detachNode(unitNode);
    }
    player.reset();
    unitNode.reset();
    file.reset();
    engine.reset();
}

} // namespace Orvanne::Mox
