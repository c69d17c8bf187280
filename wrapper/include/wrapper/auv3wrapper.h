// AUv3Wrapper: the audio unit that presents the one Mox 3 plug-in of the product to any host.
//
// Life of a wrapper:
//   1. creation (initWithComponentDescription): defaults, the 1/60 s parameter timer, the channel
//      capabilities of "SupportedNumChannels", then loadMox (module, component, controller,
//      connection, component state into the controller), initializeBusses, updateParameters,
//      the presets (FactoryPresets::loadPresetList), the MPE processor and onNoteExpressionChanged;
//   2. any number of allocateRenderResources / render calls / deallocateRenderResources;
//   3. destruction (the host drops its last reference): disconnect, detach the handler, shut
//      down and release controller and component, remove the parameter observer, stop the timer.
//
// Nothing of the plug-in is reported to the host as an error: a missing or broken plug-in gives
// an audio unit with fewer or no buses, parameters and presets. Every call into the plug-in is a
// boundary (hosting/plugincall.h): an exception it throws is that call's failure, with one log
// line; only a processBlock that throws fails its render call (silence, see renderengine.h).
#pragma once

#include "hosting/eventlist.h"
#include "hosting/hostprocessdata.h"
#include "hosting/mpeprocessor.h"
#include "hosting/parameterchanges.h"
#include "hosting/parameterchangetransfer.h"
#include "orvanne/iptr.h"
#include "orvanne/mox/audioprocessor.h"
#include "orvanne/mox/editcontroller.h"
#include "orvanne/mox/midimapping.h"
#include "orvanne/mox/unitinfo.h"
#include "platform/auaudiounit.h"
#include "platform/nsarray.h"
#include "platform/nsdictionary.h"
#include "platform/nstimer.h"
#include "wrapper/auhostapplication.h"
#include "wrapper/buslayout.h"
#include "wrapper/componenthelper.h"
#include "wrapper/factorypresets.h"
#include "wrapper/mpehandler.h"
#include "wrapper/parameterbridge.h"
#include "wrapper/pluginstate.h"
#include "wrapper/mpemappingwriter.h"
#include "wrapper/renderengine.h"
#include "wrapper/userpresetstore.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Orvanne::Mox {

class AUv3Wrapper : public platform::AUAudioUnit {
public:
    // Made by platform::AUAudioUnit::create, which runs the initialiser (null when it fails):
    //     auto unit = platform::AUAudioUnit::create<AUv3Wrapper>(description, 0, &error);
    AUv3Wrapper() = default;
    ~AUv3Wrapper() override;

    // ================================ lifecycle (creation, plug-in, teardown)
    // [any-thread, once] Builds the whole audio unit; answers false only when the platform's
    // initialiser does.
    bool initWithComponentDescription(const platform::AudioComponentDescription& description,
                                      platform::AudioComponentInstantiationOptions options,
                                      platform::NSError* outError) override;
    // The plug-in's edit controller (no reference added), or null. [any-thread]
    IEditController* editcontroller() const { return _editcontroller; }
    // Whether the plug-in's processing half loaded. [any-thread]
    bool hasProcessor() const { return static_cast<bool>(audioProcessor); }

    // ================================ buses and channel configuration (see buslayout.h)
    // [any-thread] The arrays made at creation, one platform bus per plug-in audio bus.
    std::shared_ptr<platform::AUAudioUnitBusArray> inputBusses() override;
    std::shared_ptr<platform::AUAudioUnitBusArray> outputBusses() override;
    // [any-thread] The numbers of "SupportedNumChannels", (input, output) pairs.
    std::shared_ptr<platform::NSArray> channelCapabilities() override;
    // [main-thread] The platform's own answer; the wrapper adds no rule.
    bool shouldChangeToFormat(const std::shared_ptr<platform::AVAudioFormat>& format,
                              const std::shared_ptr<platform::AUAudioUnitBus>& bus) override;

    // ================================ parameters (see parameterbridge.h for the flows)
    // [any-thread] The current tree; a title rebuild replaces it.
    std::shared_ptr<platform::AUParameterTree> parameterTree() override { return parameters.tree(); }
    // [any-thread] The first count parameter addresses, in the plug-in's order.
    std::shared_ptr<platform::NSArray> parametersForOverviewWithCount(platform::NSInteger count) override {
        return parameters.overview(count);
    }

    // ================================ presets and full state
    // Preset and state work runs on the main thread; a call from another thread is handed to the
    // main queue synchronously, the caller waiting.

