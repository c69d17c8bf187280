// AUAudioUnit: the audio-unit base class. An audio unit subclasses it and overrides what it
// offers; hosts reach the audio unit only through this class.
//
// Life:
//   1. AUAudioUnit::create<T>(description, options, &error) makes a T (publicly
//      default-constructible) owned by a std::shared_ptr, then calls its
//      initWithComponentDescription; false there gives null. A subclass's override calls the
//      base's first and fails when it fails. Inside it weak_from_this() already works.
//   2. A host reads and sets properties, allocates render resources
//      (allocateRenderResourcesAndReturnError), renders through renderBlock on its render
//      thread, schedules MIDI through scheduleMIDIEventBlock from any thread, deallocates.
//   3. Registered components (registerSubclass) are made by instantiateWithComponentDescription.
//
// Overridable members and what this base answers:
//
//   member                                   base
//   ---------------------------------------  ----------------------------------------------------
//   parameterTree                            null
//   factoryPresets                           null (no list)
//   currentPreset / setCurrentPreset         the preset last set; null at first
//   supportsUserPresets                      false
//   userPresets                              an empty list
//   saveUserPreset / deleteUserPreset        false, error kAudioUnitErr_InvalidProperty (no user
//                                            presets to keep)
//   presetStateFor                           the state of one of userPresets(): with none in the
//                                            base, null and kAudioUnitErr_InvalidPropertyValue
//   shouldBypassEffect / set...              false; stores the value, and observers of
//                                            "shouldBypassEffect" hear a change
//   fullState / setFullState                 {"type", "subtype", "manufacturer": the codes as
//                                            numbers, "version": number, "name": string};
//                                            setFullState accepts any dictionary and, holding
//                                            nothing that a state could change, changes nothing
//   inputBusses / outputBusses               an empty bus array of type input (1) / output (2)
//                                            owned by this audio unit
//   channelCapabilities                      null (no restriction stated)
//   latency / tailTime                       0 seconds
//   canProcessInPlace                        false
//   isRenderingOffline / setRenderingOffline false; stores the value
//   supportsMPE                              false
//   AudioUnitMIDIProtocol                    kMIDIProtocol_1_0 (the protocol of the MIDI event
//                                            lists it reads best; hosts may send either)
//   parametersForOverviewWithCount           an empty array
//   allocateRenderResourcesAndReturnError    refuses (false, error) a maximumFramesToRender of 0
//                                            (kAudioUnitErr_InvalidPropertyValue) and enabled buses
//                                            of differing sample rates
//                                            (kAudioUnitErr_FormatNotSupported); when already
//                                            allocated, deallocates first (through the override);
//                                            on success setRenderResourcesAllocated(true)
//   deallocateRenderResources                setRenderResourcesAllocated(false)
//   setRenderResourcesAllocated              true: takes internalRenderBlock() and lets render
//                                            calls through; false: refuses them, waits for those
//                                            in progress, drops the internal block
//   maximumFramesToRender / set...           512; the setter refuses (false) while allocated
//   musicalContextBlock / set...             null; stores the host's block
//   transportStateBlock / set...             null; stores the host's block
//   MIDIOutputEventBlock / set...            null; stores the host's block (a subclass that sends
//                                            MIDI takes it when it allocates render resources)
//   MIDIOutputNames                          an empty array: no MIDI output
//   internalRenderBlock                      a block that answers unimpErr (-4)
//   scheduleMIDIEventBlock                   queues MIDI for the next render call (below)
//   shouldChangeToFormat                     false while render resources are allocated, else
//                                            true
//
// Not overridable: renderResourcesAllocated (an atomic flag, readable on the render thread),
// renderBlock, componentDescription, componentName / audioUnitName / manufacturerName /
// componentVersion.
//
// renderBlock: the block hosts call, made once with the audio unit and the same for its whole
// life. It passes a call to the internal render block taken at the last allocation (dropped at
// deallocation, so that a block holding its audio unit keeps it only while allocated), after
// the checks of auhostrenderpath.h: not allocated → kAudioUnitErr_Uninitialized, more frames than
// maximumFramesToRender → kAudioUnitErr_TooManyFramesToProcess; MIDI scheduled through
// scheduleMIDIEventBlock arrives as render events of type 8 (9 for system exclusive), in order,
// in front of the host's own events of the next call let through. Both blocks hold only the render
// path, never the audio unit: after the audio unit is gone they answer
// kAudioUnitErr_Uninitialized and drop messages. MIDI scheduled while render resources are not
// allocated is dropped when they are next allocated.
//
// User presets: presets a user saved, numbered -1, -2, ... (negative, as every host preset is);
// setCurrentPreset with one of them loads its state in an audio unit that supports them.
//
// Change notifications: hosts observe "latency", "parameterTree" and "shouldBypassEffect"
// (addObserver of NSObject); a subclass posts them with willChangeValueForKey /
// didChangeValueForKey.
#pragma once

