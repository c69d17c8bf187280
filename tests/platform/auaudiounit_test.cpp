// The audio-unit base class: its defaults, a subclass's overrides as hosts see them, creation,
// render-resource allocation and what it locks while allocated, change notifications.
#include "platform/auaudiounit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace platform;

namespace {

// No component is registered under this description, which is why the tests below expect an empty
// name and version 0.
const AudioComponentDescription kEffect{UTGetOSTypeFromString("aufx"), UTGetOSTypeFromString("bAsE"),
                                        UTGetOSTypeFromString("Tqmo"), 0, 0};

std::shared_ptr<AVAudioFormat> format(double sampleRate, AUAudioChannelCount channels) {
    return AVAudioFormat::initStandardFormatWithSampleRate(sampleRate, channels);
}

// The maximum equals the starting channel count, so a bus made with two channels can later be set
// to one and back to two.
std::shared_ptr<AUAudioUnitBus> bus(double sampleRate, AUAudioChannelCount channels) {
    auto made = AUAudioUnitBus::initWithFormat(format(sampleRate, channels), nullptr);
    made->setMaximumChannelCount(channels);
    return made;
}

// An audio unit that answers every property itself, as a wrapped plug-in does.
class StereoEffect : public AUAudioUnit {
public:
    double inputRate = 44100;
    // Counts releases, including one that the base class starts itself, to show that it goes
    // through the override.
    int deallocations = 0;

    // Relies on the unit being owned by a shared_ptr already, as create() arranges, since the bus
    // arrays are given weak_from_this().
    bool initWithComponentDescription(const AudioComponentDescription& description,
                                      AudioComponentInstantiationOptions options, NSError* outError) override {
        // The base goes first: if it refuses, for instance a second initialisation, the members
        // set up below stay as they were.
        if (!AUAudioUnit::initWithComponentDescription(description, options, outError)) return false;
        // The unit owns its bus arrays and gives them a weak pointer to itself, so the two do not
        // keep each other alive.
        inputs = AUAudioUnitBusArray::initWithAudioUnit(weak_from_this(), AUAudioUnitBusTypeInput, {bus(44100, 2)});
        outputs = AUAudioUnitBusArray::initWithAudioUnit(weak_from_this(), AUAudioUnitBusTypeOutput, {bus(44100, 2)});
        // The parameter's address is 7. The overview below answers the same number, and a test
        // looks the parameter up by it.
        auto gain = AUParameterTree::createParameterWithIdentifier("gain", "Gain", 7, 0, 1, 26, "", 0, {}, {});
        tree = AUParameterTree::createTreeWithChildren({gain});
        auto first = AUAudioUnitPreset::preset();
        // The first preset keeps the number it was made with; just the second is given one.
        first->setName("Soft");
        auto second = AUAudioUnitPreset::preset();
        second->setNumber(1);
        second->setName("Loud");
        presets = std::make_shared<AUAudioUnitPresetArray>(AUAudioUnitPresetArray{first, second});
        return true;
    }

    std::shared_ptr<AUParameterTree> parameterTree() override { return tree; }
    std::shared_ptr<const AUAudioUnitPresetArray> factoryPresets() override { return presets; }
    std::shared_ptr<AUAudioUnitBusArray> inputBusses() override { return inputs; }
    std::shared_ptr<AUAudioUnitBusArray> outputBusses() override { return outputs; }
    // One pair: two channels in, two channels out.
    std::shared_ptr<NSArray> channelCapabilities() override { return NSArray::arrayWithObjects({2, 2}); }
    double latency() override { return latencySeconds; }
    double tailTime() override { return 1.5; }
    bool canProcessInPlace() override { return true; }
    bool supportsMPE() override { return true; }
    // Ignores the requested count and names the one parameter there is.
    std::shared_ptr<NSArray> parametersForOverviewWithCount(NSInteger) override {
        return NSArray::arrayWithObjects({7});
    }
    std::shared_ptr<NSDictionary> fullState() override {
        auto state = NSMutableDictionary::dictionary();
        // Copies the base's entries into a new dictionary and adds to that, so the base's keys
        // remain beside the subclass's own.
        state->addEntriesFromDictionary(*AUAudioUnit::fullState());
        // The value comes first and the key second.
        state->setObject("blob", "Processor State");
        return state;
    }
    void deallocateRenderResources() override {
        ++deallocations;
        AUAudioUnit::deallocateRenderResources();
    }

