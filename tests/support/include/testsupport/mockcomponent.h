// MockComponent: the processing component of a mock plug-in (IComponent, IAudioProcessor,
// IConnectionPoint), answering from ComponentConfig and recording what it is given.
//
// Every call is logged as "component.<operation>" in the plug-in's CallLog. The object keeps the
// host context of startUp (one reference, released by shutDown or destruction) and the peer of
// connectTo (one reference, released by disconnectFrom or destruction), as a real plug-in does;
// so a host that forgets to disconnect leaks both halves, which the live-object counters show.
//
// Protocol faults noted in MockPlugin::violations(): startUp while started, processBlock while
// not active or not processing, configureProcessing or applyBusArrangements while active,
// destruction while started.
//
// Records are read by the test between calls. processBlock snapshots are written on the render
// thread without allocating or locking; read them only while no processBlock runs.
#pragma once

#include "testsupport/mockconfig.h"
#include "testsupport/mockconnectionpoint.h"
#include "testsupport/processrecord.h"

#include "orvanne/funknown.h"
#include "orvanne/mox/audioprocessor.h"
#include "orvanne/mox/component.h"
#include "orvanne/mox/connectionpoint.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace testsupport {

class MockObject;
class MockPlugin;

// One call of setBusActive.
struct BusActivation {
    int32 mediaType = 0;
    int32 direction = 0;
    int32 index = 0;
    bool state = false;
    bool operator==(const BusActivation&) const = default;
};

// One call of applyBusArrangements.
struct ArrangementsCall {
    std::vector<Orvanne::Mox::SpeakerArrangement> inputs;
    std::vector<Orvanne::Mox::SpeakerArrangement> outputs;
    int32 numInputs = 0;   // as passed
    int32 numOutputs = 0;
};

class MockComponent : public Orvanne::Mox::IComponent,
                      public Orvanne::Mox::IAudioProcessor,
                      public MockConnectionPoint {
public:
    // ---- inspection [main-thread] ----
    int32 referenceCount() const;
    const FUID& createdAsClass() const { return classId; }

    bool isStarted() const { return started; }
    bool isActive() const { return active.load(); }
    bool isProcessing() const { return processing.load(); }
    // The host context kept since startUp, or null.
    Orvanne::FUnknown* hostContext() const;

    std::vector<Orvanne::Mox::ProcessingSetup> processingSetups() const;
    std::vector<bool> activateCalls() const;
    std::vector<bool> enableProcessingCalls() const;
    std::vector<BusActivation> busActivations() const;
    std::vector<ArrangementsCall> arrangementCalls() const;
    // The bytes each loadState call read, in order.
    std::vector<std::vector<std::uint8_t>> loadedStates() const;
    // What saveState writes now.
    std::vector<std::uint8_t> currentState() const;
    // The arrangement busArrangement answers for an audio bus now.
    Orvanne::Mox::SpeakerArrangement currentArrangement(int32 direction, int32 index) const;

    // processBlock calls made so far, and the latest snapshots (at most processRecordCapacity),
    // oldest first. [while no processBlock runs]
    int64_t processCallCount() const { return processCalls.load(); }
    std::vector<ProcessCallRecord> processRecords() const;
    // The latest snapshot; processCallCount() must be at least 1.
    const ProcessCallRecord& lastProcessRecord() const;
    // Forgets the snapshots (not the count).
    void clearProcessRecords();

    // ---- IPluginBase ----
    Orvanne::ResultCode startUp(Orvanne::FUnknown* context) override;
    Orvanne::ResultCode shutDown() override;
    // ---- IComponent ----
    Orvanne::ResultCode controllerClassId(Orvanne::TUID classId) override;
    Orvanne::ResultCode setIoMode(int32 mode) override;
    int32 countBuses(int32 mediaType, int32 direction) override;
    Orvanne::ResultCode describeBus(int32 mediaType, int32 direction, int32 index,
                                    Orvanne::Mox::BusRecord& bus) override;
    Orvanne::ResultCode routingInfo(Orvanne::Mox::RoutingRecord& inInfo,
                                    Orvanne::Mox::RoutingRecord& outInfo) override;
    Orvanne::ResultCode setBusActive(int32 mediaType, int32 direction, int32 index, Orvanne::TBool state) override;
    Orvanne::ResultCode activate(Orvanne::TBool state) override;
    Orvanne::ResultCode loadState(Orvanne::IBStream* state) override;
    Orvanne::ResultCode saveState(Orvanne::IBStream* state) override;
    // ---- IAudioProcessor ----
    Orvanne::ResultCode applyBusArrangements(Orvanne::Mox::SpeakerArrangement* inputs, int32 numInputs,
                                             Orvanne::Mox::SpeakerArrangement* outputs, int32 numOutputs) override;
    Orvanne::ResultCode busArrangement(int32 direction, int32 index,
                                       Orvanne::Mox::SpeakerArrangement& arrangement) override;
    Orvanne::ResultCode canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 latencySamples() override;
    Orvanne::ResultCode configureProcessing(Orvanne::Mox::ProcessingSetup& setup) override;
    Orvanne::ResultCode enableProcessing(Orvanne::TBool state) override;
    // [render-thread] never allocates or locks (unless it notes a protocol fault).
    Orvanne::ResultCode processBlock(Orvanne::Mox::ProcessData& data) override;
    uint32 tailSamples() override;
    // ---- IConnectionPoint: MockConnectionPoint, with ComponentConfig::connectResult ----

protected:
    // counted: the object whose count this component shares; label: "component".
    MockComponent(MockObject& counted, MockPlugin& plugin, const FUID& classId);
    virtual ~MockComponent();

    // Answers the component's interfaces (and logs the query); resultNoInterface otherwise,
    // without touching obj, so that a single object can go on asking its controller half.
    Orvanne::ResultCode queryComponentInterface(const Orvanne::TUID iid, void** obj);

    const ComponentConfig& config() const;

private:
    const std::vector<BusConfig>* busList(int32 mediaType, int32 direction) const;
    void log(const char* operation) const;

    MockObject& counted;
    MockPlugin& owner;
    const FUID classId;

    mutable std::mutex mutex; // guards the main-thread records below
    bool started = false;
    Orvanne::FUnknown* context = nullptr;
    std::vector<std::uint8_t> state;
    std::vector<Orvanne::Mox::SpeakerArrangement> inputArrangements;
    std::vector<Orvanne::Mox::SpeakerArrangement> outputArrangements;
    std::vector<Orvanne::Mox::ProcessingSetup> setups;
    std::vector<bool> activations;
    std::vector<bool> enablings;
    std::vector<BusActivation> busStates;
    std::vector<ArrangementsCall> arrangements;
    std::vector<std::vector<std::uint8_t>> loaded;

    std::atomic<bool> active{false};
    std::atomic<bool> processing{false};
    // Ring of the latest snapshots, written by processBlock only.
    std::vector<ProcessCallRecord> records;
    std::atomic<int64_t> processCalls{0};
    int64_t firstKeptCall = 0;
};

} // namespace testsupport