#include "platform/aublocks.h"
#include "platform/auaudiounitbus.h"
#include "platform/auaudiounitpreset.h"
#include "platform/audiocomponentdescription.h"
#include "platform/audiocomponentregistry.h"
#include "platform/auhostrenderpath.h"
#include "platform/auparametertree.h"
#include "platform/nsarray.h"
#include "platform/nsdictionary.h"
#include "platform/nserror.h"
#include "platform/nsobject.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// A property value the audio unit cannot take (here: a maximumFramesToRender of 0).
inline constexpr OSStatus kAudioUnitErr_InvalidPropertyValue = -10851;

// Keys of the base full state.
inline constexpr const char* kAUPresetTypeKey = "type";
inline constexpr const char* kAUPresetSubtypeKey = "subtype";
inline constexpr const char* kAUPresetManufacturerKey = "manufacturer";
inline constexpr const char* kAUPresetVersionKey = "version";
inline constexpr const char* kAUPresetNameKey = "name";

using AUAudioUnitPresetArray = std::vector<std::shared_ptr<AUAudioUnitPreset>>;

class AUAudioUnit : public NSObject, public AUAudioUnitBusOwner, public std::enable_shared_from_this<AUAudioUnit> {
public:
    // Called once instantiation has ended: with the audio unit and a null error, or with null and
    // the error.
    using InstantiationCompletionHandler =
        std::function<void(std::shared_ptr<AUAudioUnit> audioUnit, const NSError* error)>;

    AUAudioUnit();
    ~AUAudioUnit() override;

    // ---- Creation ----------------------------------------------------------------------------

    // Makes a T and initialises it; null when the initialiser answers false, with *outError
    // (when outError is not null) as the initialiser left it. [any-thread]
    template <class T>
    static std::shared_ptr<T> create(const AudioComponentDescription& description,
                                     AudioComponentInstantiationOptions options, NSError* outError);

    // The designated initialiser. The base stores description and looks up the registered name
    // and version of its type, subtype and manufacturer (none: "" and 0), and makes the default
    // bus arrays. It answers false, with kAudioUnitErr_CannotDoInCurrentContext, for an audio unit
    // not owned by a std::shared_ptr (not made by create) or initialised before. [any-thread]
    virtual bool initWithComponentDescription(const AudioComponentDescription& description,
                                              AudioComponentInstantiationOptions options, NSError* outError);

    // ---- Component registry -------------------------------------------------------------------

    // Registers T under description, name and version, so that instantiateWithComponentDescription
    // makes it with create<T>; replaces a registration of the same type, subtype and manufacturer
    // (audiocomponentregistry.h). [any-thread]
    template <class T>
    static void registerSubclass(const AudioComponentDescription& asComponentDescription, std::string name,
                                 std::uint32_t version);

    // Makes, in-process, the first registered component that description matches (flags mask
    // semantics, audiocomponentregistry.h), and calls completionHandler on this thread before
    // returning: with the audio unit, or with null and an NSOSStatusErrorDomain error
    // (invalidComponentID when nothing matches; the initialiser's error, or
    // kAudioUnitErr_FailedInitialization when it left none, when creation failed). An empty
    // handler is allowed: the audio unit is then made and dropped. [any-thread]
    static void instantiateWithComponentDescription(const AudioComponentDescription& description,
                                                    AudioComponentInstantiationOptions options,
                                                    const InstantiationCompletionHandler& completionHandler);