    // The assignment must stand between the two notifications: observers read latency() while
    // being told and expect the old value at the first and the new one at the second.
    void changeLatency(double seconds) {
        willChangeValueForKey("latency");
        latencySeconds = seconds;
        didChangeValueForKey("latency");
    }

private:
    double latencySeconds = 0.25;
    std::shared_ptr<AUAudioUnitBusArray> inputs;
    std::shared_ptr<AUAudioUnitBusArray> outputs;
    std::shared_ptr<AUParameterTree> tree;
    std::shared_ptr<AUAudioUnitPresetArray> presets;
};

// An audio unit whose own initialisation fails after the base's succeeded.
class BrokenUnit : public AUAudioUnit {
public:
    // Reaches its failure with the base fully set up, so the error a host sees must come from
    // here. It is written only if the caller passed a place for it.
    bool initWithComponentDescription(const AudioComponentDescription& description,
                                      AudioComponentInstantiationOptions options, NSError* outError) override {
        if (!AUAudioUnit::initWithComponentDescription(description, options, outError)) return false;
        if (outError)
            *outError = NSError::errorWithDomain(NSOSStatusErrorDomain, kAudioUnitErr_FailedInitialization, nullptr);
        return false;
    }
};

TEST(AUAudioUnit, BaseDefaults) {
    NSError error;
    const std::shared_ptr<AUAudioUnit> unit = AUAudioUnit::create<AUAudioUnit>(kEffect, 0, &error);
    ASSERT_NE(unit, nullptr);
    // A successful creation leaves the caller's error at code 0.
    EXPECT_EQ(error.code(), 0);

    EXPECT_EQ(unit->componentDescription(), kEffect);
    EXPECT_EQ(unit->parameterTree(), nullptr);
    EXPECT_EQ(unit->factoryPresets(), nullptr);
    EXPECT_EQ(unit->currentPreset(), nullptr);
    EXPECT_EQ(unit->channelCapabilities(), nullptr);
    EXPECT_EQ(unit->latency(), 0.0);
    EXPECT_EQ(unit->tailTime(), 0.0);
    EXPECT_EQ(unit->canProcessInPlace(), false);
    EXPECT_EQ(unit->isRenderingOffline(), false);
    EXPECT_EQ(unit->supportsMPE(), false);
    // Dereferenced without a check: the base answers an empty array here and not null, unlike for
    // channelCapabilities().
    EXPECT_EQ(unit->parametersForOverviewWithCount(4)->count(), 0u);
    EXPECT_EQ(unit->renderResourcesAllocated(), false);
    EXPECT_EQ(unit->maximumFramesToRender(), 512u);
    EXPECT_EQ(unit->musicalContextBlock(), nullptr);
    EXPECT_EQ(unit->transportStateBlock(), nullptr);
    EXPECT_EQ(unit->MIDIOutputEventBlock(), nullptr);
    ASSERT_NE(unit->MIDIOutputNames(), nullptr);
    EXPECT_EQ(unit->MIDIOutputNames()->count(), 0u);
    // The blocks exist before render resources are allocated, so a host can fetch them early.
    EXPECT_NE(unit->renderBlock(), nullptr);
    EXPECT_NE(unit->scheduleMIDIEventBlock(), nullptr);

    // Without buses of its own the base still has both arrays, empty, each with its own type and
    // with the unit as owner.
    for (const auto& [busses, type] : {std::pair{unit->inputBusses(), AUAudioUnitBusTypeInput},
                                       std::pair{unit->outputBusses(), AUAudioUnitBusTypeOutput}}) {
        ASSERT_NE(busses, nullptr);
        EXPECT_EQ(busses->count(), 0u);
        EXPECT_EQ(busses->busType(), type);
        // The array knows its owner by the interface type, so the unit is cast to that before the
        // pointers are compared.
        EXPECT_EQ(busses->ownerAudioUnit(), std::static_pointer_cast<AUAudioUnitBusOwner>(unit));
    }

    // Not registered: no name, version 0; the state describes the component.
    const NSDictionary::Entries expectedState{{"type", Value(kEffect.componentType)},
                                              {"subtype", Value(kEffect.componentSubType)},
                                              {"manufacturer", Value(kEffect.componentManufacturer)},
                                              {"version", Value(0)},
                                              {"name", Value("")}};
    EXPECT_EQ(unit->fullState()->entries(), expectedState);
    // A type of 1 is offered and not taken over: the state goes on describing the component the
    // unit was created with.
    unit->setFullState(NSDictionary::dictionaryWithEntries({{"type", Value(1)}}));
    EXPECT_EQ(unit->fullState()->entries(), expectedState);
}

TEST(AUAudioUnit, StoredPropertiesKeepWhatIsSet) {
    const auto unit = AUAudioUnit::create<AUAudioUnit>(kEffect, 0, nullptr);
    auto preset = AUAudioUnitPreset::preset();
    // Negative numbers mark user presets in the audio-unit convention. The base stores the preset
    // as given.
    preset->setNumber(-1);
    unit->setCurrentPreset(preset);
    EXPECT_EQ(unit->currentPreset(), preset);

    unit->setRenderingOffline(true);
    EXPECT_EQ(unit->isRenderingOffline(), true);

    // A block is a shared object: the checks below compare its identity, and it is dereferenced to
    // be called. Hosts may pass null for values they do not want, so the pointer is tested before
    // it is written.
    const auto musical = makeBlock<AUHostMusicalContextBlock>(
        [](double* tempo, double*, NSInteger*, double*, NSInteger*, double*) {
            if (tempo) *tempo = 120;
            return true;
        });
    const auto transport =
        makeBlock<AUHostTransportStateBlock>([](AUHostTransportStateFlags* flags, double*, double*, double*) {
            if (flags) *flags = AUHostTransportStateMoving;
            return true;
        });
    unit->setMusicalContextBlock(musical);
    unit->setTransportStateBlock(transport);
    EXPECT_EQ(unit->musicalContextBlock(), musical);
    EXPECT_EQ(unit->transportStateBlock(), transport);
    double tempo = 0;
    // Asks for the tempo alone and passes null for the rest.
    EXPECT_EQ((*unit->musicalContextBlock())(&tempo, nullptr, nullptr, nullptr, nullptr, nullptr), true);
    EXPECT_EQ(tempo, 120.0);

    // The MIDI output block is kept as set, and a host's answer comes back through it.
    AUEventSampleTime sentAt = 0;
    std::vector<std::uint8_t> sent;
    // Stands for a host that accepts cable 0 and refuses others, so that both kinds of answer can
    // be followed back to the caller.
    const auto midiOut = makeBlock<AUMIDIOutputEventBlock>(
        [&](AUEventSampleTime time, std::uint8_t cable, NSInteger length, const std::uint8_t* bytes) -> OSStatus {
            sentAt = time;
            // Copies the bytes, so the check does not depend on the sender's buffer.
            sent.assign(bytes, bytes + length);
            return cable == 0 ? noErr : kAudioUnitErr_InvalidParameter;
        });
    unit->setMIDIOutputEventBlock(midiOut);
    ASSERT_EQ(unit->MIDIOutputEventBlock(), midiOut);
    const std::uint8_t noteOn[] = {0x90, 60, 100};
    EXPECT_EQ((*unit->MIDIOutputEventBlock())(1234, 0, 3, noteOn), noErr);
    EXPECT_EQ(sentAt, 1234);
    EXPECT_EQ(sent, (std::vector<std::uint8_t>{0x90, 60, 100}));
    EXPECT_EQ((*unit->MIDIOutputEventBlock())(0, 1, 3, noteOn), kAudioUnitErr_InvalidParameter);
    unit->setMIDIOutputEventBlock(nullptr);
    EXPECT_EQ(unit->MIDIOutputEventBlock(), nullptr);

    // An empty function becomes a null block. A test for null is then enough, where calling an
    // empty std::function would throw.
    EXPECT_EQ(makeBlock<AUHostMusicalContextBlock>(std::function<bool(double*, double*, NSInteger*, double*,
                                                                      NSInteger*, double*)>()),
              nullptr);
}

TEST(AUAudioUnit, HostSeesTheSubclassOverrides) {
    // Held by the base type, as a host does, so every answer below has to come through a virtual
    // call.
    const std::shared_ptr<AUAudioUnit> unit = AUAudioUnit::create<StereoEffect>(kEffect, 0, nullptr);
    ASSERT_NE(unit, nullptr);

    EXPECT_EQ(unit->latency(), 0.25);
    EXPECT_EQ(unit->tailTime(), 1.5);
    EXPECT_EQ(unit->canProcessInPlace(), true);
    EXPECT_EQ(unit->supportsMPE(), true);
    EXPECT_EQ(unit->channelCapabilities()->description(), "(2, 2)");
    EXPECT_EQ(unit->parametersForOverviewWithCount(1)->description(), "(7)");
    ASSERT_NE(unit->parameterTree(), nullptr);
    EXPECT_EQ(unit->parameterTree()->parameterWithAddress(7)->identifier(), "gain");
    ASSERT_NE(unit->factoryPresets(), nullptr);
    ASSERT_EQ(unit->factoryPresets()->size(), 2u);
    EXPECT_EQ((*unit->factoryPresets())[1]->name(), "Loud");
    EXPECT_EQ(unit->inputBusses()->count(), 1u);
    EXPECT_EQ(unit->outputBusses()->count(), 1u);

    // The subclass extends the base state.
    const auto state = unit->fullState();
    EXPECT_EQ(state->objectForKey("Processor State"), Value("blob"));
    // An entry of the base is still there beside the added one.
    EXPECT_EQ(state->objectForKey("type"), Value(kEffect.componentType));
}

TEST(AUAudioUnit, CreationFailsWhenTheInitialiserDoes) {
    NSError error;
    // The half-initialised unit is not handed out: the caller gets null and the subclass's error.
    EXPECT_EQ(AUAudioUnit::create<BrokenUnit>(kEffect, 0, &error), nullptr);
    EXPECT_EQ(error.code(), kAudioUnitErr_FailedInitialization);

    // Not owned by a shared_ptr: no owner for its buses.
    AUAudioUnit loose;
    // An object on the stack has no shared owner, so it cannot give its buses a pointer to itself
    // and the base refuses to initialise it.
    EXPECT_EQ(loose.initWithComponentDescription(kEffect, 0, &error), false);
    EXPECT_EQ(error.domain(), NSOSStatusErrorDomain);
    EXPECT_EQ(error.code(), kAudioUnitErr_CannotDoInCurrentContext);

    // A second initialisation is refused.
    const auto unit = AUAudioUnit::create<AUAudioUnit>(kEffect, 0, nullptr);
    // Cleared because the same code is expected again; the old error would otherwise pass the
    // check by itself.
    error = NSError();
    EXPECT_EQ(unit->initWithComponentDescription(kEffect, 0, &error), false);
    EXPECT_EQ(error.code(), kAudioUnitErr_CannotDoInCurrentContext);
}

TEST(AUAudioUnit, AllocationRefusesWhatCannotRender) {
    const auto unit = AUAudioUnit::create<StereoEffect>(kEffect, 0, nullptr);

    // No frames to render.
    ASSERT_EQ(unit->setMaximumFramesToRender(0), true);
    NSError error;
    EXPECT_EQ(unit->allocateRenderResourcesAndReturnError(&error), false);
    EXPECT_EQ(error.domain(), NSOSStatusErrorDomain);
    EXPECT_EQ(error.code(), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(unit->renderResourcesAllocated(), false);
    // Back to a usable value, so that the next refusal can be due to the sample rates alone.
    ASSERT_EQ(unit->setMaximumFramesToRender(256), true);

    // Input and output at different sample rates; a disabled bus does not count.
    ASSERT_EQ(unit->inputBusses()->objectAtIndexedSubscript(0)->setFormat(format(48000, 2), nullptr), true);
    error = NSError();
    EXPECT_EQ(unit->allocateRenderResourcesAndReturnError(&error), false);
    EXPECT_EQ(error.code(), kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(unit->renderResourcesAllocated(), false);
    // The formats still differ, but with the input disabled the output's rate is the one left to
    // count.
    unit->inputBusses()->objectAtIndexedSubscript(0)->setEnabled(false);
    // The caller may pass null if it does not want the error.
    EXPECT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
    EXPECT_EQ(unit->renderResourcesAllocated(), true);

    // Allocating again releases the earlier allocation through the subclass first.
    EXPECT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);
    EXPECT_EQ(unit->deallocations, 1);
    EXPECT_EQ(unit->renderResourcesAllocated(), true);
    unit->deallocateRenderResources();
    EXPECT_EQ(unit->renderResourcesAllocated(), false);
}

TEST(AUAudioUnit, WhileAllocatedFramesAndBusFormatsStay) {
    const auto unit = AUAudioUnit::create<StereoEffect>(kEffect, 0, nullptr);
    const auto output = unit->outputBusses()->objectAtIndexedSubscript(0);
    ASSERT_EQ(unit->setMaximumFramesToRender(1024), true);
    // Set to mono before allocating, so that the refused change to stereo can be seen: the bus
    // must still have one channel.
    ASSERT_EQ(output->setFormat(format(44100, 1), nullptr), true);
    ASSERT_EQ(unit->allocateRenderResourcesAndReturnError(nullptr), true);

    // The setter answers false and keeps the old value, so a host has to look at the result.
    EXPECT_EQ(unit->setMaximumFramesToRender(64), false);
    EXPECT_EQ(unit->maximumFramesToRender(), 1024u);
    // The unit's own answer must agree with what the bus does when it is really asked to change,
    // just below.
    EXPECT_EQ(unit->shouldChangeToFormat(format(44100, 2), output), false);
    NSError error;
    EXPECT_EQ(output->setFormat(format(44100, 2), &error), false);
    EXPECT_EQ(error.code(), kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(output->format()->channelCount(), 1u);

    // The same three requests are repeated after the release and now succeed, which shows that the
    // allocation was what held them back.
    unit->deallocateRenderResources();
    EXPECT_EQ(unit->setMaximumFramesToRender(64), true);
    EXPECT_EQ(unit->maximumFramesToRender(), 64u);
    EXPECT_EQ(unit->shouldChangeToFormat(format(44100, 2), output), true);
    EXPECT_EQ(output->setFormat(format(44100, 2), nullptr), true);
}

TEST(AUAudioUnit, LatencyChangeReachesAnObserver) {
    const auto unit = AUAudioUnit::create<StereoEffect>(kEffect, 0, nullptr);
    // The observer is attached through the base type, while the change is made through the
    // subclass.
    const std::shared_ptr<AUAudioUnit> host = unit;
    std::vector<std::pair<NSKeyValueChangeTiming, double>> seen;
    int treeNotifications = 0;
    // Reads the latency inside the call, which is what shows whether the notification came before
    // or after the change.
    const auto latencyToken = host->addObserver("latency", [&](const std::string&, NSKeyValueChangeTiming timing) {
        seen.emplace_back(timing, host->latency());
    });
    // Watches another key, to show that a change is told to the observers of its own key alone.
    const auto treeToken = host->addObserver("parameterTree", [&](const std::string&, NSKeyValueChangeTiming) {
        ++treeNotifications;
    });

    unit->changeLatency(0.5);

    const std::vector<std::pair<NSKeyValueChangeTiming, double>> expected{
        {NSKeyValueChangeTiming::willChange, 0.25}, {NSKeyValueChangeTiming::didChange, 0.5}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(treeNotifications, 0);
    // The observers refer to local variables, so they are removed while those still exist.
    host->removeObserver(latencyToken);
    host->removeObserver(treeToken);
}

// The base keeps no user presets: it says so, lists none, refuses to save or delete and has no
// state for any preset, each refusal with an error; its bypass flag is stored and observed.
TEST(AUAudioUnit, BaseHasNoUserPresetsAndStoresTheBypassFlag) {
    const auto unit = AUAudioUnit::create<AUAudioUnit>(kEffect, 0, nullptr);
    EXPECT_EQ(unit->supportsUserPresets(), false);
    // An empty list and not null, although user presets are unsupported, so a host can read its
    // size without a check.
    ASSERT_NE(unit->userPresets(), nullptr);
    EXPECT_EQ(unit->userPresets()->size(), 0u);
    auto preset = AUAudioUnitPreset::preset();
    preset->setNumber(-1);
    preset->setName("Mine");
    NSError error;
    EXPECT_EQ(unit->saveUserPreset(preset, &error), false);
    EXPECT_EQ(error, NSError(NSOSStatusErrorDomain, kAudioUnitErr_InvalidProperty));
    // Cleared before each call that expects an error; saving and deleting give the same code, and
    // a leftover would hide a missing one.
    error = NSError();
    EXPECT_EQ(unit->deleteUserPreset(preset, &error), false);
    EXPECT_EQ(error, NSError(NSOSStatusErrorDomain, kAudioUnitErr_InvalidProperty));
    error = NSError();
    EXPECT_EQ(unit->presetStateFor(preset, &error), nullptr);
    // A different code from the refusals above: here the preset asked for is the invalid value,
    // not the operation.
    EXPECT_EQ(error, NSError(NSOSStatusErrorDomain, kAudioUnitErr_InvalidPropertyValue));
    // Without a place for the error the answer is still null.
    EXPECT_EQ(unit->presetStateFor(preset, nullptr), nullptr);

    std::vector<std::pair<NSKeyValueChangeTiming, bool>> seen;
    const auto token = unit->addObserver("shouldBypassEffect", [&](const std::string&, NSKeyValueChangeTiming timing) {
        seen.emplace_back(timing, unit->shouldBypassEffect());
    });
    EXPECT_EQ(unit->shouldBypassEffect(), false);
    // This call changes the flag and is told twice, with false before and true after. These two
    // entries are all that seen may hold at the end.
    unit->setShouldBypassEffect(true);
    unit->setShouldBypassEffect(true); // no change: not told
    EXPECT_EQ(unit->shouldBypassEffect(), true);
    const std::vector<std::pair<NSKeyValueChangeTiming, bool>> expected{{NSKeyValueChangeTiming::willChange, false},
                                                                        {NSKeyValueChangeTiming::didChange, true}};
    EXPECT_EQ(seen, expected);
    unit->removeObserver(token);
}

} // namespace
