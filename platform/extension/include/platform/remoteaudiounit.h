// RemoteAudioUnit: the host's side of an audio unit that lives in an extension's process. It
// presents what any AUAudioUnit presents (buses and formats, channel capabilities, the parameter
// tree with values both ways, presets, state, latency and tail time, MPE and MIDI properties,
// bypass, render resources and the render block), so hosts use it like any other; the calls
// travel over the extension's control channel and the render calls over shared memory.
//
//     auto unit = RemoteAudioUnit::instantiate(extension, description, settings, &error);
//     ...                                      // as any audio unit
//     NSNotificationCenter::defaultCenter().addObserverForName(
//         kAudioComponentInstanceInvalidationNotification, unit.get(), [&](const void*) { reload(); });
//     unit->reinstantiate(&error);             // after a crash: a new process, the last state
//
// The render call (render thread): the inputs pulled from the host, the render events and the
// values of the host's musical-context and transport blocks go into shared memory; one ring of
// the doorbell and one bounded wait; the outputs and the MIDI the unit sent come back. Nothing
// else: no allocation, no lock, no system call but the wake and the wait.
//
// Failure:
//   - a render call not answered within its deadline (renderTimeoutBlocks block durations, at
//     least minimumRenderTimeoutSeconds; hangSeconds while rendering offline) answers
//     kAudioUnitErr_RenderTimeout with silence; the calls after it do the same until the
//     extension answers again;
//   - when the process dies, breaks the channel, does not answer a request (or take a parameter
//     value) within requestSeconds or stays on one render call for hangSeconds, the unit is
//     invalidated (a request that passed its deadline returns to a unit invalidated already):
//     every later call fails with kAudioComponentErr_InstanceInvalidated (render calls too, with
//     silence), and kAudioComponentInstanceInvalidationNotification is posted once, on the main
//     thread, with the unit as its object.
//
// Recovery: the unit keeps the extension's last full state (taken off the render thread: when a
// host reads or sets the state or a preset, and once parameter changes have settled), and
// reinstantiate brings a new process up with it, the same bus formats and, when they were
// allocated, the same render resources.
#pragma once

#include "platform/auaudiounit.h"
#include "platform/nsextension.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

inline constexpr const char* kAudioComponentInstanceInvalidationNotification =
    "AudioComponentInstanceInvalidationNotification";

struct RemoteAudioUnitSettings {
    // From the process's start until it greets.
    double startSeconds = 10;
    // From a request until its answer.
    double requestSeconds = 10;
    // A render call's deadline, in block durations, and at least this many seconds.
    double renderTimeoutBlocks = 8;
    double minimumRenderTimeoutSeconds = 0.02;
    // The extension stuck on one render call this long is taken for hung.
    double hangSeconds = 2;
    // From the release of the audio unit until its process, when it has not ended by itself, is
    // killed.
    double exitSeconds = 2;
};

namespace ipc {
enum class RemoteMessage : std::uint32_t;
struct RemoteLink;
class ExtensionProcess;
class ControlMessageReader;
struct RemoteUnitSnapshot;
struct RemoteParameterNode;
} // namespace ipc

class NSTimer;

class RemoteAudioUnit : public AUAudioUnit {
public:
    // Starts extension's program and makes the audio unit of description there; null, with
    // *outError, when that fails (its process is then gone): the extension's own status when it
    // refused, kAudioUnitErr_FailedInitialization when its process did not start, died or did not
    // answer in time. [main-thread]
    static std::shared_ptr<RemoteAudioUnit> instantiate(std::shared_ptr<NSExtension> extension,
                                                        const AudioComponentDescription& description,
                                                        const RemoteAudioUnitSettings& settings, NSError* outError);
    ~RemoteAudioUnit() override;

    // The extension's process id; -1 once it is gone. [any-thread]
    int processIdentifier() const;
    // Whether the unit was invalidated (its process died or hung). [any-thread]
    bool isInvalidated() const;
    // The last full state kept for recovery; null when none was taken yet. [main-thread]
    std::shared_ptr<NSDictionary> lastFullState() const;
    // A new process with the last full state, the bus formats and the render resources it had;
    // false, with *outError, when that fails (the unit then stays invalidated, and no second
    // invalidation notification is posted: the answer tells it). [main-thread]
    bool reinstantiate(NSError* outError);