    // ---- Identity ------------------------------------------------------------------------------

    // [any-thread]
    const AudioComponentDescription& componentDescription() const { return description; }
    // The registered name, e.g. "Tqmo: Local AUv3"; "" when not registered. [any-thread]
    const std::string& componentName() const { return name; }
    // The part of componentName after "<manufacturer>: ", else all of it. [any-thread]
    std::string audioUnitName() const;
    // The part of componentName before ": ", else "". [any-thread]
    std::string manufacturerName() const;
    // [any-thread]
    std::uint32_t componentVersion() const { return version; }

    // ---- Properties hosts read ------------------------------------------------------------------

    // [main-thread]
    virtual std::shared_ptr<AUParameterTree> parameterTree();
    // [main-thread]
    virtual std::shared_ptr<const AUAudioUnitPresetArray> factoryPresets();
    // [any-thread]
    virtual std::shared_ptr<AUAudioUnitPreset> currentPreset();
    // [any-thread]
    virtual void setCurrentPreset(std::shared_ptr<AUAudioUnitPreset> preset);
    // A new dictionary each time. [any-thread]
    virtual std::shared_ptr<NSDictionary> fullState();
    // [any-thread]
    virtual void setFullState(std::shared_ptr<NSDictionary> state);
    // ---- User presets (see the table above) ------------------------------------------------------

    // [any-thread]
    virtual bool supportsUserPresets();
    // The user presets saved so far, in number order (-1 first). [main-thread]
    virtual std::shared_ptr<const AUAudioUnitPresetArray> userPresets();
    // Saves the current state as a user preset of preset's name; false with *outError (when not
    // null) filled on failure. [main-thread]
    virtual bool saveUserPreset(std::shared_ptr<AUAudioUnitPreset> preset, NSError* outError);
    // [main-thread]
    virtual bool deleteUserPreset(std::shared_ptr<AUAudioUnitPreset> preset, NSError* outError);
    // The full state a user preset holds, without loading it; null with *outError filled when
    // there is none. [main-thread]
    virtual std::shared_ptr<NSDictionary> presetStateFor(std::shared_ptr<AUAudioUnitPreset> preset,
                                                         NSError* outError);

    // ---- Bypass ---------------------------------------------------------------------------------

    // Whether the host wants the effect bypassed. [any-thread]
    virtual bool shouldBypassEffect();
    // [main-thread]
    virtual void setShouldBypassEffect(bool shouldBypassEffect);

    // [main-thread]
    virtual std::shared_ptr<AUAudioUnitBusArray> inputBusses();
    // [main-thread]
    virtual std::shared_ptr<AUAudioUnitBusArray> outputBusses();
    // Pairs of numbers (input channels, output channels); null for no restriction. [main-thread]
    virtual std::shared_ptr<NSArray> channelCapabilities();
    // Seconds. [any-thread]
    virtual double latency();
    // Seconds. [any-thread]
    virtual double tailTime();
    // [any-thread]
    virtual bool canProcessInPlace();
    // [any-thread]
    virtual bool isRenderingOffline();
    // Taken up by the next allocation of render resources. [main-thread]
    virtual void setRenderingOffline(bool renderingOffline);
    // [any-thread]
    virtual bool supportsMPE();
    // [any-thread]
    virtual MIDIProtocolID AudioUnitMIDIProtocol();
    // Parameter addresses (numbers) a host may show in a compact view, at most count. [main-thread]
    virtual std::shared_ptr<NSArray> parametersForOverviewWithCount(NSInteger count);

    // ---- Render resources -----------------------------------------------------------------------

    // See the table above. [main-thread, never inside a render]
    virtual bool allocateRenderResourcesAndReturnError(NSError* outError);
    // [main-thread, never inside a render]
    virtual void deallocateRenderResources();
    // [any-thread, the render thread included]
    bool renderResourcesAllocated() const { return renderPath->isOpen(); }
    // [main-thread, never inside a render]
    virtual void setRenderResourcesAllocated(bool allocated);