    // [main-thread]
    std::shared_ptr<const platform::AUAudioUnitPresetArray> factoryPresets() override { return presets.presets(); }
    // [any-thread] The host's own (or a user) preset when it chose one, else the factory preset
    // last chosen.
    std::shared_ptr<platform::AUAudioUnitPreset> currentPreset() override;
    // [any-thread] A factory preset is sent to processor and edit controller; a user preset's state
    // is loaded (a refused file is logged and changes nothing, currentPreset included); another
    // host preset is only remembered.
    void setCurrentPreset(std::shared_ptr<platform::AUAudioUnitPreset> preset) override;
    // User presets (auv3wrapper_userpresets.cpp; files and numbers in userpresetstore.h), offered
    // when the plug-in has both halves, whose state a preset saves. Without them the platform's
    // answers. [any-thread; the work runs on the main thread, a caller elsewhere waiting]
    bool supportsUserPresets() override;
    std::shared_ptr<const platform::AUAudioUnitPresetArray> userPresets() override;
    // Saves fullState() under preset's name and gives preset its number.
    bool saveUserPreset(std::shared_ptr<platform::AUAudioUnitPreset> preset, platform::NSError* outError) override;
    bool deleteUserPreset(std::shared_ptr<platform::AUAudioUnitPreset> preset, platform::NSError* outError) override;
    std::shared_ptr<platform::NSDictionary> presetStateFor(std::shared_ptr<platform::AUAudioUnitPreset> preset,
                                                           platform::NSError* outError) override;
    // [any-thread] The platform's entries plus "Processor State" and "Controller State".
    std::shared_ptr<platform::NSDictionary> fullState() override;
    // [any-thread] Loads both blobs into the plug-in (nothing without a processor state).
    void setFullState(std::shared_ptr<platform::NSDictionary> state) override;
    // ================================ bypass (auv3wrapper_bypass.cpp)
    // With a plug-in parameter flagged as its bypass, shouldBypassEffect is that parameter: set
    // through the tree as a host sets it (processor, edit controller and tree agree), read from
    // the tree (so it follows the plug-in's and the host's changes). Without one the wrapper
    // bypasses itself in the render path (renderbypass.h). Observers of "shouldBypassEffect" hear
    // the changes made through setShouldBypassEffect at once, and those the plug-in or the host
    // make to the bypass parameter at the next tick of the wrapper's timer.

    // [any-thread]
    bool shouldBypassEffect() override;
    // [main-thread; any thread works]
    void setShouldBypassEffect(bool shouldBypassEffect) override;
    // Whether bypass is the plug-in's parameter (else the wrapper's own), and that parameter's
    // address (-1 without one). [main-thread]
    bool bypassesThroughParameter() const { return parameters.bypassParameter() >= 0; }
    int32 bypassParameterAddress() const { return parameters.bypassParameter(); }
    // [main-thread, the timer] Tells the observers of "shouldBypassEffect" of a change of the
    // bypass parameter that did not come through setShouldBypassEffect.
    void followBypassParameter();

    // ================================ render path
    // Sequence: allocateRenderResourcesAndReturnError (channel check, bus buffers, sample rate,
    // plug-in configured, active and processing, the host's context blocks kept) → the block of
    // internalRenderBlock once per render call on the host's render thread →
    // deallocateRenderResources. See renderengine.h for one render call.

    // [main-thread; from another thread a synchronous hand-over to the main queue, the caller
    // waiting] False with the base's error; with NSOSStatusErrorDomain -10868 when the channel
    // configuration is refused; with -10875 (kAudioUnitErr_FailedInitialization, its description
    // naming the call) when the plug-in cannot be configured, activated or switched to processing,
    // the steps it took undone. Render resources then stay unallocated.
    bool allocateRenderResourcesAndReturnError(platform::NSError* outError) override;
    // [main-thread; from another thread a synchronous hand-over to the main queue] Waits for a
    // render call in progress, then drops the bus buffers and the host's blocks and stops the
    // plug-in's processing.
    void deallocateRenderResources() override;
    // [main-thread] A new block that holds the render engine (never this wrapper) and runs its
    // render call; see renderengine.h for one call and its statuses.
    platform::AUInternalRenderBlock internalRenderBlock() override;
    // Seconds: the plug-in's latency / tail in samples at sampleRate; 0 without a processor.
    // [any-thread; the plug-in is asked on the calling thread]
    double latency() override;
    double tailTime() override;
    // Always false. [any-thread]
    bool canProcessInPlace() override;
    // [any-thread]
    bool isRenderingOffline() override;
    // Taken up by the next allocation of render resources. [main-thread]
    void setRenderingOffline(bool renderingOffline) override;
    // ================================ MPE bridging
    // [any-thread]
    bool enableMPESupport(bool enable);
    // [any-thread] The zone reaches the MPE processor on the render thread, before its next MIDI
    // message.
    bool setMPEInputDeviceMasterChannel(int32 masterChannel, int32 memberBeginChannel, int32 memberEndChannel);
    // [any-thread] Whether the edit controller handles note expression.
    bool supportsMPE() override;
    // [any-thread] kMIDIProtocol_2_0: the render block reads MIDI 2.0 event lists at full
    // resolution (midieventlistinput.h), MIDI 1.0 ones and MIDI bytes as well.
    platform::MIDIProtocolID AudioUnitMIDIProtocol() override;
    // ================================ MIDI output
    // [main-thread] One name per event output bus of the plug-in (its bus name), cable 0 first;
    // none without such a bus.
    std::shared_ptr<platform::NSArray> MIDIOutputNames() override;

private:
    // The wrapper's own component handler reports the plug-in's edits and restart requests.
    friend class ComponentHelper;
    // Tests and benchmarks reach the parts below through this seam (tests/support).
    friend struct AUv3WrapperTestSeam;

