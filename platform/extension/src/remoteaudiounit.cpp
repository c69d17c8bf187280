/*
 * Stands in, within the host's process, for an audio unit that runs in an extension's process.
 * Properties, presets and state travel as control messages, while audio, events and MIDI cross in
 * shared memory, one doorbell ring per render call. connect() starts a process and mirror() copies
 * the unit it describes into local members; allocation then makes the RenderState that the render
 * block holds. What the render thread, the channel's handlers and the watchdog need as well sits
 * in a RemoteLink. When the process ends the unit is invalidated, and reinstantiate() connects a
 * new process and gives it the last kept state.
 */
#include "platform/remoteaudiounit.h"

#include "extensionprocess.h"
#include "remotelink.h"
#include "remotesnapshot.h"
#include "renderevents.h"
#include "renderlayout.h"
#include "sharedmemory.h"

#include "platform/avaudioformat.h"
#include "platform/dispatch.h"
#include "platform/mainthread.h"
#include "platform/nslog.h"
#include "platform/nsnotificationcenter.h"
#include "platform/nspropertylistserialization.h"
#include "platform/nsrunloop.h"
#include "platform/nstimer.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <thread>

namespace platform {

using namespace ipc;

namespace {

// Parameter changes count as settled, and the state worth keeping, after this long without one.
constexpr double settleSeconds = 0.3;
// A render call answered this late, when the unit lets go of its resources, is still taken.
constexpr double lateAnswerSeconds = 0.25;
// There is no input to pull.
constexpr OSStatus kAudioUnitErr_NoConnection = -10876;

// A null outError is accepted: the text is dropped, and the caller's false or null return alone
// tells of the failure.
void fail(NSError* outError, OSStatus status, const std::string& text) {
    if (outError) *outError = NSError::errorWithDescription(NSOSStatusErrorDomain, status, text);
}

// No records give an empty array, not null. mirror() keeps null apart for a unit that reports no
// factory presets at all.
std::shared_ptr<const AUAudioUnitPresetArray> presetArrayOf(const std::vector<RemotePreset>& records) {
    auto presets = std::make_shared<AUAudioUnitPresetArray>();
    for (const RemotePreset& record : records) presets->push_back(presetOf(record));
    return presets;
}

std::vector<std::shared_ptr<AUAudioUnitBus>> busesOf(const std::vector<RemoteBus>& records) {
    std::vector<std::shared_ptr<AUAudioUnitBus>> buses;
    for (const RemoteBus& record : records) {
        auto bus = AUAudioUnitBus::initWithFormat(
            AVAudioFormat::initStandardFormatWithSampleRate(record.sampleRate, record.channels), nullptr);
        if (!bus) continue; // the reader refused such formats already
        bus->setName(record.name);
        bus->setEnabled(record.enabled);
        // The maximum is raised to at least the channels the bus has now: 2 channels with a told
        // maximum of 1 give 2.
        bus->setMaximumChannelCount(std::max(record.maximumChannels, record.channels));
        buses.push_back(std::move(bus));
    }
    return buses;
}

// Stream formatting keeps six significant digits and drops trailing zeros: 0.5 becomes "0.5" and 2
// becomes "2". It serves as the fallback where the extension cannot be asked for its own text.
std::string decimalText(AUValue value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// The addresses come in the order of allParameters(), which matters because mirror() compares
// whole lists. A null tree gives an empty list.
std::vector<AUParameterAddress> addressesOf(const AUParameterTree* tree) {
    std::vector<AUParameterAddress> addresses;
    if (tree)
        for (const auto& parameter : tree->allParameters()) addresses.push_back(parameter->address());
    return addresses;
}

// Walks the records depth first, a node before its children, and gives groups no entry of their
// own. A group holding parameter 5 and a subgroup with 7 and 9 yields {5, 7, 9}, to be compared
// with the list taken from a live tree.
std::vector<AUParameterAddress> addressesOf(const RemoteParameterNode& node) {
    std::vector<AUParameterAddress> addresses;
    if (!node.isGroup) addresses.push_back(node.address);
    for (const RemoteParameterNode& child : node.children) {
        const auto below = addressesOf(child);
        addresses.insert(addresses.end(), below.begin(), below.end());
    }
    return addresses;
}

} // namespace

// ---- The render call's state: made at allocation, held by the render block -----------------------

struct RemoteAudioUnit::RenderState {
    // All that a render call needs is allocated here, because the render thread must not allocate.
    RenderState(SharedMemory shared, RenderLayout renderLayout)
        : memory(std::move(shared)), layout(std::move(renderLayout)), caller(*layout.doorbell(memory.data())) {
        for (const std::uint32_t channels : layout.request().inputChannels) {
            // A disabled bus counts 0 channels but still gets a list, made for one buffer, so that
            // an index into inputLists is also the number of the input bus.
            auto list = allocateAudioBufferList(std::max(channels, 1u));
            list->mNumberBuffers = channels;
            inputLists.push_back(std::move(list));
        }
    }

    void* base() const { return memory.data(); }

