/*
 * Plays the processing half of a plug-in for tests: it answers the host's calls with results taken
 * from the configuration, logs them and keeps their arguments for inspection. Calls made out of
 * order, such as processing before activation, are noted as violations on the owning plug-in and
 * then carried out as usual. Control calls keep their history under a mutex. The process call
 * takes no lock of its own: it writes into a ring of records sized at construction and publishes
 * each one through an atomic call counter.
 */
#include "testsupport/mockcomponent.h"

#include "testsupport/mockplugin.h"

#include "mockinternals.h"

#include "orvanne/mox/events.h"
#include "orvanne/mox/parameterchanges.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <cstring>

namespace testsupport {

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace {
const char* const componentLabel = "component";

// Throws as a plug-in's code would when the configuration names operation among its throwing calls.
void throwIfConfigured(const ComponentConfig& config, const char* operation) {
    if (std::find(config.throwingCalls.begin(), config.throwingCalls.end(), operation) != config.throwingCalls.end())
        throw std::runtime_error(std::string("mock component: ") + operation + " throws");
}
} // namespace

MockComponent::MockComponent(MockObject& counted, MockPlugin& plugin, const FUID& classId)
    : MockConnectionPoint(plugin, componentLabel, plugin.config().component.connectResult),
      counted(counted), owner(plugin), classId(classId) {
    const ComponentConfig& c = config();
    state = c.stateBytes;
    // One current arrangement per configured audio bus, at the same index; applyBusArrangements
    // later overwrites these values but never changes their number.
    for (const BusConfig& bus : c.audioInputs) inputArrangements.push_back(bus.arrangement);
    for (const BusConfig& bus : c.audioOutputs) outputArrangements.push_back(bus.arrangement);
    // Sized here once so that processBlock need not allocate. A capacity of 0 or less leaves the
    // ring empty, which turns recording off while calls are still counted.
    records.resize(static_cast<std::size_t>(std::max(0, c.processRecordCapacity)));
    owner.registerComponent(this);
}

MockComponent::~MockComponent() {
    owner.unregisterComponent(this);
    if (started) owner.noteViolation("component destroyed while started (no shutDown)");
    // Whoever is released here cannot hold this object any more: its count reached 0.
    dropPeer();
    internal::keep(context, static_cast<FUnknown*>(nullptr));
}

const ComponentConfig& MockComponent::config() const { return owner.config().component; }

void MockComponent::log(const char* operation) const { owner.log().record(componentLabel, operation); }

int32 MockComponent::referenceCount() const { return counted.referenceCount(); }

// FUnknown is answered through the IComponent base every time, so the object has one identity
// pointer whichever interface the host asks from. The answers* switches make the component deny an
// interface it does implement; FUnknown and IAudioProcessor have no switch.
ResultCode MockComponent::queryComponentInterface(const TUID iid, void** obj) {
    const ComponentConfig& c = config();
    if (iidEqual(iid, FUnknown::iid.data))
        return answerInterface(static_cast<FUnknown*>(static_cast<IComponent*>(this)), obj);
    if (c.answersPluginBase && iidEqual(iid, IPluginBase::iid.data))
        return answerInterface(static_cast<IPluginBase*>(static_cast<IComponent*>(this)), obj);
    if (c.answersComponent && iidEqual(iid, IComponent::iid.data))
        return answerInterface(static_cast<IComponent*>(this), obj);
    if (iidEqual(iid, IAudioProcessor::iid.data)) return answerInterface(static_cast<IAudioProcessor*>(this), obj);
    if (c.answersConnectionPoint && iidEqual(iid, IConnectionPoint::iid.data))
        return answerInterface(static_cast<IConnectionPoint*>(this), obj);
    return resultNoInterface;
}

// ---- inspection ----

FUnknown* MockComponent::hostContext() const {
    std::lock_guard lock(mutex);
    // No reference is added for the caller.
    return context;
}

std::vector<ProcessingSetup> MockComponent::processingSetups() const {
    std::lock_guard lock(mutex);
    return setups;
}

std::vector<bool> MockComponent::activateCalls() const {
    std::lock_guard lock(mutex);
    return activations;
}

std::vector<bool> MockComponent::enableProcessingCalls() const {
    std::lock_guard lock(mutex);
    return enablings;
}

std::vector<BusActivation> MockComponent::busActivations() const {
    std::lock_guard lock(mutex);
    return busStates;
}

std::vector<ArrangementsCall> MockComponent::arrangementCalls() const {
    std::lock_guard lock(mutex);
    return arrangements;
}

std::vector<std::vector<std::uint8_t>> MockComponent::loadedStates() const {
    std::lock_guard lock(mutex);
    return loaded;
}

std::vector<std::uint8_t> MockComponent::currentState() const {
    std::lock_guard lock(mutex);
    return state;
}

// Takes the mutex itself, so a method that already holds it must not call this: the mutex is not
// recursive. An index out of range gives arrangementEmpty, and a direction other than
// directionInput reads the outputs.
SpeakerArrangement MockComponent::currentArrangement(int32 direction, int32 index) const {
    std::lock_guard lock(mutex);
    const auto& list = direction == directionInput ? inputArrangements : outputArrangements;
    return index >= 0 && static_cast<std::size_t>(index) < list.size() ? list[static_cast<std::size_t>(index)]
                                                                      : arrangementEmpty;
}

std::vector<ProcessCallRecord> MockComponent::processRecords() const {
    std::vector<ProcessCallRecord> result;
    if (records.empty()) return result;
    // Acquire pairs with the release store at the end of recording in processBlock, so the records
    // counted here are completely written.
    const int64_t total = processCalls.load(std::memory_order_acquire);
    const int64_t size = static_cast<int64_t>(records.size());
    // Oldest first, at most one ring's worth and nothing from before the last clear. With 4 slots
    // and 10 calls k runs from 6 to 9, reading slots 2, 3, 0, 1; had the records been cleared
    // after call 8, k would start at 8.
    for (int64_t k = std::max(firstKeptCall, total - size); k < total; ++k)
        result.push_back(records[static_cast<std::size_t>(k % size)]);
    return result;
}

// The reference points into the ring, so its contents change once later calls come round to the
// same slot. With no call since the last clear, or with recording off, it refers to a shared empty
// record.
const ProcessCallRecord& MockComponent::lastProcessRecord() const {
    static const ProcessCallRecord none{};
    const int64_t total = processCalls.load(std::memory_order_acquire);
    if (records.empty() || total <= firstKeptCall) return none;
    return records[static_cast<std::size_t>((total - 1) % static_cast<int64_t>(records.size()))];
}

// Only moves the lower limit for readers. The call counter keeps running, because it also picks
// the slot for the next call.
void MockComponent::clearProcessRecords() { firstKeptCall = processCalls.load(); }

// ---- IPluginBase ----

ResultCode MockComponent::startUp(FUnknown* hostContext) {
    log("startUp");
    std::unique_lock lock(mutex);
    if (started) owner.noteViolation("component startUp while started");
    // A configured failure returns before anything changes: the component stays as it was and
    // takes no reference to the host context.
    const ResultCode result = config().startUpResult;
    if (result != resultOk) return result;
    started = true;
    // The new context gains its reference before the old one loses its own, so passing the same
    // object twice cannot drop its count to 0 in between.
    FUnknown* old = std::exchange(context, hostContext);
    if (hostContext) hostContext->addRef();
    // The old context is released outside the lock, since release() may run host code that calls
    // back into a method taking the same mutex.
    lock.unlock();
    if (old) old->release();
    return result;
}

ResultCode MockComponent::shutDown() {
    log("shutDown");
    std::unique_lock lock(mutex);
    // The component stops and gives up its context even when the configuration makes this call
    // report a failure.
    started = false;
    FUnknown* old = std::exchange(context, nullptr);
    lock.unlock();
    if (old) old->release();
    return config().shutDownResult;
}

// ---- IComponent ----

ResultCode MockComponent::controllerClassId(TUID out) {
    log("controllerClassId");
    if (!out) return resultInvalidArgument;
    const ComponentConfig& c = config();
    // On a configured failure the caller's buffer is left untouched.
    if (c.controllerClassIdResult != resultOk) return c.controllerClassIdResult;
    std::memcpy(out, c.controllerClassId.data, 16);
    return resultOk;
}

ResultCode MockComponent::setIoMode(int32) {
    log("setIoMode");
    return resultOk;
}

const std::vector<BusConfig>* MockComponent::busList(int32 mediaType, int32 direction) const {
    const ComponentConfig& c = config();
    if (mediaType == mediaTypeAudio && direction == directionInput) return &c.audioInputs;
    if (mediaType == mediaTypeAudio && direction == directionOutput) return &c.audioOutputs;
    if (mediaType == mediaTypeEvent && direction == directionInput) return &c.eventInputs;
    if (mediaType == mediaTypeEvent && direction == directionOutput) return &c.eventOutputs;
    return nullptr;
}

// A configured count wins over the length of the bus list, so a test can make the two disagree:
// with one audio input and audioInputCount set to 3 this answers 3, while describeBus still
// refuses indexes 1 and 2. An unknown media type has neither and gives 0.
int32 MockComponent::countBuses(int32 mediaType, int32 direction) {
    log("countBuses");
    const ComponentConfig& c = config();
    const std::optional<int32>* override = nullptr;
    if (mediaType == mediaTypeAudio) override = direction == directionInput ? &c.audioInputCount : &c.audioOutputCount;
    if (mediaType == mediaTypeEvent) override = direction == directionInput ? &c.eventInputCount : &c.eventOutputCount;
    if (override && override->has_value()) return **override;
    const std::vector<BusConfig>* list = busList(mediaType, direction);
    return list ? static_cast<int32>(list->size()) : 0;
}

ResultCode MockComponent::describeBus(int32 mediaType, int32 direction, int32 index, BusRecord& bus) {
    log("describeBus");
    const std::vector<BusConfig>* list = busList(mediaType, direction);
    if (!list || index < 0 || static_cast<std::size_t>(index) >= list->size()) return resultInvalidArgument;
    const BusConfig& described = (*list)[static_cast<std::size_t>(index)];
    // Every refusal comes before the memset, so a failed call leaves the caller's record
    // unchanged.
    if (described.describeResult != resultOk) return described.describeResult;
    std::memset(&bus, 0, sizeof bus);
    bus.mediaType = mediaType;
    bus.direction = direction;
    // Event buses count MIDI channels; audio buses follow their current arrangement.
    bus.channelCount = described.channelCount.value_or(
        mediaType == mediaTypeEvent ? 16 : channelCountOf(currentArrangement(direction, index)));
    copyText(described.name, bus.name, 128);
    bus.busType = described.busType;
    bus.flags = described.flags;
    return resultOk;
}

ResultCode MockComponent::routingInfo(RoutingRecord&, RoutingRecord&) {
    log("routingInfo");
    return resultNotImplemented;
}

ResultCode MockComponent::setBusActive(int32 mediaType, int32 direction, int32 index, TBool state) {
    log("setBusActive");
    std::lock_guard lock(mutex);
    // Kept whatever result the configuration gives, so tests see refused requests too.
    busStates.push_back({mediaType, direction, index, state != 0});
    return config().setBusActiveResult;
}

ResultCode MockComponent::activate(TBool state) {
    log("activate");
    std::lock_guard lock(mutex);
    activations.push_back(state != 0);
    throwIfConfigured(config(), "activate");
    const ResultCode result = config().activateResult;
    // Only an accepted call changes the flag: a refused activate(false) leaves the component
    // active, and processBlock and the other order checks go by that.
    if (result == resultOk) active = state != 0;
    return result;
}

ResultCode MockComponent::loadState(IBStream* stream) {
    log("loadState");
    if (!stream) return resultInvalidArgument;
    // The stream is the caller's code, so it is read before the mutex is taken.
    std::vector<std::uint8_t> bytes = internal::readAll(stream);
    std::lock_guard lock(mutex);
    // The history gets a copy because the bytes themselves may be moved into the state below.
    // Refused bytes appear in loadedStates() but not in currentState().
    loaded.push_back(bytes);
    const ResultCode result = config().loadStateResult;
    if (result == resultOk) state = std::move(bytes);
    return result;
}

ResultCode MockComponent::saveState(IBStream* stream) {
    log("saveState");
    if (!stream) return resultInvalidArgument;
    // The state is written even when a failure is configured, so a host can meet a failing call
    // that has already put data in the stream. A write that does not succeed gives resultFalse.
    const bool written = internal::writeAll(stream, currentState());
    const ResultCode result = config().saveStateResult;
    if (result != resultOk) return result;
    return written ? resultOk : resultFalse;
}

// ---- IAudioProcessor ----

ResultCode MockComponent::applyBusArrangements(SpeakerArrangement* inputs, int32 numInputs,
                                               SpeakerArrangement* outputs, int32 numOutputs) {
    log("applyBusArrangements");
    if (active) owner.noteViolation("applyBusArrangements while active");
    ArrangementsCall call;
    // The counts are stored as passed, apart from the lists, so a null array with a count of 2 is
    // recorded as 2 with an empty list.
    call.numInputs = numInputs;
    call.numOutputs = numOutputs;
    if (inputs && numInputs > 0) call.inputs.assign(inputs, inputs + numInputs);
    if (outputs && numOutputs > 0) call.outputs.assign(outputs, outputs + numOutputs);
    std::lock_guard lock(mutex);
    const ResultCode result = config().applyBusArrangementsResult;
    if (result == resultOk) {
        // Only buses present on both sides are updated: two arrangements passed to a component
        // with one input change that one, and configured buses beyond the passed list keep theirs.
        for (std::size_t i = 0; i < std::min(call.inputs.size(), inputArrangements.size()); ++i)
            inputArrangements[i] = call.inputs[i];
        for (std::size_t i = 0; i < std::min(call.outputs.size(), outputArrangements.size()); ++i)
            outputArrangements[i] = call.outputs[i];
    }
    // Comes after the loops because it moves the lists out of call; refused calls are recorded as
    // well.
    arrangements.push_back(std::move(call));
    return result;
}

ResultCode MockComponent::busArrangement(int32 direction, int32 index, SpeakerArrangement& arrangement) {
    log("busArrangement");
    const std::vector<BusConfig>* list = busList(mediaTypeAudio, direction);
    if (!list || index < 0 || static_cast<std::size_t>(index) >= list->size()) return resultInvalidArgument;
    const ResultCode result = (*list)[static_cast<std::size_t>(index)].arrangementResult;
    if (result != resultOk) return result;
    arrangement = currentArrangement(direction, index);
    return resultOk;
}

ResultCode MockComponent::canProcessSampleSize(int32 symbolicSampleSize) {
    log("canProcessSampleSize");
    if (symbolicSampleSize == sampleSize32) return resultOk;
    if (symbolicSampleSize == sampleSize64 && config().supports64BitSamples) return resultOk;
    return resultFalse;
}

uint32 MockComponent::latencySamples() {
    log("latencySamples");
    return config().latencySamples;
}

ResultCode MockComponent::configureProcessing(ProcessingSetup& setup) {
    log("configureProcessing");
    if (active) owner.noteViolation("configureProcessing while active");
    std::lock_guard lock(mutex);
    // Recorded before the possible throw, so the setup can be inspected even when the call fails.
    setups.push_back(setup);
    throwIfConfigured(config(), "configureProcessing");
    return config().configureProcessingResult;
}

ResultCode MockComponent::enableProcessing(TBool state) {
    log("enableProcessing");
    // Only switching on needs an active component; switching off while inactive is no violation.
    if (state && !active) owner.noteViolation("enableProcessing(true) while not active");
    std::lock_guard lock(mutex);
    enablings.push_back(state != 0);
    throwIfConfigured(config(), "enableProcessing");
    const ResultCode result = config().enableProcessingResult;
    if (result == resultOk) processing = state != 0;
    return result;
}

ResultCode MockComponent::processBlock(ProcessData& data) {
    log("processBlock");
    if (!active.load() || !processing.load()) owner.noteViolation("processBlock while not active and processing");

    // A plain load here and a store of call + 1 below, not an atomic increment: the ring relies on
    // processBlock calls not overlapping.
    const int64_t call = processCalls.load(std::memory_order_relaxed);
    if (!records.empty()) {
        ProcessCallRecord& r = records[static_cast<std::size_t>(call % static_cast<int64_t>(records.size()))];
        // The slot may hold an older call, so it is reset first; the point and event counts below
        // start from 0 because of this.
        r = ProcessCallRecord{};
        r.processMode = data.processMode;
        r.symbolicSampleSize = data.symbolicSampleSize;
        r.numSamples = data.numSamples;
        r.numInputs = data.numInputs;
        r.numOutputs = data.numOutputs;
        // Channel counts stop at maxBuses while numInputs keeps the full number: with 10 inputs it
        // says 10 and the first 8 have their channels recorded.
        if (data.inputs)
            for (int32 i = 0; i < std::min(data.numInputs, ProcessCallRecord::maxBuses); ++i)
                r.inputChannels[static_cast<std::size_t>(i)] = data.inputs[i].numChannels;
        if (data.outputs)
            for (int32 i = 0; i < std::min(data.numOutputs, ProcessCallRecord::maxBuses); ++i)
                r.outputChannels[static_cast<std::size_t>(i)] = data.outputs[i].numChannels;
        r.hadInputParameterChanges = data.inputParameterChanges != nullptr;
        r.hadOutputParameterChanges = data.outputParameterChanges != nullptr;
        r.hadInputEvents = data.inputEvents != nullptr;
        r.hadOutputEvents = data.outputEvents != nullptr;
        r.hadProcessContext = data.processContext != nullptr;

        if (IParameterChanges* changes = data.inputParameterChanges) {
            // The count includes queues that turn out to be null, which add no points.
            r.parameterQueueCount = changes->getParameterCount();
            for (int32 q = 0; q < r.parameterQueueCount; ++q) {
                IParamValueQueue* queue = changes->getParameterData(q);
                if (!queue) continue;
                const ParameterId id = queue->getParameterId();
                const int32 points = queue->getPointCount();
                for (int32 p = 0; p < points; ++p) {
                    ParameterPoint point{id, 0, 0};
                    if (queue->getPoint(p, point.sampleOffset, point.value) != resultOk) continue;
                    if (r.parameterPointCount < ProcessCallRecord::maxPoints)
                        r.parameterPointStore[static_cast<std::size_t>(r.parameterPointCount)] = point;
                    else
                        r.parameterPointsTruncated = true;
                    // Counts every point that could be read, stored or not: 70 readable points
                    // give a count of 70, 64 stored and the truncated flag set. A point whose read
                    // fails is not counted.
                    ++r.parameterPointCount;
                }
            }
        }
        if (IEventList* events = data.inputEvents) {
            const int32 count = events->getEventCount();
            for (int32 i = 0; i < count; ++i) {
                Event e;
                // Zeroed so that bytes the list does not fill in have a known value in the record.
                std::memset(&e, 0, sizeof e);
                if (events->getEvent(i, e) != resultOk) continue;
                if (r.inputEventCount < ProcessCallRecord::maxEvents)
                    r.inputEventStore[static_cast<std::size_t>(r.inputEventCount)] = e;
                else
                    r.inputEventsTruncated = true;
                ++r.inputEventCount;
            }
        }
        if (data.processContext) r.processContext = *data.processContext;
    }
    // Published before onProcess runs, so the callback can already read this call through
    // lastProcessRecord(), and the call counts even if the callback throws. The record shows the
    // data as the host passed it, before the callback can change it.
    processCalls.store(call + 1, std::memory_order_release);

    const ComponentConfig& c = config();
    if (c.onProcess) return c.onProcess(data);
    return c.processResult;
}

uint32 MockComponent::tailSamples() {
    log("tailSamples");
    return config().tailSamples;
}

// ---- The stand-alone component object ----

namespace {

// Joins the component's behaviour to a reference count of its own, for a component that is a
// separate object.
class ComponentObject final : public internal::CountedMock<MockComponent> {
public:
    using CountedMock::CountedMock;

    ResultCode queryInterface(const TUID iid, void** obj) override {
        return answerQuery(componentLabel, iid, obj, [&] { return queryComponentInterface(iid, obj); });
    }
};

} // namespace

FUnknown* internal::newComponentObject(const std::shared_ptr<MockPlugin>& plugin, const FUID& classId) {
    // Converts through IComponent, the same path queryComponentInterface uses for FUnknown, so
    // both give the same pointer.
    return static_cast<IComponent*>(new ComponentObject(plugin, classId));
}

} // namespace testsupport