    // ---- AUAudioUnit ------------------------------------------------------------------------
    std::shared_ptr<AUParameterTree> parameterTree() override;
    std::shared_ptr<const AUAudioUnitPresetArray> factoryPresets() override;
    std::shared_ptr<AUAudioUnitPreset> currentPreset() override;
    void setCurrentPreset(std::shared_ptr<AUAudioUnitPreset> preset) override;
    std::shared_ptr<NSDictionary> fullState() override;
    void setFullState(std::shared_ptr<NSDictionary> state) override;
    bool supportsUserPresets() override;
    std::shared_ptr<const AUAudioUnitPresetArray> userPresets() override;
    bool saveUserPreset(std::shared_ptr<AUAudioUnitPreset> preset, NSError* outError) override;
    bool deleteUserPreset(std::shared_ptr<AUAudioUnitPreset> preset, NSError* outError) override;
    std::shared_ptr<NSDictionary> presetStateFor(std::shared_ptr<AUAudioUnitPreset> preset, NSError* outError) override;
    bool shouldBypassEffect() override;
    void setShouldBypassEffect(bool shouldBypassEffect) override;
    std::shared_ptr<AUAudioUnitBusArray> inputBusses() override;
    std::shared_ptr<AUAudioUnitBusArray> outputBusses() override;
    std::shared_ptr<NSArray> channelCapabilities() override;
    double latency() override;
    double tailTime() override;
    bool canProcessInPlace() override;
    bool supportsMPE() override;
    MIDIProtocolID AudioUnitMIDIProtocol() override;
    std::shared_ptr<NSArray> parametersForOverviewWithCount(NSInteger count) override;
    std::shared_ptr<NSArray> MIDIOutputNames() override;
    bool allocateRenderResourcesAndReturnError(NSError* outError) override;
    void deallocateRenderResources() override;
    AUInternalRenderBlock internalRenderBlock() override;
    bool shouldChangeToFormat(const std::shared_ptr<AVAudioFormat>& format,
                              const std::shared_ptr<AUAudioUnitBus>& bus) override;

private:
    struct RenderState;
    // One render call across the boundary. [render-thread]
    static OSStatus renderCall(RenderState& state, ipc::RemoteLink& link, AudioUnitRenderActionFlags* actionFlags,
                               const AudioTimeStamp* timestamp, AUAudioFrameCount frames, NSInteger outputBus,
                               AudioBufferList* outputData, const AURenderEvent* events,
                               const AURenderPullInputBlock& pullInput);
    RemoteAudioUnit(std::shared_ptr<NSExtension> extension, RemoteAudioUnitSettings settings);

    // Starts a process, makes the audio unit there and mirrors it. [main-thread]
    bool connect(const AudioComponentDescription& description, NSError* outError);
    // The snapshot's buses, tree, presets and properties on this side; again (reconnected), this
    // side's buses stay and go to the extension, and a tree of the same parameters stays.
    bool mirror(const ipc::RemoteUnitSnapshot& snapshot, bool again, NSError* outError);
    // The bus formats and enabled states of this side, told to the extension.
    bool sendBuses(NSError* outError);
    // A new tree from the extension, with this side's handlers. [main-thread]
    void installTree(const ipc::RemoteParameterNode* record);
    // Host-side value changes waiting, sent to the extension. [main-thread]
    void sendHostValues();
    void keepState(std::shared_ptr<NSDictionary> state);
    // Whether the extension is still on the last render call, after waiting up to seconds for
    // its answer. [main-thread]
    bool stuckOnRenderCall(double seconds) const;
    // Saves or deletes a user preset in the extension and takes the list it answers.
    bool changeUserPresets(ipc::RemoteMessage change, const std::shared_ptr<AUAudioUnitPreset>& preset, NSError* outError);
    void takeStateWhenSettled();
    void invalidate(const std::string& why, std::uint64_t ofGeneration);
    void postInvalidation();

    const std::shared_ptr<NSExtension> extension;
    const RemoteAudioUnitSettings settings;
    const std::shared_ptr<ipc::RemoteLink> link;
    std::shared_ptr<ipc::ExtensionProcess> process;
    std::shared_ptr<RenderState> render; // while allocated
    std::shared_ptr<NSTimer> settleTimer;

    std::shared_ptr<AUAudioUnitBusArray> inputs;
    std::shared_ptr<AUAudioUnitBusArray> outputs;
    std::shared_ptr<NSArray> capabilities;
    std::shared_ptr<const AUAudioUnitPresetArray> factory;
    std::shared_ptr<const AUAudioUnitPresetArray> users;
    bool userPresetsSupported = false;
    bool inPlace = false;
    bool mpe = false;
    MIDIProtocolID midiProtocol = kMIDIProtocol_1_0;
    std::shared_ptr<NSArray> midiOutputNames;
    std::shared_ptr<NSDictionary> keptState;
    bool invalidationPosted = false;
    // Counts the processes this unit started: what an earlier one sends late is ignored.
    std::uint64_t generation = 0;
};

} // namespace platform