    // Must stay declared before layout and caller: members are initialised in this order, and the
    // caller is built on a doorbell that the layout finds inside this memory.
    SharedMemory memory;
    const RenderLayout layout;
    RenderDoorbellCaller caller;
    std::vector<AudioBufferListPtr> inputLists;
    // Taken from the unit at allocation, so the render thread reads these copies and not the
    // unit's properties. A block the host sets later takes effect with the next allocation.
    AUHostMusicalContextBlock musicalContext;
    AUHostTransportStateBlock transportState;
    AUMIDIOutputEventBlock midiOutput;
    double sampleRate = 44100;
    // A realtime call may wait this many times its own duration, but no less than minimumTimeout.
    // With the values given here, 512 frames at 44100 Hz allow 8 * 512 / 44100, about 0.093 s; 64
    // frames would allow 0.012 s and are raised to 0.02 s. Allocation replaces the values with
    // those of the settings.
    double timeoutBlocks = 8;
    double minimumTimeout = 0.02;
    // Replaces the reckoning by blocks when the host renders offline, where a slow answer costs no
    // dropout.
    double offlineTimeout = 2;
    bool offline = false;
    // The host's render thread last seen and its scheduling (render thread only).
    pthread_t renderThread{};
    // pthread_t has no value that stands for "none", so this flag tells whether renderThread holds
    // a real one.
    bool renderThreadKnown = false;
    std::int32_t schedulingPolicy = SCHED_OTHER;
    std::int32_t schedulingPriority = 0;
};

// ---- Creation and connection -------------------------------------------------------------------

RemoteAudioUnit::RemoteAudioUnit(std::shared_ptr<NSExtension> ext, RemoteAudioUnitSettings unitSettings)
    : extension(std::move(ext)), settings(unitSettings), link(std::make_shared<RemoteLink>()) {}

// The object must be owned by a shared_ptr before connect() runs, since that calls
// shared_from_this(). If a later step fails, the half-made unit is released on return, so the
// destructor has to cope with a missing timer, process or tree.
std::shared_ptr<RemoteAudioUnit> RemoteAudioUnit::instantiate(std::shared_ptr<NSExtension> extension,
                                                              const AudioComponentDescription& description,
                                                              const RemoteAudioUnitSettings& settings, NSError* outError) {
    if (!extension) {
        fail(outError, kAudioUnitErr_FailedInitialization, "no audio-unit extension given");
        return nullptr;
    }
    std::shared_ptr<RemoteAudioUnit> unit(new RemoteAudioUnit(std::move(extension), settings));
    AUAudioUnit& base = *unit;
    if (!base.initWithComponentDescription(description, kAudioComponentInstantiation_LoadOutOfProcess, outError))
        return nullptr;
    if (!unit->connect(description, outError)) return nullptr;
    return unit;
}

RemoteAudioUnit::~RemoteAudioUnit() {
    // The timer is made at the end of the first successful mirror(), so it is null when the
    // instantiation failed earlier.
    if (settleTimer) settleTimer->invalidate();
    // Render calls stop first; then the channel closes and the extension shuts down by itself.
    AUAudioUnit::setRenderResourcesAllocated(false);
    // An extension still on a render call would not shut down: it is not waited for.
    if (stuckOnRenderCall(lateAnswerSeconds)) process->kill("it was still on a render call when its audio unit was released");
    process.reset();
    // The link owns the tree and the tree's validator owns the link. Clearing the callbacks breaks
    // that ring, without which neither would be freed, and leaves a tree the host still holds
    // usable on its own.
    if (const auto tree = parameterTree()) {
        tree->setImplementorValueValidator({});
        tree->setImplementorStringFromValueCallback({});
        tree->setImplementorValueFromStringCallback({});
    }
}

// Serves the first connection and each later one. The new process stays in a local variable until
// it has described its audio unit in full; on a failure before that it is dropped on return and
// the member process stays null.
bool RemoteAudioUnit::connect(const AudioComponentDescription& description, NSError* outError) {
    // Has to be read before the next two lines change what it looks at. On the first call there is
    // no process and generation is 0, so it is false; on a second call generation is at least 1.
    const bool again = process != nullptr || generation > 0;
    process.reset();
    // The handlers below carry this number. What a former process left in the main queue then
    // finds a different generation and is dropped, instead of touching the tree or the state of
    // its successor.
    const std::uint64_t ofGeneration = ++generation;
    ExtensionProcessSettings processSettings;
    processSettings.startSeconds = settings.startSeconds;
    processSettings.requestSeconds = settings.requestSeconds;
    processSettings.exitSeconds = settings.exitSeconds;
    auto started = ExtensionProcess::start(*extension, processSettings, outError);
    if (!started) return false;

    // The unit owns both the process and the link, and both store callbacks made here. A strong
    // pointer in them would keep the unit alive for good.
    const std::weak_ptr<RemoteAudioUnit> weak = std::static_pointer_cast<RemoteAudioUnit>(shared_from_this());
    {
        std::lock_guard lock(link->mutex);
        // Observers of the unit are told on the main thread, whichever thread the change came in
        // on. The will and did calls come as a pair because the change has already happened in the
        // extension.
        link->postChange = [weak](const std::string& key) {
            dispatch_async(dispatch_get_main_queue(), [weak, key] {
                if (const auto unit = weak.lock()) {
                    unit->willChangeValueForKey(key);
                    unit->didChangeValueForKey(key);
                }
            });
        };
    }
    const std::shared_ptr<RemoteLink> shared = link;
    // These handlers work on the link, whose fields are atomic or guarded by its mutex, and leave
    // the unit's own members to the main queue. That is why they hold the link strongly and the
    // unit weakly.
    started->setHandlers(
        [shared, weak, ofGeneration](const ControlMessage& message) {
            applyExtensionMessage(*shared, message, [weak, ofGeneration](std::optional<RemoteParameterNode> record) {
                // The record moves into the block, which runs after this handler has returned;
                // installTree() then gets a pointer to the block's own copy.
                dispatch_async(dispatch_get_main_queue(), [weak, ofGeneration, record = std::move(record)] {
                    const auto unit = weak.lock();
                    if (!unit || unit->generation != ofGeneration) return;
                    unit->installTree(record ? &*record : nullptr);
                    unit->willChangeValueForKey("parameterTree");
                    unit->didChangeValueForKey("parameterTree");
                });
            });
        },
        [shared, weak, ofGeneration](const std::string& why) {
            // The flag goes up before the wake-up below, so that a render call that wakes finds it
            // set and reports an invalidated instance. The notification to the host follows later,
            // on the main queue.
            shared->invalidated.store(true, std::memory_order_release);
            {
                // A render call waiting for the answer of a process that is gone stops waiting.
                std::lock_guard lock(shared->mutex);
                if (shared->doorbell) wakeWaiter(shared->doorbell->reply);
            }
            dispatch_async(dispatch_get_main_queue(), [weak, ofGeneration, why] {
                if (const auto unit = weak.lock()) unit->invalidate(why, ofGeneration);
            });
        });
    const double hang = settings.hangSeconds;
    // Returns an empty text as long as there is nothing to complain of, otherwise the reason.
    // renderStuckSince is 0 when no call is overdue. With a hang limit of 2 s and a first missed
    // call at 10 s, the reason comes at the first check after 12 s.
    started->setWatchdog([shared, hang]() -> std::string {
        const std::int64_t since = shared->renderStuckSince.load(std::memory_order_acquire);
        if (since == 0) return {};
        // The lock keeps the memory behind doorbell in place while its reply is read:
        // deallocateRenderResources() clears the pointer and lets go of the memory under the same
        // lock.
        std::lock_guard lock(shared->mutex);
        if (!shared->doorbell) return {};
        if (shared->doorbell->reply.load(std::memory_order_acquire) == shared->lastRenderCall.load(std::memory_order_acquire))
            return {}; // it answered in the end
        if (static_cast<double>(RemoteLink::nowNanoseconds() - since) / 1e9 < hang) return {};
        return "it stayed on one render call for more than " + decimalText(static_cast<AUValue>(hang)) + " s";
    });

    ControlMessageWriter body(0);
    writeDescription(body, description);
    body.u32(kAudioComponentInstantiation_LoadOutOfProcess);
    // Kept apart from outError so that the error can be reworded before the caller sees it.
    NSError refused;
    const auto reply = started->call(RemoteMessage::instantiate, body.message(), {}, &refused);
    if (!reply) {
        // No audio unit came to be, so none can be invalidated: a process that died or stopped
        // answering while it made the unit failed the instantiation. What the extension itself
        // refused keeps its status.
        if (refused.code() == kAudioComponentErr_InstanceInvalidated) {
            const std::string prefix = "audio-unit extension " + extension->bundlePath() + ": ";
            std::string why = refused.localizedDescription();
            // The prefix is cut off before it is put back in front, so that it does not appear
            // twice: "audio-unit extension P: it ended" becomes "audio-unit extension P: no audio
            // unit was made: it ended".
            if (why.rfind(prefix, 0) == 0) why.erase(0, prefix.size());
            refused = NSError::errorWithDescription(NSOSStatusErrorDomain, kAudioUnitErr_FailedInitialization,
                                                    prefix + "no audio unit was made: " + why);
        }
        if (outError) *outError = refused;
        return false;
    }
    // The snapshot is read to its end first and judged once by finish(). Nothing of it reaches the
    // unit before that.
    auto reader = reply->reader();
    const RemoteUnitSnapshot snapshot = readSnapshot(reader);
    if (!reader.finish()) {
        fail(outError, kAudioUnitErr_FailedInitialization,
             "audio-unit extension " + extension->bundlePath() + ": it described its audio unit wrongly (" + reader.problem() + ")");
        return false;
    }
    process = std::move(started);
    // On a reconnection the flag is still up from the previous process. Left so, setFullState()
    // would return without sending and allocation would refuse, and reinstantiate() needs both.
    link->invalidated.store(false, std::memory_order_release);
    // Lets invalidate() report once more, now for the new process.
    invalidationPosted = false;
    return mirror(snapshot, again, outError);
}

// Copies the description into the unit. The first time, the buses come from the extension and the
// timer is started; on a reconnection the host's own buses stay and are sent to the extension
// instead, and the tree stays too if its parameters are the same.
bool RemoteAudioUnit::mirror(const RemoteUnitSnapshot& snapshot, bool again, NSError* outError) {
    link->latency.store(snapshot.latency);
    link->tailTime.store(snapshot.tailTime);
    link->bypass.store(snapshot.shouldBypassEffect);
    {
        std::lock_guard lock(link->mutex);
        link->currentPreset = snapshot.currentPreset;
    }
    if (snapshot.channelCapabilities) {
        std::vector<Value> numbers;
        for (const std::int32_t channels : *snapshot.channelCapabilities) numbers.emplace_back(static_cast<std::int64_t>(channels));
        capabilities = NSArray::arrayWithObjects(std::move(numbers));
    } else {
        capabilities = nullptr;
    }
    // Null is passed on as null, so that a host can tell a unit without factory presets from one
    // whose list is empty.
    factory = snapshot.factoryPresets ? presetArrayOf(*snapshot.factoryPresets) : nullptr;
    users = presetArrayOf(snapshot.userPresets);
    userPresetsSupported = snapshot.supportsUserPresets;
    inPlace = snapshot.canProcessInPlace;
    mpe = snapshot.supportsMPE;
    // A value other than that of MIDI 2.0 falls back to MIDI 1.0, so the member holds one of these
    // two.
    midiProtocol = snapshot.midiProtocol == static_cast<std::uint32_t>(kMIDIProtocol_2_0) ? kMIDIProtocol_2_0 : kMIDIProtocol_1_0;
    std::vector<Value> names;
    for (const std::string& name : snapshot.midiOutputNames) names.emplace_back(name);
    midiOutputNames = NSArray::arrayWithObjects(std::move(names));

    const auto tree = parameterTree();
    // Compares the addresses and their order: {1, 2} against {2, 1} counts as different and
    // installs a new tree, which observers then hear of.
    const bool sameParameters = again && tree && snapshot.parameterTree &&
                                addressesOf(tree.get()) == addressesOf(*snapshot.parameterTree);
    if (sameParameters) {
        // The host's tree stays (its observers with it); the new process's values come into it.
        AUParameterObserverToken token;
        {
            // The lock covers only the read of the token. Setting values below runs observers and
            // the validator, which may want the link themselves.
            std::lock_guard lock(link->mutex);
            token = link->fromExtension;
        }
        // Walks the records with a stack of its own instead of recursion. The pointers lead into
        // snapshot, which outlives the loop.
        std::vector<const RemoteParameterNode*> pending{&*snapshot.parameterTree};
        while (!pending.empty()) {
            const RemoteParameterNode* node = pending.back();
            pending.pop_back();
            for (const RemoteParameterNode& child : node->children) pending.push_back(&child);
            if (node->isGroup) continue;
            // The token marks the value as the extension's own: the validator sees it as
            // originator and does not queue the value to be sent back. An address the tree does
            // not know is passed over.
            if (const auto parameter = tree->parameterWithAddress(node->address))
                parameter->setValue(node->value, token, 0, AUParameterAutomationEventTypeValue);
        }
    } else {
        installTree(snapshot.parameterTree ? &*snapshot.parameterTree : nullptr);
        if (again) {
            willChangeValueForKey("parameterTree");
            didChangeValueForKey("parameterTree");
        }
    }

    // From here on all is for the first connection. Later the host may hold the bus arrays and
    // have set formats on them, so those objects stay and the new process is brought in line with
    // them. The timer runs on from the first time as well.
    if (again) return sendBuses(outError);
    const std::weak_ptr<AUAudioUnit> self = weak_from_this();
    inputs = AUAudioUnitBusArray::initWithAudioUnit(self, AUAudioUnitBusTypeInput, busesOf(snapshot.inputs));
    outputs = AUAudioUnitBusArray::initWithAudioUnit(self, AUAudioUnitBusTypeOutput, busesOf(snapshot.outputs));
    const std::weak_ptr<RemoteAudioUnit> weak = std::static_pointer_cast<RemoteAudioUnit>(shared_from_this());
    // Values set off the main thread wait in hostValues until this tick, about 17 ms at most while
    // the main run loop is free. The weak pointer keeps the timer from holding the unit alive.
    settleTimer = NSTimer::timerWithTimeInterval(1.0 / 60, true, [weak](NSTimer&) {
        if (const auto unit = weak.lock()) {
            unit->sendHostValues();
            unit->takeStateWhenSettled();
        }
    });
    // The common modes let the timer fire also while the run loop is in a mode such as event
    // tracking, for instance as the user drags a control.
    NSRunLoop::mainRunLoop().addTimer(settleTimer, NSRunLoopCommonModes);
    return true;
}

// Replaces the tree on the main thread; a null record leaves the unit without one. The new tree
// gets all its callbacks before it is published in the link, so a thread that fetches it from
// parameterTree() finds it complete.
void RemoteAudioUnit::installTree(const RemoteParameterNode* record) {
    const auto old = parameterTree();
    // A host may go on holding the old tree. Without its callbacks it no longer feeds values into
    // the link or asks the extension, and the ring between tree and link is broken.
    if (old) {
        old->setImplementorValueValidator({});
        old->setImplementorStringFromValueCallback({});
        old->setImplementorValueFromStringCallback({});
    }
    std::shared_ptr<AUParameterTree> tree = record ? treeOf(*record) : nullptr;
    AUParameterObserverToken token = nullptr;
    if (tree) {
        // Values from the extension are set with this token, so that they do not go back.
        token = tree->tokenByAddingParameterObserver([](AUParameterAddress, AUValue) {});
        // Made ready for the new tree before the validator below can put a value into it.
        link->hostValues.reset(tree.get());
        const std::weak_ptr<RemoteAudioUnit> weak = std::static_pointer_cast<RemoteAudioUnit>(shared_from_this());
        const std::shared_ptr<RemoteLink> shared = link;
        // Any thread, the render thread included: a host's value is kept for the extension; on the
        // main thread it leaves at once.
        tree->setImplementorValueValidator([shared, token, weak](AUParameter& parameter, AUValue value,
                                                                 AUParameterObserverToken originator) {
            // The extension's own values end here: they are accepted into the tree and not sent
            // back.
            if (originator == token) return true;
            shared->hostValues.set(parameter.address(), value);
            if (isMainThread()) {
                if (const auto unit = weak.lock()) unit->sendHostValues();
            }
            return true;
        });
        // A null value asks for the text of the parameter's present one. When the unit is gone,
        // the request fails or the answer cannot be read, the plain number is shown, so the host
        // gets a text in each case.
        tree->setImplementorStringFromValueCallback([weak](AUParameter& parameter, const AUValue* value) -> std::string {
            const auto unit = weak.lock();
            const AUValue shown = value ? *value : parameter.value();
            if (!unit || !unit->process || unit->isInvalidated()) return decimalText(shown);
            ControlMessageWriter body(0);
            body.u64(parameter.address());
            body.boolean(true);
            body.f32(shown);
            const auto reply = unit->process->call(RemoteMessage::stringFromValue, body.message(), {}, nullptr);
            if (!reply) return decimalText(shown);
            auto reader = reply->reader();
            std::string text = reader.text(maximumRemoteName);
            return reader.finish() ? text : decimalText(shown);
        });
        // With no usable answer the parameter's present value is returned, so a text that could
        // not be converted leaves the parameter where it was.
        tree->setImplementorValueFromStringCallback([weak](AUParameter& parameter, const std::string& text) -> AUValue {
            const auto unit = weak.lock();
            if (!unit || !unit->process || unit->isInvalidated()) return parameter.value();
            ControlMessageWriter body(0);
            body.u64(parameter.address());
            body.text(text);
            const auto reply = unit->process->call(RemoteMessage::valueFromString, body.message(), {}, nullptr);
            if (!reply) return parameter.value();
            auto reader = reply->reader();
            const AUValue value = reader.f32();
            return reader.finish() ? value : parameter.value();
        });
    } else {
        link->hostValues.reset(nullptr);
    }
    // Tree and token change under one lock, so that a reader does not pair the new tree with the
    // old token.
    std::lock_guard lock(link->mutex);
    link->tree = std::move(tree);
    link->fromExtension = token;
}

// Runs on the main thread, from the timer or from the validator, which checks for it; it reads
// process without a lock. The values are posted without waiting for an answer, unlike the requests
// made with call().
void RemoteAudioUnit::sendHostValues() {
    const auto values = link->hostValues.take();
    if (values.empty() || !process || isInvalidated()) return;
    for (const auto& [address, value] : values) {
        ControlMessageWriter body(0);
        body.u64(address);
        body.f32(value);
        body.u32(AUParameterAutomationEventTypeValue);
        process->post(RemoteMessage::setParameter, body.message());
    }
    // Starts the settling time afresh. takeStateWhenSettled() reads the state once no further
    // change has come for settleSeconds.
    link->lastValueChange.store(RemoteLink::nowNanoseconds());
    link->valuesChangedSinceState.store(true);
}

// Tells the extension the format and the enabled state of each bus as the host has them now. The
// first refusal ends the round with its error, and the buses before it stay sent. Callers must
// have made sure that process is set.
bool RemoteAudioUnit::sendBuses(NSError* outError) {
    for (const auto& buses : {inputs, outputs}) {
        if (!buses) continue;
        for (const auto& bus : buses->allBusses()) {
            ControlMessageWriter format(0);
            format.u32(buses->busType());
            format.u32(static_cast<std::uint32_t>(bus->index()));
            format.f64(bus->format()->sampleRate());
            format.u32(bus->format()->channelCount());
            if (!process->call(RemoteMessage::setBusFormat, format.message(), {}, outError)) return false;
            ControlMessageWriter enabled(0);
            enabled.u32(buses->busType());
            enabled.u32(static_cast<std::uint32_t>(bus->index()));
            enabled.boolean(bus->isEnabled());
            if (!process->call(RemoteMessage::setBusEnabled, enabled.message(), {}, outError)) return false;
        }
    }
    return true;
}

// ---- Invalidation and recovery -------------------------------------------------------------------

int RemoteAudioUnit::processIdentifier() const {
    // -1 covers both a unit without a process and one whose process has ended but has not been
    // released yet.
    return process && !process->isGone() ? static_cast<int>(process->processId()) : -1;
}

// Callable from any thread. The acquire pairs with the release store of whoever raised the flag.
bool RemoteAudioUnit::isInvalidated() const { return link->invalidated.load(std::memory_order_acquire); }

// Runs on the main queue and reports once per process. A report from generation 1 that arrives
// when generation is already 2 is dropped, and so is a second report about the same process.
void RemoteAudioUnit::invalidate(const std::string& why, std::uint64_t ofGeneration) {
    if (ofGeneration != generation || invalidationPosted) return;
    invalidationPosted = true;
    link->invalidated.store(true, std::memory_order_release);
    NSLog("audio-unit extension %@: %@; its audio unit %@ is invalidated", extension->bundlePath(), why, componentName());
    postInvalidation();
}

void RemoteAudioUnit::postInvalidation() {
    NSNotificationCenter::defaultCenter().postNotificationName(kAudioComponentInstanceInvalidationNotification, this);
}

// Asks nothing of the process, so a host can still fetch the last state after the extension has
// died.
std::shared_ptr<NSDictionary> RemoteAudioUnit::lastFullState() const { return keptState; }

// A null state leaves the former one in place. Otherwise the flag is cleared, so that the timer
// does not fetch the same state again until another value changes.
void RemoteAudioUnit::keepState(std::shared_ptr<NSDictionary> state) {
    if (!state) return;
    keptState = std::move(state);
    link->valuesChangedSinceState.store(false);
}

void RemoteAudioUnit::takeStateWhenSettled() {
    if (!link->valuesChangedSinceState.load() || !process || isInvalidated()) return;
    const double quiet = static_cast<double>(RemoteLink::nowNanoseconds() - link->lastValueChange.load()) / 1e9;
    if (quiet < settleSeconds) return;
    fullState(); // keeps what it reads
}

// Works in a fixed order: let go of render resources, connect, restore the state, allocate again
// if resources were allocated before. If allocation fails while the new process lives, the answer
// is false but the unit stays connected and can be allocated again.
bool RemoteAudioUnit::reinstantiate(NSError* outError) {
    const bool wasAllocated = renderResourcesAllocated();
    if (wasAllocated) deallocateRenderResources();
    // A pointer of its own, since keptState may be replaced by the calls that follow.
    const auto state = keptState;
    // The unit stays invalidated, and that was told already: the host learns of this failure from
    // the answer. A host that reinstantiates whenever it hears of an invalidation must not go round
    // for ever with a plug-in that dies of its own state. The new process, dead, is reaped now.
    const auto stayInvalidated = [&] {
        link->invalidated.store(true, std::memory_order_release);
        invalidationPosted = true;
        process.reset();
        return false;
    };
    if (!connect(componentDescription(), outError)) return stayInvalidated();
    if (state) setFullState(state);
    if (wasAllocated && !allocateRenderResourcesAndReturnError(outError))
        return process->isGone() ? stayInvalidated() : false;
    // setFullState() returns nothing, so a process that died on the restored state shows up only
    // here.
    if (process->isGone() || isInvalidated()) {
        fail(outError, kAudioComponentErr_InstanceInvalidated,
             "audio-unit extension " + extension->bundlePath() + ": its new process ended while its last state was restored");
        return stayInvalidated();
    }
    return true;
}

// ---- Properties ------------------------------------------------------------------------------------

std::shared_ptr<AUParameterTree> RemoteAudioUnit::parameterTree() {
    // The tree can be replaced on the main thread while another thread asks, hence the lock. The
    // caller gets its own reference, and a tree replaced afterwards stays valid for it.
    std::lock_guard lock(link->mutex);
    return link->tree;
}

std::shared_ptr<const AUAudioUnitPresetArray> RemoteAudioUnit::factoryPresets() { return factory; }

// The link holds a plain record, so a new preset object is made for each call. Compare presets by
// their contents, not by pointer.
std::shared_ptr<AUAudioUnitPreset> RemoteAudioUnit::currentPreset() {
    std::lock_guard lock(link->mutex);
    return link->currentPreset ? presetOf(*link->currentPreset) : nullptr;
}

// The extension has the last word: its answer names the preset that is current afterwards,
// possibly none, and brings the values that go with it. Without a readable answer the current
// preset stays as it was.
void RemoteAudioUnit::setCurrentPreset(std::shared_ptr<AUAudioUnitPreset> preset) {
    if (!process || isInvalidated()) return;
    ControlMessageWriter body(0);
    body.boolean(preset != nullptr);
    if (preset) writePreset(body, recordOf(*preset));
    const auto reply = process->call(RemoteMessage::setCurrentPreset, body.message(), {}, nullptr);
    if (!reply) return;
    auto reader = reply->reader();
    std::optional<RemotePreset> now;
    if (reader.boolean()) now = readPreset(reader);
    applyExtensionValues(*link, reader);
    if (!reader.finish()) return;
    {
        std::lock_guard lock(link->mutex);
        link->currentPreset = std::move(now);
    }
    // A preset changes the state just as a moved parameter does, so the kept state is out of date
    // and gets read again after the settling time.
    link->lastValueChange.store(RemoteLink::nowNanoseconds());
    link->valuesChangedSinceState.store(true);
}

// Asks the extension and keeps what it answers. When there is no process, or it gives no answer,
// the last kept state is returned. An answer that cannot be read gives null and leaves the kept
// state alone.
std::shared_ptr<NSDictionary> RemoteAudioUnit::fullState() {
    if (!process || isInvalidated()) return keptState;
    const auto reply = process->call(RemoteMessage::fullState, {}, {}, nullptr);
    if (!reply) return keptState;
    auto reader = reply->reader();
    const auto bytes = reader.bytes();
    if (!reader.finish()) return nullptr;
    auto state = dictionaryOf(bytes);
    keepState(state);
    return state;
}

void RemoteAudioUnit::setFullState(std::shared_ptr<NSDictionary> state) {
    if (!state) return;
    if (!process || isInvalidated()) return;
    ControlMessageWriter body(0);
    body.bytes(bytesOf(state));
    const auto reply = process->call(RemoteMessage::setFullState, body.message(), {}, nullptr);
    if (!reply) return;
    auto reader = reply->reader();
    // The values come first here and the preset after them, the other way round than in
    // setCurrentPreset(). The reads must follow the order in which the extension writes.
    applyExtensionValues(*link, reader);
    std::optional<RemotePreset> now;
    if (reader.boolean()) now = readPreset(reader);
    if (!reader.finish()) return;
    {
        std::lock_guard lock(link->mutex);
        link->currentPreset = std::move(now);
    }
    // Reached after the extension took the state and its answer was read in full. A state that got
    // no answer does not replace the kept one.
    keepState(state);
}

bool RemoteAudioUnit::supportsUserPresets() { return userPresetsSupported; }

// Fetches the list anew at each call, so presets saved elsewhere can show up. If the extension
// cannot answer, the last known list is returned.
std::shared_ptr<const AUAudioUnitPresetArray> RemoteAudioUnit::userPresets() {
    if (!process || isInvalidated()) return users;
    if (const auto reply = process->call(RemoteMessage::userPresets, {}, {}, nullptr)) {
        auto reader = reply->reader();
        auto records = readPresets(reader);
        if (reader.finish()) users = presetArrayOf(records);
    }
    return users;
}

// The common part of saving and deleting: the extension makes the change and answers with its
// whole list of user presets. If that list cannot be read the change still counts as done, and the
// former list stays.
bool RemoteAudioUnit::changeUserPresets(RemoteMessage change, const std::shared_ptr<AUAudioUnitPreset>& preset,
                                        NSError* outError) {
    if (!preset) {
        fail(outError, kAudioUnitErr_InvalidParameter, "no preset");
        return false;
    }
    if (!process || isInvalidated()) {
        fail(outError, kAudioComponentErr_InstanceInvalidated, "the audio unit's process is gone");
        return false;
    }
    ControlMessageWriter body(0);
    writePreset(body, recordOf(*preset));
    const auto reply = process->call(change, body.message(), {}, outError);
    if (!reply) return false;
    auto reader = reply->reader();
    auto records = readPresets(reader);
    if (reader.finish()) users = presetArrayOf(records);
    return true;
}

bool RemoteAudioUnit::saveUserPreset(std::shared_ptr<AUAudioUnitPreset> preset, NSError* outError) {
    if (!changeUserPresets(RemoteMessage::saveUserPreset, preset, outError)) return false;
    fullState(); // a saved preset is a moment worth keeping
    return true;
}

bool RemoteAudioUnit::deleteUserPreset(std::shared_ptr<AUAudioUnitPreset> preset, NSError* outError) {
    return changeUserPresets(RemoteMessage::deleteUserPreset, preset, outError);
}

// Reads the state stored in a preset without loading it, so neither the current preset nor the
// kept state changes.
std::shared_ptr<NSDictionary> RemoteAudioUnit::presetStateFor(std::shared_ptr<AUAudioUnitPreset> preset, NSError* outError) {
    if (!preset) {
        fail(outError, kAudioUnitErr_InvalidPropertyValue, "no preset");
        return nullptr;
    }
    if (!process || isInvalidated()) {
        fail(outError, kAudioComponentErr_InstanceInvalidated, "the audio unit's process is gone");
        return nullptr;
    }
    ControlMessageWriter body(0);
    writePreset(body, recordOf(*preset));
    const auto reply = process->call(RemoteMessage::presetStateFor, body.message(), {}, outError);
    if (!reply) return nullptr;
    auto reader = reply->reader();
    const auto bytes = reader.bytes();
    return reader.finish() ? dictionaryOf(bytes) : nullptr;
}

bool RemoteAudioUnit::shouldBypassEffect() { return link->bypass.load(); }

// The local value follows only when the extension accepted the change. After a failed request
// shouldBypassEffect() still gives the old answer.
void RemoteAudioUnit::setShouldBypassEffect(bool bypass) {
    if (!process || isInvalidated()) return;
    ControlMessageWriter body(0);
    body.boolean(bypass);
    // The extension tells the change back (propertyChanged): observers hear it once, from there.
    if (process->call(RemoteMessage::setShouldBypass, body.message(), {}, nullptr)) link->bypass.store(bypass);
}

// The arrays exist once the first mirror() has made them; until then the base class answers.
std::shared_ptr<AUAudioUnitBusArray> RemoteAudioUnit::inputBusses() { return inputs ? inputs : AUAudioUnit::inputBusses(); }
std::shared_ptr<AUAudioUnitBusArray> RemoteAudioUnit::outputBusses() { return outputs ? outputs : AUAudioUnit::outputBusses(); }
std::shared_ptr<NSArray> RemoteAudioUnit::channelCapabilities() { return capabilities; }
// Latency and tail time are read from atomics in the link and cost no request. mirror() and
// allocation store what the extension told.
double RemoteAudioUnit::latency() { return link->latency.load(); }
double RemoteAudioUnit::tailTime() { return link->tailTime.load(); }
bool RemoteAudioUnit::canProcessInPlace() { return inPlace; }
bool RemoteAudioUnit::supportsMPE() { return mpe; }
MIDIProtocolID RemoteAudioUnit::AudioUnitMIDIProtocol() { return midiProtocol; }
std::shared_ptr<NSArray> RemoteAudioUnit::MIDIOutputNames() { return midiOutputNames; }

std::shared_ptr<NSArray> RemoteAudioUnit::parametersForOverviewWithCount(NSInteger count) {
    std::vector<Value> addresses;
    if (process && !isInvalidated()) {
        ControlMessageWriter body(0);
        body.i64(count);
        if (const auto reply = process->call(RemoteMessage::overview, body.message(), {}, nullptr)) {
            auto reader = reply->reader();
            // The 8 is the size in bytes of one entry, a 64-bit address.
            const std::uint32_t n = reader.count(8);
            for (std::uint32_t i = 0; i < n && reader.ok(); ++i)
                addresses.emplace_back(static_cast<std::int64_t>(reader.u64()));
            // An answer that breaks off gives an empty array instead of a partial one.
            if (!reader.finish()) addresses.clear();
        }
    }
    return NSArray::arrayWithObjects(std::move(addresses));
}

// The base class judges first, then the extension is asked, and its refusal refuses the change.
// Without a living process no change is accepted, as nobody could confirm it.
bool RemoteAudioUnit::shouldChangeToFormat(const std::shared_ptr<AVAudioFormat>& format,
                                           const std::shared_ptr<AUAudioUnitBus>& bus) {
    if (!AUAudioUnit::shouldChangeToFormat(format, bus) || !format || !bus) return false;
    if (!process || isInvalidated()) return false;
    ControlMessageWriter body(0);
    body.u32(bus->busType());
    body.u32(static_cast<std::uint32_t>(bus->index()));
    body.f64(format->sampleRate());
    body.u32(format->channelCount());
    return process->call(RemoteMessage::setBusFormat, body.message(), {}, nullptr).has_value();
}

// ---- Render resources ------------------------------------------------------------------------------

bool RemoteAudioUnit::allocateRenderResourcesAndReturnError(NSError* outError) {
    // The host may allocate twice in a row. The first allocation is taken down so that its shared
    // memory and doorbell do not stay in the link beside the new ones.
    if (renderResourcesAllocated()) deallocateRenderResources();
    if (!process || isInvalidated()) {
        fail(outError, kAudioComponentErr_InstanceInvalidated, "the audio unit's process is gone");
        return false;
    }
    if (maximumFramesToRender() == 0 || maximumFramesToRender() > maximumRemoteFrames) {
        fail(outError, kAudioUnitErr_InvalidPropertyValue,
             "an out-of-process audio unit renders 1 to " + std::to_string(maximumRemoteFrames) + " frames a call");
        return false;
    }
    if (!sendBuses(outError)) return false;

    RenderLayoutRequest request;
    request.maximumFrames = maximumFramesToRender();
    // Takes the rate of the first enabled bus, inputs before outputs. It serves to turn frames
    // into seconds for the render timeout; with no enabled bus 44100 is used further down.
    double rate = 0;
    for (const auto& bus : inputBusses()->allBusses()) {
        // A disabled bus stays in the list with 0 channels, so that positions in the list remain
        // bus numbers. Input 0 disabled and input 1 in stereo give {0, 2}.
        request.inputChannels.push_back(bus->isEnabled() ? bus->format()->channelCount() : 0);
        if (bus->isEnabled() && rate == 0) rate = bus->format()->sampleRate();
    }
    for (const auto& bus : outputBusses()->allBusses()) {
        request.outputChannels.push_back(bus->isEnabled() ? bus->format()->channelCount() : 0);
        if (bus->isEnabled() && rate == 0) rate = bus->format()->sampleRate();
    }
    request.renderingOffline = isRenderingOffline();
    request.hasMusicalContext = musicalContextBlock() != nullptr;
    request.hasTransportState = transportStateBlock() != nullptr;
    request.hasMIDIOutput = MIDIOutputEventBlock() != nullptr;
    std::string problem;
    auto layout = RenderLayout::make(request, problem);
    if (!layout) {
        fail(outError, kAudioUnitErr_FormatNotSupported, "an out-of-process audio unit cannot render " + problem);
        return false;
    }
    auto memory = SharedMemory::create(layout->size(), "audio unit render", problem);
    if (!memory) {
        fail(outError, kAudioUnitErr_FailedInitialization, problem);
        return false;
    }
    // Read before the memory is moved into the state on the next line. The state then owns the
    // descriptor, which stays open for the allocate request that passes it to the extension.
    const int memoryFd = memory->descriptor();
    auto state = std::make_shared<RenderState>(std::move(*memory), std::move(*layout));
    state->musicalContext = musicalContextBlock();
    state->transportState = transportStateBlock();
    state->midiOutput = MIDIOutputEventBlock();
    state->sampleRate = rate > 0 ? rate : 44100;
    state->timeoutBlocks = settings.renderTimeoutBlocks;
    state->minimumTimeout = settings.minimumRenderTimeoutSeconds;
    // Offline rendering waits as long as the watchdog's hang limit instead of a few block lengths.
    state->offlineTimeout = settings.hangSeconds;
    state->offline = request.renderingOffline;

    ControlMessageWriter body(0);
    writeLayoutRequest(body, request);
    const auto reply = process->call(RemoteMessage::allocate, body.message(), {memoryFd}, outError);
    if (!reply) return false;
    auto reader = reply->reader();
    // Both numbers may depend on the formats just sent. They are stored only if the whole answer
    // was readable.
    const double latencyNow = reader.f64();
    const double tailNow = reader.f64();
    if (reader.finish()) {
        link->latency.store(latencyNow);
        link->tailTime.store(tailNow);
    }
    {
        std::lock_guard lock(link->mutex);
        // The keeper holds the state, and with it the mapping, for as long as the raw doorbell
        // pointer is in the link. Both are set under the lock that the watchdog and the
        // end-of-process handler take to read them.
        link->renderMemoryKeeper = state;
        link->doorbell = state->layout.doorbell(state->base());
    }
    link->renderStuckSince.store(0);
    // The new doorbell starts with no call outstanding, so a missed call from an earlier
    // allocation is not counted against it.
    link->lastRenderCall.store(state->caller.lastCallNumber());
    render = state;
    // The extension has its resources by now. If the base class refuses,
    // deallocateRenderResources() undoes both sides, the extension's and the link's.
    if (!AUAudioUnit::allocateRenderResourcesAndReturnError(outError)) {
        deallocateRenderResources();
        return false;
    }
    return true;
}

// Looks every 5 ms for up to the given seconds, and returns false as soon as the process is gone
// or its reply has caught up with the last call. True means that the call was still open at the
// deadline. With 0.25 s that is about 50 looks at most.
bool RemoteAudioUnit::stuckOnRenderCall(double seconds) const {
    const auto until = deadlineIn(seconds);
    for (;;) {
        if (!process || process->isGone() || link->renderStuckSince.load() == 0) return false;
        {
            // Held for one look only and released before the sleep, so that the watchdog and the
            // handlers are not kept waiting.
            std::lock_guard lock(link->mutex);
            if (!link->doorbell || link->doorbell->reply.load() == link->lastRenderCall.load()) return false;
        }
        if (std::chrono::steady_clock::now() >= until) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void RemoteAudioUnit::deallocateRenderResources() {
    // Render calls stop (and those in progress end) before the memory goes.
    AUAudioUnit::deallocateRenderResources();
    // An extension still on a render call could not deallocate: it is taken for hung at once.
    if (stuckOnRenderCall(lateAnswerSeconds))
        process->kill("it was still on a render call when its render resources were deallocated");
    // The result is not looked at: this side lets go of its memory whether or not the extension
    // could answer.
    if (process && !isInvalidated()) process->call(RemoteMessage::deallocate, {}, {}, nullptr);
    {
        std::lock_guard lock(link->mutex);
        // The pointer goes together with the owner of its memory, under one lock, so no other
        // thread finds a doorbell whose mapping has ended.
        link->doorbell = nullptr;
        link->renderMemoryKeeper.reset();
    }
    link->renderStuckSince.store(0);
    // Drops the unit's own reference. A render block the host still holds has another, and the
    // mapping lasts until that one goes too.
    render.reset();
}

AUInternalRenderBlock RemoteAudioUnit::internalRenderBlock() {
    // The block captures the state and the link, not the unit, so a render call touches none of
    // the unit's members. A block fetched before a new allocation goes on using the state it was
    // made with.
    const std::shared_ptr<RenderState> state = render;
    const std::shared_ptr<RemoteLink> shared = link;
    if (!state) return AUAudioUnit::internalRenderBlock();
    return makeBlock<AUInternalRenderBlock>(
        [state, shared](AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp, AUAudioFrameCount frames,
                        NSInteger outputBus, AudioBufferList* outputData, const AURenderEvent* events,
                        const AURenderPullInputBlock& pullInput) {
            return renderCall(*state, *shared, actionFlags, timestamp, frames, outputBus, outputData, events, pullInput);
        });
}

// ---- Render thread: no allocation, no lock, no system call but the doorbell's ---------------------

OSStatus RemoteAudioUnit::renderCall(RenderState& state, RemoteLink& link, AudioUnitRenderActionFlags* actionFlags,
                                     const AudioTimeStamp* timestamp, AUAudioFrameCount frames, NSInteger outputBus,
                                     AudioBufferList* outputData, const AURenderEvent* events,
                                     const AURenderPullInputBlock& pullInput) {
    const RenderLayoutRequest& asked = state.layout.request();
    void* base = state.base();
    // The shared buffers are laid out for maximumFrames; a larger count would run past their ends.
    frames = std::min(frames, asked.maximumFrames);
    // A unit without output buses (a MIDI processor) renders "bus 0" all the same: no audio.
    const bool noOutputs = asked.outputChannels.empty();
    // The test for a negative number has to come before the cast, which would turn -1 into a huge
    // index.
    const bool busExists = outputBus >= 0 && (static_cast<std::size_t>(outputBus) < asked.outputChannels.size() ||
                                              (noOutputs && outputBus == 0));
    const auto bus = static_cast<std::uint32_t>(busExists ? outputBus : 0);
    // 0 for a unit without outputs or an unknown bus. The loops below then take no shared output
    // buffer, as there is none for them.
    const std::uint32_t busChannels = noOutputs || !busExists ? 0 : asked.outputChannels[bus];

    // 1. Silence for what went wrong: the host's buffers zeroed; those it left to the audio unit
    //    pointed at zeroed shared memory.
    const auto silence = [&] {
        if (!outputData) return;
        for (std::uint32_t j = 0; j < outputData->mNumberBuffers; ++j) {
            AudioBuffer& buffer = outputData->buffer(j);
            if (!buffer.mData) {
                // The layout has no memory for a channel beyond the bus's own, so such a buffer
                // stays null.
                if (j >= busChannels) continue;
                float* shared = state.layout.output(base, bus, j);
                std::memset(shared, 0, frames * sizeof(float));
                buffer.mData = shared;
                buffer.mDataByteSize = static_cast<std::uint32_t>(frames * sizeof(float));
            } else {
                // The smaller size wins: a host buffer of 1024 bytes in a call of 512 frames,
                // which are 2048 bytes, gets 1024 bytes zeroed.
                std::memset(buffer.mData, 0, std::min<std::size_t>(buffer.mDataByteSize, frames * sizeof(float)));
            }
        }
    };
    // Tested before anything is written or pulled, so calls after the end of the process return
    // silence without waiting for a timeout.
    if (link.invalidated.load(std::memory_order_acquire)) {
        silence();
        return kAudioComponentErr_InstanceInvalidated;
    }
    if (!busExists) return kAudioUnitErr_InvalidElement;

    // 2. The call's description and the host's context values: the extension never calls back.
    RenderCallHeader* header = state.layout.header(base);
    header->timestamp = timestamp ? *timestamp : AudioTimeStamp{};
    header->frames = frames;
    header->outputBus = bus;
    header->actionFlags = actionFlags ? *actionFlags : 0;
    // Once per render thread (the only system calls here besides the doorbell's): its scheduling,
    // which the extension's render thread takes on.
    if (const pthread_t self = ::pthread_self(); !state.renderThreadKnown || !::pthread_equal(self, state.renderThread)) {
        sched_param parameter{};
        // On Linux a 0 here means the calling thread. If the priority cannot be read, 0 is passed
        // on.
        state.schedulingPolicy = ::sched_getscheduler(0);
        state.schedulingPriority = ::sched_getparam(0, &parameter) == 0 ? parameter.sched_priority : 0;
        state.renderThread = self;
        state.renderThreadKnown = true;
    }
    header->schedulingPolicy = state.schedulingPolicy;
    header->schedulingPriority = state.schedulingPriority;
    RenderContextValues& context = header->context;
    // False when the host gave no block or its block declined. The flag travels with the values,
    // so the extension can tell whether they count.
    context.musicalContextAnswered = state.musicalContext &&
                                     (*state.musicalContext)(&context.tempo, &context.timeSignatureNumerator,
                                                             &context.timeSignatureDenominator, &context.beatPosition,
                                                             &context.sampleOffsetToNextBeat, &context.measureDownbeatPosition);
    context.transportStateAnswered = state.transportState &&
                                     (*state.transportState)(&context.transportStateFlags, &context.samplePosition,
                                                             &context.cycleStartBeatPosition, &context.cycleEndBeatPosition);

    // 3. Every input bus pulled here, into shared memory.
    for (std::uint32_t input = 0; input < asked.inputChannels.size(); ++input) {
        const std::uint32_t channels = asked.inputChannels[input];
        if (channels == 0) {
            // The extension gets a status for each input bus, also for a disabled one, which is
            // not pulled.
            header->inputStatus[input] = kAudioUnitErr_NoConnection;
            continue;
        }
        AudioBufferList* list = state.inputLists[input].get();
        // The list is set up again for each call, because a pull block may change the count, the
        // sizes and the pointers in it.
        list->mNumberBuffers = channels;
        for (std::uint32_t j = 0; j < channels; ++j)
            list->buffer(j) = {1, static_cast<std::uint32_t>(frames * sizeof(float)), state.layout.input(base, input, j)};
        AudioUnitRenderActionFlags pullFlags = 0;
        // The buffers already point at shared memory, so a host that fills them in place saves a
        // copy. One that puts its own pointers there has its data copied below.
        const OSStatus pulled = pullInput ? (*pullInput)(&pullFlags, timestamp, frames, input, list) : kAudioUnitErr_NoConnection;
        header->inputStatus[input] = pulled;
        // The failure is already in inputStatus, and the list is not to be relied on after it.
        if (pulled != noErr) continue;
        for (std::uint32_t j = 0; j < channels && j < list->mNumberBuffers; ++j) {
            float* shared = state.layout.input(base, input, j);
            const AudioBuffer& given = list->buffer(j);
            if (given.mData && given.mData != shared)
                std::memcpy(shared, given.mData, std::min<std::size_t>(given.mDataByteSize, frames * sizeof(float)));
        }
    }

    // 4. The events.
    const PackedEvents packed = packRenderEvents(events, state.layout.events(base), remoteEventCapacity);
    // The host's events form a linked list whose pointers mean something in this process only, so
    // packed copies cross instead, limited by remoteEventCapacity.
    header->eventCount = packed.count;
    header->eventBytes = packed.bytes;

    // 5. One ring, one bounded wait.
    const double seconds = state.offline ? state.offlineTimeout
                                         : std::max(state.minimumTimeout, state.timeoutBlocks * frames / state.sampleRate);
    // The wait ends with the answer, at the deadline, or when the process goes: its handler raises
    // the flag passed here and wakes the waiter.
    const auto answer = state.caller.tryCall(deadlineIn(seconds), &link.invalidated);
    // The watchdog and stuckOnRenderCall() compare the doorbell's reply with this number to see
    // whether a late answer came after all.
    link.lastRenderCall.store(state.caller.lastCallNumber(), std::memory_order_release);
    if (answer != RenderDoorbellCaller::Answer::answered) {
        std::int64_t expected = 0;
        // Sets the time only if none is set. Calls missed at 10.0, 10.1 and 10.2 s leave 10.0 in
        // place, so the watchdog measures from the first missed call and not from the latest.
        link.renderStuckSince.compare_exchange_strong(expected, RemoteLink::nowNanoseconds());
        silence();
        // The flag is read again because the process may have ended during the wait. Otherwise the
        // extension was merely late, and the next call may succeed.
        return link.invalidated.load(std::memory_order_acquire) ? kAudioComponentErr_InstanceInvalidated
                                                                 : kAudioUnitErr_RenderTimeout;
    }
    // An answer ends the overdue period, and the watchdog starts from nothing at the next missed
    // call.
    link.renderStuckSince.store(0, std::memory_order_release);

    // 6. The answer: status, outputs and the MIDI the audio unit sent. What the extension wrote
    //    is read within bounds.
    const OSStatus status = header->status;
    if (actionFlags) *actionFlags = header->answeredActionFlags;
    if (outputData) {
        const std::uint32_t channels = busChannels;
        // The limits come from the host's list and from the layout request kept on this side, not
        // from numbers the extension wrote.
        for (std::uint32_t j = 0; j < outputData->mNumberBuffers; ++j) {
            AudioBuffer& buffer = outputData->buffer(j);
            // A list of 4 buffers on a stereo bus gets buffers 2 and 3 zeroed, so that no old
            // audio is left in them.
            if (j >= channels) {
                if (buffer.mData) std::memset(buffer.mData, 0, std::min<std::size_t>(buffer.mDataByteSize, frames * sizeof(float)));
                continue;
            }
            float* shared = state.layout.output(base, bus, j);
            if (!buffer.mData) {
                // The host asked for a buffer by leaving the pointer null, and gets the shared
                // memory itself without a copy. The next render call on this state may overwrite
                // it.
                buffer.mData = shared;
                buffer.mDataByteSize = static_cast<std::uint32_t>(frames * sizeof(float));
            } else {
                std::memcpy(buffer.mData, shared, std::min<std::size_t>(buffer.mDataByteSize, frames * sizeof(float)));
            }
        }
    }
    if (state.midiOutput) {
        // The byte count was written by the extension, so the capacity is passed along with it as
        // the limit for reading. The host's block runs here, on the render thread.
        forEachMIDIOutput(state.layout.midiOutput(base), remoteMIDIOutputCapacity, header->midiOutputBytes,
                          [&](AUEventSampleTime time, std::uint8_t cable, std::size_t length, const std::uint8_t* bytes) {
                              (*state.midiOutput)(time, cable, static_cast<NSInteger>(length), bytes);
                          });
    }
    // The extension's own status is passed on as it is; outputs and MIDI have been delivered even
    // when it is an error.
    return status;
}

} // namespace platform
