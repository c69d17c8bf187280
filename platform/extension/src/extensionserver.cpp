/*
 * Drives one audio unit from messages on a control channel. The loop in run works off pending run
 * loop tasks, sends changed values, waits in poll and gives a received message to handle, which
 * gets its reply from answer. In the other direction, the observers that observe installs turn the
 * unit's own changes into messages: parameter values pass through atomic slots that
 * sendChangedValues empties, other properties go through sendProperty. The loop ends when the
 * channel closes or channelBroken is set, which send also does when a message cannot leave. The
 * renderer's thread must be stopped before the unit's render resources are freed.
 */
#include "extensionserver.h"

#include "remotesnapshot.h"

#include "platform/avaudioformat.h"
#include "platform/dispatch.h"
#include "platform/mainthread.h"
#include "platform/nslog.h"
#include "platform/nspropertylistserialization.h"
#include "platform/nsrunloop.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace platform::ipc {
namespace {

// A request's reply must leave within this; a host that does not read for so long is gone.
constexpr double sendSeconds = 10;
// Values are sent at least this often while they change.
constexpr auto flushInterval = std::chrono::milliseconds(16);

// The callback in observe tests for the first two names and takes whatever is left as the tree, so
// a key added here needs a branch of its own there.
const char* const observedKeys[] = {"latency", "shouldBypassEffect", "parameterTree"};

// An error code of 0 means that the unit failed without saying why; the reply then carries the
// fallback status, so that a refusal does not go out as noErr.
OSStatus statusOf(const NSError& error, OSStatus otherwise) { return error.code() != 0 ? static_cast<OSStatus>(error.code()) : otherwise; }

// Any type other than input selects the output buses. Null stands for a missing bus array or an
// index that gave no bus, so callers test the result and refuse the request.
std::shared_ptr<AUAudioUnitBus> busAt(AUAudioUnit& unit, std::uint32_t type, std::uint32_t index) {
    const auto buses = type == AUAudioUnitBusTypeInput ? unit.inputBusses() : unit.outputBusses();
    return buses ? buses->objectAtIndexedSubscript(index) : nullptr;
}

} // namespace

ExtensionServer::ExtensionServer(ControlChannel controlChannel, std::shared_ptr<NSExtension> ext, std::string problem)
    : channel(std::move(controlChannel)), extension(std::move(ext)), extensionProblem(std::move(problem)) {}

// The render thread goes first because it calls into the unit. The tree observer and the property
// observers capture this, so they are removed while the slots and the unit still exist.
ExtensionServer::~ExtensionServer() {
    if (renderer) renderer->stop();
    forgetTree();
    if (audioUnit)
        for (const auto token : propertyTokens) audioUnit->removeObserver(token);
    renderer.reset();
    audioUnit.reset();
}