    // [any-thread]
    virtual AUAudioFrameCount maximumFramesToRender();
    // False, nothing changed, while render resources are allocated. [main-thread]
    virtual bool setMaximumFramesToRender(AUAudioFrameCount frames);

    // [any-thread]
    virtual AUHostMusicalContextBlock musicalContextBlock();
    // [any-thread]
    virtual void setMusicalContextBlock(AUHostMusicalContextBlock block);
    // [any-thread]
    virtual AUHostTransportStateBlock transportStateBlock();
    // [any-thread]
    virtual void setTransportStateBlock(AUHostTransportStateBlock block);
    // [any-thread]
    virtual AUMIDIOutputEventBlock MIDIOutputEventBlock();
    // Set before render resources are allocated; a block set later reaches the render calls from
    // the next allocation on. [any-thread]
    virtual void setMIDIOutputEventBlock(AUMIDIOutputEventBlock block);
    // The names of the audio unit's MIDI outputs (strings), one per cable, cable 0 first.
    // [main-thread]
    virtual std::shared_ptr<NSArray> MIDIOutputNames();

    // ---- Rendering ------------------------------------------------------------------------------

    // The subclass's render implementation; asked once per allocation of render resources.
    // [main-thread]
    virtual AUInternalRenderBlock internalRenderBlock();
    // What hosts call to render (see above). The block never locks or allocates. [any-thread]
    const AURenderBlock& renderBlock() const { return hostRenderBlock; }
    // Queues MIDI for the next render call; it never locks, waits or allocates. [any-thread]
    virtual AUScheduleMIDIEventBlock scheduleMIDIEventBlock();

    // ---- Buses ----------------------------------------------------------------------------------

    // Asked by a bus of this audio unit before it takes a new format. [main-thread]
    bool shouldChangeToFormat(const std::shared_ptr<AVAudioFormat>& format,
                              const std::shared_ptr<AUAudioUnitBus>& bus) override;

private:
    static void registerFactory(const AudioComponentDescription& description, std::string name,
                                std::uint32_t version, AUAudioUnitFactoryBlock factory);
    bool busFormatsAgree(NSError* outError);

    const std::shared_ptr<AUHostRenderPath> renderPath;
    const AURenderBlock hostRenderBlock;
    const AUScheduleMIDIEventBlock hostScheduleMIDIEventBlock;

    // Set by the initialiser, then read-only.
    bool initialised = false;
    AudioComponentDescription description;
    std::string name;
    std::uint32_t version = 0;
    std::shared_ptr<AUAudioUnitBusArray> defaultInputBusses;
    std::shared_ptr<AUAudioUnitBusArray> defaultOutputBusses;

    std::atomic<bool> renderingOffline{false};
    std::atomic<bool> bypassEffect{false};
    mutable std::mutex propertiesMutex; // the members below
    std::shared_ptr<AUAudioUnitPreset> presetNow;
    AUHostMusicalContextBlock musicalContext;
    AUHostTransportStateBlock transportState;
    AUMIDIOutputEventBlock midiOutputEvent;
};

// ---- Implementation of the templates ---------------------------------------------------------

template <class T>
std::shared_ptr<T> AUAudioUnit::create(const AudioComponentDescription& description,
                                       AudioComponentInstantiationOptions options, NSError* outError) {
    static_assert(std::is_base_of_v<AUAudioUnit, T>, "create makes audio units");
    std::shared_ptr<T> unit(new T());
    AUAudioUnit& base = *unit;
    if (!base.initWithComponentDescription(description, options, outError)) return nullptr;
    return unit;
}

template <class T>
void AUAudioUnit::registerSubclass(const AudioComponentDescription& asComponentDescription, std::string name,
                                   std::uint32_t version) {
    static_assert(std::is_base_of_v<AUAudioUnit, T>, "only audio units can be registered");
    registerFactory(asComponentDescription, std::move(name), version,
                    [](const AudioComponentDescription& description, AudioComponentInstantiationOptions options,
                       NSError* outError) -> std::shared_ptr<AUAudioUnit> {
                        return create<T>(description, options, outError);
                    });
}

} // namespace platform