    // [creating thread] Loads the module and instantiates, starts and connects the plug-in.
    void loadMox();
    // [creating thread] Attaches the component handler, has the bus layout make the buses (only
    // with an edit controller) and takes the edit controller's MIDI mapping.
    void initializeBusses();
    // [main-thread] Carries out one kind of the plug-in's restart requests (componenthelper.h).
    void restart(RestartMailbox::Kind kind);
    // [main-thread] The plug-in's event output buses (0 for a count below 0 or above the cables
    // a MIDI output has).
    int32 eventOutputBusCount();
    // [main-thread, render calls closed] Activates the event output buses and hands the host's
    // MIDI output block to the engine for the next render calls.
    void connectMIDIOutput();
    // [main-thread] Tells hosts to read latency again.
    void onLatencyChanged();
    // [main-thread] The user presets' store, made on first use.
    UserPresetStore& userPresetStore();
    // [main-thread] Loads the user preset of preset's name when there is one (true, also when its
    // file is refused); false for a host preset that is no user preset.
    bool selectUserPreset(const std::shared_ptr<platform::AUAudioUnitPreset>& preset);
    // [creating thread, then main-thread] Maps the three MPE dimensions to the plug-in's
    // note-expression types; calls from both threads publish one whole mapping at a time.
    void onNoteExpressionChanged();

    // ================================ fields
    // In declaration order. Embedded objects are built before the initialiser runs and destroyed
    // after the destructor's body, in reverse order. Unless said otherwise a field is written on
    // the creating thread and afterwards belongs to the main thread.

    // Everything a render call touches. Shared with the render blocks handed out, which may
    // outlive this wrapper; closed by the destructor before the plug-in goes. Its own thread rule
    // is in renderengine.h.
    const std::shared_ptr<RenderEngine> engine = std::make_shared<RenderEngine>();
    // The parameter tree and its flows; its own thread rule is in parameterbridge.h.
    ParameterBridge parameters{engine};
    // Factory presets, the current preset and the program-change parameters (factorypresets.h).
    FactoryPresets presets{*engine, parameters};
    // The full state's plug-in blobs (pluginstate.h).
    PluginState state{parameters};
    // The buses, the channel capabilities and the engine's bus entries; its own thread rule is in
    // buslayout.h.
    BusLayout buses{*engine};
    // The plug-in's halves, set once by loadMox and released by the destructor; read on any thread.
    IPtr<IAudioProcessor> audioProcessor;
    IEditController* _editcontroller = nullptr;
    IMidiMapping* midiMapping = nullptr;
    // The host context the plug-in's halves are started with; counted, so a half that keeps it
    // after this wrapper is gone keeps it alive (detached).
    const IPtr<AUHostApplication> hostAppContext{new AUHostApplication()};
    MPEMappingWriter mpeMappingWriter; // the only writer of the engine's MPE mapping
    std::unique_ptr<MPE::Processor> mpeProcessor;
    bool canProcessInPlaceValue = false;
    // The bypass observers last heard of. [written by setShouldBypassEffect on any thread and by
    // the timer]
    std::atomic<bool> bypassReported{false};
    std::atomic<bool> renderingOfflineValue{false}; // any-thread; taken up by the next allocation
    // The component handler the controller reports through; counted as the host context is.
    const IPtr<ComponentHelper> componentHelper{new ComponentHelper()};
    std::shared_ptr<platform::NSTimer> timer;
    std::unique_ptr<UserPresetStore> presetStore; // main-thread, made on first use
};

} // namespace Orvanne::Mox
