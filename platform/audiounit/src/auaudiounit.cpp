/*
 * Implements the base behaviour of an audio unit: identity, presets, properties and render state.
 * Construction builds a shared render path and two host blocks that forward to it;
 * initWithComponentDescription, a second step, fills in the name, version and bus arrays.
 * Allocation checks the frame limit and the bus sample rates, then opens the render path with the
 * internal render block, and deallocation closes it again. Host-supplied blocks and the current
 * preset share one mutex, while the bypass and offline flags are atomics.
 */
#include "platform/auaudiounit.h"

#include "statusfailure.h"

#include <utility>

namespace platform {

namespace {

// Divides a registered name into maker and unit. The space counts: "Maker:Echo" has no separator
// and is treated as a unit name alone.
constexpr std::string_view kNameSeparator = ": ";

} // namespace

// Each lambda copies the renderPath pointer, so that member must be constructed before the two
// blocks. Members are initialised in the order the class declares them, not the order listed here.
// The copies also let a host call a block after the audio unit is gone, since the render path
// lives as long as any block does.
AUAudioUnit::AUAudioUnit()
    : renderPath(std::make_shared<AUHostRenderPath>()),
      // Both blocks hold the render path only: an audio unit that held itself would never end.
      hostRenderBlock(makeBlock<AURenderBlock>(
          [path = renderPath](AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
                              AUAudioFrameCount frameCount, NSInteger outputBusNumber, AudioBufferList* outputData,
                              const AURenderEvent* eventListHead, const AURenderPullInputBlock& pullInputBlock) {
              return path->render(actionFlags, timestamp, frameCount, outputBusNumber, outputData, eventListHead,
                                  pullInputBlock);
          })),
      hostScheduleMIDIEventBlock(makeBlock<AUScheduleMIDIEventBlock>(
          [path = renderPath](AUEventSampleTime eventSampleTime, std::uint8_t cable, NSInteger length,
                              const std::uint8_t* midiBytes) {
              path->scheduleMIDIEvent(eventSampleTime, cable, length, midiBytes);
          })) {}

AUAudioUnit::~AUAudioUnit() {
    // Hosts may still hold renderBlock: from now on it answers kAudioUnitErr_Uninitialized. No
    // waiting: this may run inside a render call whose internal block held the last reference.
    renderPath->abandon();
}

bool AUAudioUnit::initWithComponentDescription(const AudioComponentDescription& componentDescription,
                                               AudioComponentInstantiationOptions, NSError* outError) {
    // The bus arrays record this audio unit as their owner, which takes a shared owner.
    const std::weak_ptr<AUAudioUnit> self = weak_from_this();
    // Succeeds once per object. weak_from_this() is expired until a shared_ptr owns the object, so
    // a call from a constructor, or on an audio unit living on the stack, ends here with nothing
    // changed.
    if (initialised || self.expired()) {
        failWithStatus(outError, kAudioUnitErr_CannotDoInCurrentContext);
        return false;
    }
    description = componentDescription;
    // A description missing from the registry is no failure: name and version keep the values they
    // had, and initialisation goes on.
    if (const auto registered = AudioComponentRegistry::shared().componentWithIdentity(componentDescription)) {
        name = registered->name;
        version = registered->version;
    }
    defaultInputBusses = AUAudioUnitBusArray::initWithAudioUnit(self, AUAudioUnitBusTypeInput, {});
    defaultOutputBusses = AUAudioUnitBusArray::initWithAudioUnit(self, AUAudioUnitBusTypeOutput, {});
    initialised = true;
    return true;
}

void AUAudioUnit::registerFactory(const AudioComponentDescription& componentDescription, std::string componentName,
                                  std::uint32_t componentVersion, AUAudioUnitFactoryBlock factory) {
    // The name goes in whole, as "Maker: Echo"; audioUnitName and manufacturerName split it when
    // asked.
    AudioComponentRegistry::shared().registerComponent(componentDescription, std::move(componentName),
                                                       componentVersion, std::move(factory));
}

void AUAudioUnit::instantiateWithComponentDescription(const AudioComponentDescription& componentDescription,
                                                      AudioComponentInstantiationOptions options,
                                                      const InstantiationCompletionHandler& completionHandler) {
    // The match pairs a component with its factory. The factory is handed the description of the
    // component found, not the one the caller asked with.
    auto found = AudioComponentRegistry::shared().firstMatch(componentDescription);
    if (!found) {
        const NSError error = NSError::errorWithDomain(NSOSStatusErrorDomain, invalidComponentID, nullptr);
        // The error is a local: the handler may read it during the call but must copy it to keep
        // it.
        if (completionHandler) completionHandler(nullptr, &error);
        return;
    }
    NSError error;
    std::shared_ptr<AUAudioUnit> unit = found->second(found->first.description, options, &error);
    if (!unit) {
        // A factory may return null without saying why. An error still blank in both domain and
        // code gets a general initialisation failure, so the handler never sees a null unit with
        // an empty error; a factory's own error passes unchanged.
        if (error.domain().empty() && error.code() == 0)
            error = NSError::errorWithDomain(NSOSStatusErrorDomain, kAudioUnitErr_FailedInitialization, nullptr);
        if (completionHandler) completionHandler(nullptr, &error);
        return;
    }
    // The handler runs before this function returns, on the calling thread, and receives this
    // function's reference to the unit.
    if (completionHandler) completionHandler(std::move(unit), nullptr);
}

// Cuts at the first separator: in "Maker: Echo" it is found at 5, so the name starts at 5 + 2 = 7
// and reads "Echo". "Maker: Echo: Long" gives "Echo: Long". Without a separator the whole name is
// the unit's.
std::string AUAudioUnit::audioUnitName() const {
    const std::size_t separator = name.find(kNameSeparator);
    return separator == std::string::npos ? name : name.substr(separator + kNameSeparator.size());
}

std::string AUAudioUnit::manufacturerName() const {
    const std::size_t separator = name.find(kNameSeparator);
    return separator == std::string::npos ? std::string() : name.substr(0, separator);
}

std::shared_ptr<AUParameterTree> AUAudioUnit::parameterTree() { return nullptr; }

std::shared_ptr<const AUAudioUnitPresetArray> AUAudioUnit::factoryPresets() { return nullptr; }

std::shared_ptr<AUAudioUnitPreset> AUAudioUnit::currentPreset() {
    std::lock_guard lock(propertiesMutex);
    return presetNow;
}

// Locals are destroyed in reverse order, so previous must stay declared above the lock: the old
// preset's destructor then runs with the mutex already free. The block setters below depend on the
// same order.
void AUAudioUnit::setCurrentPreset(std::shared_ptr<AUAudioUnitPreset> preset) {
    std::shared_ptr<AUAudioUnitPreset> previous; // released after the lock
    std::lock_guard lock(propertiesMutex);
    previous = std::exchange(presetNow, std::move(preset));
}

bool AUAudioUnit::supportsUserPresets() { return false; }

std::shared_ptr<const AUAudioUnitPresetArray> AUAudioUnit::userPresets() {
    return std::make_shared<const AUAudioUnitPresetArray>();
}

bool AUAudioUnit::saveUserPreset(std::shared_ptr<AUAudioUnitPreset>, NSError* outError) {
    failWithStatus(outError, kAudioUnitErr_InvalidProperty);
    return false;
}

bool AUAudioUnit::deleteUserPreset(std::shared_ptr<AUAudioUnitPreset>, NSError* outError) {
    failWithStatus(outError, kAudioUnitErr_InvalidProperty);
    return false;
}

std::shared_ptr<NSDictionary> AUAudioUnit::presetStateFor(std::shared_ptr<AUAudioUnitPreset>, NSError* outError) {
    // The base keeps no user presets, so no preset has a state here.
    failWithStatus(outError, kAudioUnitErr_InvalidPropertyValue);
    return nullptr;
}

bool AUAudioUnit::shouldBypassEffect() { return bypassEffect.load(); }

void AUAudioUnit::setShouldBypassEffect(bool shouldBypass) {
    if (bypassEffect.load() == shouldBypass) return;
    // The two notifications bracket the store: an observer reading the property during the first
    // still gets the old value, and during the second the new one. Setting an equal value notifies
    // nobody.
    willChangeValueForKey("shouldBypassEffect");
    bypassEffect.store(shouldBypass);
    didChangeValueForKey("shouldBypassEffect");
}

// Builds a new dictionary on each call, so a caller or subclass may add to its copy without
// affecting later ones.
std::shared_ptr<NSDictionary> AUAudioUnit::fullState() {
    auto state = NSMutableDictionary::dictionary();
    state->setObject(description.componentType, kAUPresetTypeKey);
    state->setObject(description.componentSubType, kAUPresetSubtypeKey);
    state->setObject(description.componentManufacturer, kAUPresetManufacturerKey);
    state->setObject(version, kAUPresetVersionKey);
    state->setObject(name, kAUPresetNameKey);
    return state;
}

void AUAudioUnit::setFullState(std::shared_ptr<NSDictionary>) {
    // The base state only describes the component, which no state can change.
}

std::shared_ptr<AUAudioUnitBusArray> AUAudioUnit::inputBusses() { return defaultInputBusses; }

std::shared_ptr<AUAudioUnitBusArray> AUAudioUnit::outputBusses() { return defaultOutputBusses; }

std::shared_ptr<NSArray> AUAudioUnit::channelCapabilities() { return nullptr; }

double AUAudioUnit::latency() { return 0.0; }

double AUAudioUnit::tailTime() { return 0.0; }

bool AUAudioUnit::canProcessInPlace() { return false; }

bool AUAudioUnit::isRenderingOffline() { return renderingOffline.load(); }

void AUAudioUnit::setRenderingOffline(bool offline) { renderingOffline.store(offline); }

bool AUAudioUnit::supportsMPE() { return false; }

MIDIProtocolID AUAudioUnit::AudioUnitMIDIProtocol() { return kMIDIProtocol_1_0; }

std::shared_ptr<NSArray> AUAudioUnit::parametersForOverviewWithCount(NSInteger) {
    return NSArray::arrayWithObjects({});
}

// The old resources go before the checks run, so a second allocation that fails does not bring the
// earlier state back. The render path opens only after both checks pass.
bool AUAudioUnit::allocateRenderResourcesAndReturnError(NSError* outError) {
    // A second allocation starts from nothing, as the subclass's deallocation leaves it.
    if (renderResourcesAllocated()) deallocateRenderResources();
    if (maximumFramesToRender() == 0) {
        failWithStatus(outError, kAudioUnitErr_InvalidPropertyValue);
        return false;
    }
    if (!busFormatsAgree(outError)) return false;
    setRenderResourcesAllocated(true);
    return true;
}

// The first enabled bus sets the rate and later ones must equal it exactly. Enabled busses at
// 48000 and 48000 pass even beside a disabled one at 44100; enable that one and the check fails.
// Channel counts are not compared, and having no enabled bus passes.
bool AUAudioUnit::busFormatsAgree(NSError* outError) {
    // One render call moves the same frames through every bus: one sample rate for all.
    bool haveRate = false;
    double rate = 0.0;
    // Asks the accessors rather than the default members, so arrays supplied by an override are
    // the ones checked. The list holds references to both arrays while the loop runs.
    for (const auto& busses : {inputBusses(), outputBusses()}) {
        if (!busses) continue;
        for (const auto& bus : busses->allBusses()) {
            if (!bus->isEnabled()) continue;
            const double busRate = bus->format()->sampleRate();
            if (haveRate && busRate != rate) {
                failWithStatus(outError, kAudioUnitErr_FormatNotSupported);
                return false;
            }
            haveRate = true;
            rate = busRate;
        }
    }
    return true;
}

void AUAudioUnit::deallocateRenderResources() { setRenderResourcesAllocated(false); }

void AUAudioUnit::setRenderResourcesAllocated(bool allocated) {
    // The local reference keeps the render path alive until close() or open() returns, even if the
    // audio unit's own reference goes first.
    const std::shared_ptr<AUHostRenderPath> path = renderPath;
    if (!allocated) {
        path->close();
    } else if (!path->isOpen()) {
        // The internal block is fetched only on the step from closed to open. Repeating true keeps
        // the block already in use; a different one takes effect after a close and a new open.
        path->open(internalRenderBlock());
    }
}

AUAudioFrameCount AUAudioUnit::maximumFramesToRender() { return renderPath->maximumFramesToRender(); }

// The limit stays fixed while resources are allocated, so buffers sized from it at allocation
// remain large enough.
bool AUAudioUnit::setMaximumFramesToRender(AUAudioFrameCount frames) {
    if (renderResourcesAllocated()) return false;
    renderPath->setMaximumFramesToRender(frames);
    return true;
}

// Hands out a copy, so the caller runs the block without holding the mutex. Since fetching locks,
// a render block should capture its copy beforehand.
AUHostMusicalContextBlock AUAudioUnit::musicalContextBlock() {
    std::lock_guard lock(propertiesMutex);
    return musicalContext;
}

void AUAudioUnit::setMusicalContextBlock(AUHostMusicalContextBlock block) {
    AUHostMusicalContextBlock previous; // released after the lock: its captures may have a teardown
    std::lock_guard lock(propertiesMutex);
    previous = std::exchange(musicalContext, std::move(block));
}

AUHostTransportStateBlock AUAudioUnit::transportStateBlock() {
    std::lock_guard lock(propertiesMutex);
    return transportState;
}

void AUAudioUnit::setTransportStateBlock(AUHostTransportStateBlock block) {
    AUHostTransportStateBlock previous; // released after the lock
    std::lock_guard lock(propertiesMutex);
    previous = std::exchange(transportState, std::move(block));
}

AUMIDIOutputEventBlock AUAudioUnit::MIDIOutputEventBlock() {
    std::lock_guard lock(propertiesMutex);
    return midiOutputEvent;
}

void AUAudioUnit::setMIDIOutputEventBlock(AUMIDIOutputEventBlock block) {
    AUMIDIOutputEventBlock previous; // released after the lock
    std::lock_guard lock(propertiesMutex);
    previous = std::exchange(midiOutputEvent, std::move(block));
}

std::shared_ptr<NSArray> AUAudioUnit::MIDIOutputNames() { return NSArray::arrayWithObjects({}); }

// The default captures nothing, writes no output and reports unimpErr; a subclass that renders
// supplies its own block.
AUInternalRenderBlock AUAudioUnit::internalRenderBlock() {
    return makeBlock<AUInternalRenderBlock>([](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount,
                                               NSInteger, AudioBufferList*, const AURenderEvent*,
                                               const AURenderPullInputBlock&) -> OSStatus { return unimpErr; });
}

AUScheduleMIDIEventBlock AUAudioUnit::scheduleMIDIEventBlock() { return hostScheduleMIDIEventBlock; }

// Bus rates are compared only at allocation, so a format change is refused until the resources are
// released. A null format is refused at any time.
bool AUAudioUnit::shouldChangeToFormat(const std::shared_ptr<AVAudioFormat>& format,
                                       const std::shared_ptr<AUAudioUnitBus>&) {
    return format != nullptr && !renderResourcesAllocated();
}

} // namespace platform