// Returns after a close or a break of the channel. One round does pending work, sends values,
// waits at most flushInterval and handles at most one message, so a burst of requests cannot hold
// back timers or value updates for more than one request at a time.
int ExtensionServer::run() {
    ControlMessageWriter hello(static_cast<std::uint32_t>(RemoteMessage::hello));
    hello.u32(static_cast<std::uint32_t>(::getpid()));
    send(hello.message());
    NSRunLoop& runLoop = NSRunLoop::mainRunLoop();
    while (channel.isOpen() && !channelBroken) {
        // Comes before the wait, so that property changes queued from other threads by observe are
        // sent in this round.
        runLoop.processPending();
        sendChangedValues();
        auto wait = flushInterval;
        if (const auto next = runLoop.nextTimerFireDate()) {
            // Rounded up, so that a timer due in 0.3 ms gives a wait of 1 ms; rounding down to 0
            // would spin until it is due. An overdue timer gives a negative time, which is clamped
            // to 0, and one due in 40 ms is cut to 16.
            const auto untilTimer = std::chrono::ceil<std::chrono::milliseconds>(*next - NSRunLoop::Clock::now());
            wait = std::clamp(untilTimer, std::chrono::milliseconds(0), flushInterval);
        }
        // The wake-up descriptor ends the wait early when the run loop is given work. It stands
        // last so that it can be left out by count alone: when it is negative, poll is told of one
        // entry.
        pollfd watched[2] = {{channel.descriptor(), POLLIN, 0}, {runLoop.wakeUpFileDescriptor(), POLLIN, 0}};
        const int ready = ::poll(watched, runLoop.wakeUpFileDescriptor() >= 0 ? 2 : 1, static_cast<int>(wait.count()));
        // A timeout, an interrupted poll or a wake-up without a message goes back to the top,
        // where the pending work runs. Hang-up and error count as something to read, so that
        // receive reports how the channel ended.
        if (ready <= 0 || !(watched[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        auto received = channel.receive(deadlineIn(sendSeconds));
        if (received.outcome == ControlChannel::Outcome::timedOut) continue;
        // Outcomes other than done and broken count as the host closing its end: the loop stops
        // without setting channelBroken, and the exit status is 0.
        if (received.outcome != ControlChannel::Outcome::done) {
            if (received.outcome == ControlChannel::Outcome::broken) {
                NSLog("audio-unit extension: the host's channel broke: %@", received.problem);
                channelBroken = true;
            }
            break;
        }
        handle(received);
    }
    // Stopping waits for a render call in progress, so the resources are not freed under it.
    if (renderer) renderer->stop();
    if (audioUnit && audioUnit->renderResourcesAllocated()) audioUnit->deallocateRenderResources();
    return channelBroken ? 1 : 0;
}

// A timeout counts as a broken channel here, unlike in run's receive. The caller is not told;
// channelBroken makes run leave its loop at the next check.
void ExtensionServer::send(const ControlMessage& message) {
    std::string problem;
    const auto outcome = channel.send(message, deadlineIn(sendSeconds), {}, &problem);
    if (outcome == ControlChannel::Outcome::broken || outcome == ControlChannel::Outcome::timedOut) {
        NSLog("audio-unit extension: cannot reach the host: %@", problem);
        channelBroken = true;
    }
}

// Reads the head of a message. Apart from setParameter, a message starts with a request number,
// which goes back in the reply so that the host can match the two.
void ExtensionServer::handle(ControlChannel::Received& received) {
    const auto type = static_cast<RemoteMessage>(received.message.type);
    ControlMessageReader reader(received.message);
    // Handled before the request number is read, since this message has none: its first field is
    // the parameter address. It gets no reply either.
    if (type == RemoteMessage::setParameter) {
        setParameter(reader);
        return;
    }
    const std::uint64_t request = reader.u64();
    ControlMessageWriter reply = answer(type, request, reader, received.descriptors);
    send(reply.message());
}

// In the cases below, the fields are read first, then reader.finish() decides whether they were
// well formed, and the unit is touched after that. A malformed request therefore breaks out of the
// switch to the refusal at the end and leaves the unit as it was. New cases must keep this order.
ControlMessageWriter ExtensionServer::answer(RemoteMessage type, std::uint64_t request, ControlMessageReader& reader,
                                             std::vector<UniqueFd>& descriptors) {
    // Builds a fresh reply, so anything already written to the successful one is dropped.
    const auto refuse = [&](OSStatus status, const std::string& why) { return startReply({request, status, why}); };
    // These two stand before the test for a unit: instantiate is what makes it, and allocate tests
    // for it itself.
    if (type == RemoteMessage::instantiate) return instantiate(request, reader);
    if (type == RemoteMessage::allocate) return allocate(request, reader, descriptors);
    if (!audioUnit) return refuse(kAudioUnitErr_Uninitialized, "no audio unit was made");
    AUAudioUnit& unit = *audioUnit;
    ControlMessageWriter reply = startReply({request, noErr, ""});

    switch (type) {
    case RemoteMessage::deallocate:
        if (!reader.finish()) break;
        deallocate();
        return reply;
    case RemoteMessage::setBusFormat: {
        const std::uint32_t busType = reader.u32();
        const std::uint32_t index = reader.u32();
        const double rate = reader.f64();
        const std::uint32_t channels = reader.u32();
        if (!reader.finish()) break;
        const auto bus = busAt(unit, busType, index);
        if (!bus) return refuse(kAudioUnitErr_InvalidElement, "no such bus");
        NSError error;
        if (!bus->setFormat(AVAudioFormat::initStandardFormatWithSampleRate(rate, channels), &error))
            return refuse(statusOf(error, kAudioUnitErr_FormatNotSupported), error.localizedDescription());
        return reply;
    }
    case RemoteMessage::setBusEnabled: {
        const std::uint32_t busType = reader.u32();
        const std::uint32_t index = reader.u32();
        const bool enabled = reader.boolean();
        if (!reader.finish()) break;
        const auto bus = busAt(unit, busType, index);
        if (!bus) return refuse(kAudioUnitErr_InvalidElement, "no such bus");
        bus->setEnabled(enabled);
        return reply;
    }
    case RemoteMessage::setMaximumFrames: {
        const std::uint32_t frames = reader.u32();
        if (!reader.finish()) break;
        reply.boolean(unit.setMaximumFramesToRender(frames));
        return reply;
    }
    case RemoteMessage::setRenderingOffline: {
        const bool offline = reader.boolean();
        if (!reader.finish()) break;
        unit.setRenderingOffline(offline);
        return reply;
    }
    // The value field is read even when hasValue is false, because the message carries it either
    // way; skipping it would leave the reader short of the end.
    case RemoteMessage::stringFromValue: {
        const AUParameterAddress address = reader.u64();
        const bool hasValue = reader.boolean();
        const float value = reader.f32();
        if (!reader.finish()) break;
        const auto tree = unit.parameterTree();
        const auto parameter = tree ? tree->parameterWithAddress(address) : nullptr;
        if (!parameter) return refuse(kAudioUnitErr_InvalidParameter, "no such parameter");
        reply.text(parameter->stringFromValue(hasValue ? &value : nullptr));
        return reply;
    }
    case RemoteMessage::valueFromString: {
        const AUParameterAddress address = reader.u64();
        const std::string text = reader.text(maximumRemoteName);
        if (!reader.finish()) break;
        const auto tree = unit.parameterTree();
        const auto parameter = tree ? tree->parameterWithAddress(address) : nullptr;
        if (!parameter) return refuse(kAudioUnitErr_InvalidParameter, "no such parameter");
        reply.f32(parameter->valueFromString(text));
        return reply;
    }
    case RemoteMessage::fullState:
        if (!reader.finish()) break;
        reply.bytes(bytesOf(unit.fullState()));
        return reply;
    case RemoteMessage::setFullState: {
        const auto bytes = reader.bytes();
        if (!reader.finish()) break;
        const auto state = dictionaryOf(bytes);
        if (!state) return refuse(kAudioUnitErr_InvalidPropertyValue, "a state that is no dictionary");
        // A plug-in may change any parameter while it takes on a state, so the whole set of values
        // goes back, not a difference.
        unit.setFullState(state);
        // The values and the preset it brought, so that the host reads them at once.
        writeAllValues(reply);
        writeCurrentPreset(reply);
        return reply;
    }
    // The preset record follows the flag only when the flag is true. The answer has the preset
    // before the values, the reverse of setFullState, and the host must read the two in that
    // order.
    case RemoteMessage::setCurrentPreset: {
        const bool has = reader.boolean();
        const RemotePreset preset = has ? readPreset(reader) : RemotePreset{};
        if (!reader.finish()) break;
        unit.setCurrentPreset(has ? presetOf(preset) : nullptr);
        writeCurrentPreset(reply);
        writeAllValues(reply);
        return reply;
    }
    case RemoteMessage::currentPreset:
        if (!reader.finish()) break;
        writeCurrentPreset(reply);
        return reply;
    // Saving and deleting share the end of the plain query: after the change the unit's list is
    // read again and sent, so the host's copy matches without a second request.
    case RemoteMessage::userPresets:
    case RemoteMessage::saveUserPreset:
    case RemoteMessage::deleteUserPreset: {
        if (type != RemoteMessage::userPresets) {
            const RemotePreset preset = readPreset(reader);
            if (!reader.finish()) break;
            NSError error;
            const bool done = type == RemoteMessage::saveUserPreset ? unit.saveUserPreset(presetOf(preset), &error)
                                                                    : unit.deleteUserPreset(presetOf(preset), &error);
            if (!done) return refuse(statusOf(error, kAudioUnitErr_InvalidPropertyValue), error.localizedDescription());
        } else if (!reader.finish()) {
            break;
        }
        std::vector<RemotePreset> records;
        if (const auto presets = unit.userPresets())
            for (const auto& preset : *presets)
                if (preset) records.push_back(recordOf(*preset));
        writePresets(reply, records);
        return reply;
    }
    case RemoteMessage::presetStateFor: {
        const RemotePreset preset = readPreset(reader);
        if (!reader.finish()) break;
        NSError error;
        const auto state = unit.presetStateFor(presetOf(preset), &error);
        if (!state) return refuse(statusOf(error, kAudioUnitErr_InvalidPropertyValue), error.localizedDescription());
        reply.bytes(bytesOf(state));
        return reply;
    }
    case RemoteMessage::setShouldBypass: {
        const bool bypass = reader.boolean();
        if (!reader.finish()) break;
        unit.setShouldBypassEffect(bypass);
        return reply;
    }
    case RemoteMessage::overview: {
        const std::int64_t count = reader.i64();
        if (!reader.finish()) break;
        // Collected first because the count is written ahead of the addresses. A null answer from
        // the unit gives a count of 0.
        std::vector<std::uint64_t> addresses;
        if (const auto overview = unit.parametersForOverviewWithCount(count))
            for (std::size_t i = 0; i < overview->count(); ++i)
                addresses.push_back(static_cast<std::uint64_t>(overview->objectAtIndex(i).integerValue()));
        reply.u32(static_cast<std::uint32_t>(addresses.size()));
        for (const auto address : addresses) reply.u64(address);
        return reply;
    }
    // An unknown type is refused rather than ignored, so a host waiting on this request number
    // gets its answer.
    default: return refuse(paramErr, "a request of unknown type " + std::to_string(static_cast<std::uint32_t>(type)));
    }
    return refuse(paramErr, "a malformed request: " + reader.problem());
}

// Makes the unit once for the life of this server; a second request is refused and leaves the
// first unit in place. When there is no extension, the reason given to the constructor becomes the
// reply's text.
ControlMessageWriter ExtensionServer::instantiate(std::uint64_t request, ControlMessageReader& reader) {
    const AudioComponentDescription description = readDescription(reader);
    reader.u32(); // options: this process is the out-of-process instance
    if (!reader.finish()) return startReply({request, paramErr, "a malformed request: " + reader.problem()});
    if (audioUnit) return startReply({request, kAudioUnitErr_FailedInitialization, "this process serves one audio unit"});
    if (!extension) return startReply({request, kAudioUnitErr_FailedInitialization, extensionProblem});
    NSError error;
    audioUnit = extension->instantiate(description, &error);
    if (!audioUnit) return startReply({request, statusOf(error, kAudioUnitErr_FailedInitialization), error.localizedDescription()});
    // Observers go in before the snapshot is taken, so a value that changes while the snapshot is
    // being read is still marked in its slot and sent later.
    observe();
    ControlMessageWriter reply = startReply({request, noErr, ""});
    writeSnapshot(reply, snapshotOf(*audioUnit));
    return reply;
}

// Everything that can be checked without the unit is checked before deallocate, so a refused
// layout or a failed mapping leaves the current renderer running. The one descriptor is moved into
// the mapping.
ControlMessageWriter ExtensionServer::allocate(std::uint64_t request, ControlMessageReader& reader,
                                               std::vector<UniqueFd>& descriptors) {
    const RenderLayoutRequest asked = readLayoutRequest(reader);
    if (!reader.finish()) return startReply({request, paramErr, "a malformed request: " + reader.problem()});
    if (!audioUnit) return startReply({request, kAudioUnitErr_Uninitialized, "no audio unit was made"});
    if (descriptors.size() != 1) return startReply({request, paramErr, "no shared memory came with the request"});
    std::string problem;
    const auto layout = RenderLayout::make(asked, problem);
    if (!layout) return startReply({request, kAudioUnitErr_InvalidPropertyValue, problem});
    auto memory = SharedMemory::map(std::move(descriptors[0]), layout->size(), problem);
    if (!memory) return startReply({request, kAudioUnitErr_InvalidPropertyValue, problem});

    // A repeated allocate replaces the earlier renderer. The unit has to be without render
    // resources before its maximum frame count and blocks are set for the new allocation.
    deallocate();
    AUAudioUnit& unit = *audioUnit;
    auto made = std::make_unique<ExtensionRenderer>(std::move(*memory), *layout, audioUnit);
    unit.setMaximumFramesToRender(asked.maximumFrames);
    unit.setRenderingOffline(asked.renderingOffline);
    // A block the host did not offer is cleared to null, which also removes one left from an
    // earlier allocation.
    unit.setMusicalContextBlock(asked.hasMusicalContext ? made->musicalContextBlock() : nullptr);
    unit.setTransportStateBlock(asked.hasTransportState ? made->transportStateBlock() : nullptr);
    unit.setMIDIOutputEventBlock(asked.hasMIDIOutput ? made->MIDIOutputEventBlock() : nullptr);
    NSError error;
    if (!unit.allocateRenderResourcesAndReturnError(&error))
        return startReply({request, statusOf(error, kAudioUnitErr_FailedInitialization), error.localizedDescription()});
    renderer = std::move(made);
    // Started after the allocation because start takes the unit's render block as it is at that
    // moment.
    renderer->start();
    ControlMessageWriter reply = startReply({request, noErr, ""});
    // Read after the allocation, since a unit may settle its latency and tail by the format and
    // frame count it was allocated with.
    reply.f64(unit.latency());
    reply.f64(unit.tailTime());
    return reply;
}

// Serves the host's request and the start of a new allocate, and does nothing when neither a
// renderer nor resources exist. The thread stops first, then the unit frees what the thread was
// using, then the renderer goes.
void ExtensionServer::deallocate() {
    if (renderer) renderer->stop();
    if (audioUnit && audioUnit->renderResourcesAllocated()) audioUnit->deallocateRenderResources();
    renderer.reset();
}

// Malformed messages, a missing tree and unknown addresses are dropped in silence, as there is no
// reply to carry an error. The lookup uses observedTree and not the unit's present tree, because
// treeToken belongs to the observed one.
void ExtensionServer::setParameter(ControlMessageReader& reader) {
    const AUParameterAddress address = reader.u64();
    const float value = reader.f32();
    const auto eventType = static_cast<AUParameterAutomationEventType>(reader.u32());
    if (!reader.finish() || !observedTree) return;
    // On the server's behalf: the change is not sent back to the host that made it.
    if (const auto parameter = observedTree->parameterWithAddress(address)) parameter->setValue(value, treeToken, 0, eventType);
}

// Needs a unit. Without a tree it writes a count of 0, so the reader finds the same shape in
// either case.
void ExtensionServer::writeAllValues(ControlMessageWriter& writer) {
    const auto tree = audioUnit->parameterTree();
    const auto parameters = tree ? tree->allParameters() : std::vector<std::shared_ptr<AUParameter>>();
    writer.u32(static_cast<std::uint32_t>(parameters.size()));
    for (const auto& parameter : parameters) {
        writer.u64(parameter->address());
        writer.f32(parameter->value());
    }
}

// The flag tells the reader whether a preset record follows.
void ExtensionServer::writeCurrentPreset(ControlMessageWriter& writer) {
    const auto now = audioUnit->currentPreset();
    writer.boolean(now != nullptr);
    if (now) writePreset(writer, recordOf(*now));
}

// ---- What the plug-in changes --------------------------------------------------------------------

void ExtensionServer::observe() {
    // Callbacks may come on any thread, while messages are sent from the main one: a change
    // noticed elsewhere is queued to the main queue, which run works off. The tokens are kept for
    // the destructor.
    for (const char* key : observedKeys) {
        const std::string name = key;
        propertyTokens.push_back(audioUnit->addObserver(name, [this, name](const std::string&, NSKeyValueChangeTiming timing) {
            if (timing != NSKeyValueChangeTiming::didChange) return;
            const RemoteProperty property = name == "latency"              ? RemoteProperty::latency
                                            : name == "shouldBypassEffect" ? RemoteProperty::bypass
                                                                           : RemoteProperty::parameterTree;
            if (isMainThread()) sendProperty(property);
            else dispatch_async(dispatch_get_main_queue(), [this, property] { sendProperty(property); });
        }));
    }
    observeTree();
}

// Can be called with nothing observed. The observer is removed while the tree is still held, and
// before observeTree frees the slots that it writes to.
void ExtensionServer::forgetTree() {
    if (observedTree && treeToken) observedTree->removeParameterObserver(treeToken);
    observedTree.reset();
    treeToken = nullptr;
}

void ExtensionServer::observeTree() {
    forgetTree();
    observedTree = audioUnit->parameterTree();
    slots.reset();
    slotCount = 0;
    if (!observedTree) return;
    auto parameters = observedTree->allParameters();
    // Sorted for the binary search in the observer. Equal addresses become neighbours and share
    // one slot: 7, 3, 7 sorts to 3, 7, 7 and fills two of the three slots allocated.
    std::sort(parameters.begin(), parameters.end(), [](const auto& a, const auto& b) { return a->address() < b->address(); });
    slots = std::make_unique<ValueSlot[]>(parameters.size());
    for (const auto& parameter : parameters) {
        if (slotCount > 0 && slots[slotCount - 1].address == parameter->address()) continue;
        slots[slotCount++].address = parameter->address();
    }
    // Any thread, the render thread included: a search and two stores.
    treeToken = observedTree->tokenByAddingParameterObserver([this](AUParameterAddress address, AUValue value) {
        const ValueSlot* end = slots.get() + slotCount;
        ValueSlot* slot = std::lower_bound(slots.get(), slots.get() + slotCount, address,
                                           [](const ValueSlot& s, AUParameterAddress a) { return s.address < a; });
        if (slot == end || slot->address != address) return;
        // The value is stored before the slot's flag, and the slot's flag before valuesChanged.
        // The release stores pair with the exchanges in sendChangedValues, so a reader that sees a
        // flag also sees what was stored before it.
        slot->value.store(value, std::memory_order_relaxed);
        slot->changed.store(true, std::memory_order_release);
        valuesChanged.store(true, std::memory_order_release);
    });
}

// The shared flag is cleared before the scan. A change that comes in during the scan sets it again
// and is picked up in this round or the next; clearing it afterwards could lose that change. A
// parameter set to 0.2 and then 0.5 between two rounds is sent once, as 0.5.
void ExtensionServer::sendChangedValues() {
    if (!valuesChanged.exchange(false, std::memory_order_acq_rel)) return;
    ControlMessageWriter message(static_cast<std::uint32_t>(RemoteMessage::parameterValues));
    std::vector<std::pair<AUParameterAddress, float>> changed;
    for (std::size_t i = 0; i < slotCount; ++i)
        if (slots[i].changed.exchange(false, std::memory_order_acq_rel))
            changed.emplace_back(slots[i].address, slots[i].value.load(std::memory_order_relaxed));
    // Possible when the previous scan already took a slot whose writer set valuesChanged just
    // after it.
    if (changed.empty()) return;
    message.u32(static_cast<std::uint32_t>(changed.size()));
    for (const auto& [address, value] : changed) {
        message.u64(address);
        message.f32(value);
    }
    send(message.message());
}

// Reads the property when sending, not when the change was noticed, so a queued notification
// carries the current value.
void ExtensionServer::sendProperty(RemoteProperty property) {
    if (!audioUnit) return;
    if (property == RemoteProperty::parameterTree) {
        // Values of the old tree go first; the new tree brings its own.
        sendChangedValues();
        observeTree();
    }
    ControlMessageWriter message(static_cast<std::uint32_t>(RemoteMessage::propertyChanged));
    message.u32(static_cast<std::uint32_t>(property));
    switch (property) {
    // The tail time travels with the latency because observedKeys has no key for it.
    case RemoteProperty::latency:
        message.f64(audioUnit->latency());
        message.f64(audioUnit->tailTime());
        break;
    case RemoteProperty::tailTime: message.f64(audioUnit->tailTime()); break;
    case RemoteProperty::bypass: message.boolean(audioUnit->shouldBypassEffect()); break;
    case RemoteProperty::parameterTree:
        message.boolean(observedTree != nullptr);
        if (observedTree) writeParameterNode(message, recordOf(*observedTree));
        break;
    case RemoteProperty::currentPreset: {
        const auto preset = audioUnit->currentPreset();
        message.boolean(preset != nullptr);
        if (preset) writePreset(message, recordOf(*preset));
        break;
    }
    }
    send(message.message());
}

} // namespace platform::ipc
