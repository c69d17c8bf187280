// Fuzzes the wrapper against a plug-in whose every answer comes from the input: a mock (stereo
// effect or instrument to start from) whose factory classes, bus counts and descriptions (absurd
// and negative counts, channel counts of 10,000), parameters (any identifier, flags, unit, step
// count, default, NaN included, titles of arbitrary UTF-16), units (parent cycles included),
// program lists, MIDI mapping, note expressions, latency and tail, and the result of each call
// are drawn from it, and which may claim interfaces it then answers with null. The wrapper is
// created around it as a host does (platform::AUAudioUnit::create), its parameter tree, presets,
// state, buses, latency and tail are read and set, render resources are allocated, a block with
// a note and a parameter event is rendered, and the wrapper is destroyed. Checks:
//   - nothing crashes, reads beyond a record or leaks; latency and tail are non-negative numbers;
//   - a refused allocation says why (an error with a domain);
//   - a render call answers noErr or kAudioUnitErr_InvalidParameter (an output list it cannot
//     fill);
//   - once the wrapper is gone, every object of the plug-in has been released, and the wrapper
//     broke none of the plug-in's call-order rules (beyond those its failing answers excuse).
#include "orvanne/mox/connectionpoint.h"
#include "orvanne/mox/midimapping.h"
#include "orvanne/pluginbase.h"
#include "platform/auparametertree.h"
#include "support/fuzzcheck.h"
#include "support/wrapperrig.h"
#include "testsupport/mockpresets.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace Orvanne;
using namespace Orvanne::Mox;
using fuzzsupport::check;
using testsupport::PluginConfig;

namespace {

// Takes one draw from eight, where only 0 means failure, and then a second draw picks which one. A
// first draw of 3 gives resultOk and consumes nothing more; 0 followed by 2 gives
// resultNotImplemented. Once the input is used up, range draws return their lowest value, so every
// later result is resultFalse.
ResultCode result(FuzzedDataProvider& in) {
    // Mostly success: every failure is tried, but setups mostly get far.
    static constexpr ResultCode failures[] = {resultFalse, resultInvalidArgument, resultNotImplemented,
                                              resultInternalError, resultNoInterface};
    return in.ConsumeIntegralInRange<int>(0, 7) != 0 ? resultOk : failures[in.ConsumeIntegralInRange<int>(0, 4)];
}

// Half of the draws (2 and 3) fall in -2 to 20, near the sizes of the lists built below; the
// others give any 32-bit value or one of the two extremes. Callers must expect negative counts.
// With the input used up this is INT32_MIN.
int32 count(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return in.ConsumeIntegral<int32>();
    case 1: return in.ConsumeBool() ? INT32_MAX : INT32_MIN;
    default: return in.ConsumeIntegralInRange<int32>(-2, 20);
    }
}

// Five draws in six leave the count unset. A set count is drawn without regard to the list it
// belongs to, so a list of three entries may be announced as 20 or as -2.
std::optional<int32> maybeCount(FuzzedDataProvider& in) {
    if (in.ConsumeIntegralInRange<int>(0, 5) != 0) return std::nullopt;
    return count(in);
}

// NaN and infinity have their own cases because ConsumeFloatingPoint yields only finite values.
// The default covers two draws in five and stays within 0 to 1, so ordinary normalized values
// remain frequent.
double anyDouble(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return in.ConsumeBool() ? std::numeric_limits<double>::infinity() : -1e300;
    case 2: return in.ConsumeFloatingPoint<double>();
    default: return in.ConsumeProbability<double>();
    }
}

// A text field of 128 units: arbitrary units (lone surrogates, no terminator) or a short text.
void fillText(FuzzedDataProvider& in, char16_t (&text)[128]) {
    if (in.ConsumeBool()) {
        // The second text holds two-byte and four-byte UTF-8 sequences; the four-byte one needs a
        // surrogate pair in UTF-16.
        testsupport::copyText(in.ConsumeBool() ? "Gain" : "\xC3\xA4 \xF0\x9F\x8E\xB9", text, 128);
        return;
    }
    // Every unit is written, the last included, so nothing guarantees a terminator. A field takes
    // 256 bytes of input; when the input ends earlier, the remaining units are zero.
    for (char16_t& unit : text) unit = in.ConsumeIntegral<char16_t>();
}

// The list is empty at least half the time, and otherwise may hold repeats. The range goes below
// zero and past the lists built here (at most six parameters), so a failing index may also lie
// among entries that only an overridden count announces.
std::vector<int32> indices(FuzzedDataProvider& in) {
    std::vector<int32> chosen(in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<size_t>(0, 3));
    for (int32& index : chosen) index = in.ConsumeIntegralInRange<int32>(-1, 8);
    return chosen;
}

// Half the time the starting buses stay untouched. Otherwise the list is resized, and fields not
// drawn here keep what the starting setup or BusConfig's defaults gave them. It serves event buses
// as well as audio buses.
void changeBuses(FuzzedDataProvider& in, std::vector<testsupport::BusConfig>& buses) {
    if (in.ConsumeBool()) return;
    static constexpr SpeakerArrangement arrangements[] = {arrangementEmpty, arrangementMono, arrangementStereo, arrangement51};
    buses.resize(in.ConsumeIntegralInRange<size_t>(0, 3));
    for (testsupport::BusConfig& bus : buses) {
        bus.arrangement = in.ConsumeBool() ? arrangements[in.ConsumeIntegralInRange<int>(0, 3)] : in.ConsumeIntegral<SpeakerArrangement>();
        if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
            // The channel count is replaced for one bus in four and is independent of the
            // arrangement, so a bus with a stereo arrangement may describe itself with 10000
            // channels or a negative number.
            static constexpr int32 channels[] = {-1, 0, 1, 2, 8, 10000, INT32_MAX, INT32_MIN};
            bus.channelCount = channels[in.ConsumeIntegralInRange<int>(0, 7)];
        }
        bus.busType = in.ConsumeIntegralInRange<int32>(-1, 2);
        bus.flags = in.ConsumeIntegral<uint32>();
        bus.describeResult = result(in);
        bus.arrangementResult = result(in);
    }
}

// When the starting parameters are kept, the function returns before the count and the failing
// indices are drawn, so these stay as they were too. changeUnits and changeExpressions differ:
// they draw theirs in every case.
void changeParameters(FuzzedDataProvider& in, testsupport::ControllerConfig& c) {
    if (in.ConsumeBool()) return;
    c.parameters.resize(in.ConsumeIntegralInRange<size_t>(0, 6));
    for (ParameterInfo& info : c.parameters) {
        // With six identifiers for up to six parameters, duplicates come up often; nothing here
        // makes them unique. The last two are the largest signed 32-bit value and the value with
        // all bits set.
        static constexpr ParameterId ids[] = {0, 1, 100, 500, 0x7FFFFFFF, 0xFFFFFFFF};
        info.id = in.ConsumeBool() ? ids[in.ConsumeIntegralInRange<int>(0, 5)] : in.ConsumeIntegral<ParameterId>();
        fillText(in, info.title);
        fillText(in, info.shortTitle);
        fillText(in, info.unitLabel);
        info.stepCount = count(in);
        info.defaultValue = anyDouble(in);
        // The small range overlaps the unit identifiers drawn in changeUnits (-1 to 4), so that
        // parameters often belong to a unit that exists; the arbitrary values mostly name none.
        info.unitId = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32>(-1, 3) : in.ConsumeIntegral<int32>();
        static constexpr int32 flags[] = {ParameterInfo::flagAutomatable, ParameterInfo::flagBypass,
                                          ParameterInfo::flagProgramChange | ParameterInfo::flagList,
                                          ParameterInfo::flagReadOnly};
        // Arbitrary bits allow combinations that contradict each other, such as read-only together
        // with automatable; the table keeps the plain cases frequent.
        info.flags = in.ConsumeBool() ? in.ConsumeIntegral<int32>() : flags[in.ConsumeIntegralInRange<int>(0, 3)];
    }
    c.parameterCount = maybeCount(in);
    c.failingParameterIndices = indices(in);
}

void changeUnits(FuzzedDataProvider& in, testsupport::ControllerConfig& c) {
    c.answersUnitInfo = in.ConsumeBool();
    if (in.ConsumeBool()) {
        c.units.resize(in.ConsumeIntegralInRange<size_t>(0, 5));
        for (UnitInfo& unit : c.units) {
            // Small identifiers, so that parents are found (and cycles made).
            unit.id = in.ConsumeIntegralInRange<int32>(-1, 4);
            // Parents come from the same range as identifiers, regardless of order: unit 1 may
            // have parent 2 while unit 2 has parent 1, a unit may be its own parent, and two units
            // may share an identifier.
            unit.parentId = in.ConsumeIntegralInRange<int32>(-1, 4);
            fillText(in, unit.name);
            // The identifier 100 is also the one favoured for program lists below, so that a
            // unit's reference often finds its list. Both lists may carry it at once.
            unit.programListId = in.ConsumeBool() ? 100 : in.ConsumeIntegral<int32>();
        }
    }
    c.unitCount = maybeCount(in);
    c.failingUnitIndices = indices(in);
    if (in.ConsumeBool()) {
        c.programLists.resize(in.ConsumeIntegralInRange<size_t>(0, 2));
        for (testsupport::ProgramListConfig& list : c.programLists) {
            list.id = in.ConsumeBool() ? 100 : in.ConsumeIntegral<int32>();
            list.programNames.assign(in.ConsumeIntegralInRange<size_t>(0, 4), "Program");
            // For one list in four the announced number of programs is separated from the number
            // of names, so programs without a name may be asked for.
            if (in.ConsumeIntegralInRange<int>(0, 3) == 0) list.programCount = count(in);
            list.failingPrograms = indices(in);
            list.describeResult = result(in);
        }
    }
    c.programListCount = maybeCount(in);
    if (in.ConsumeBool()) c.channelUnits = {{in.ConsumeIntegralInRange<int32>(0, 1), in.ConsumeIntegralInRange<int32>(0, 1), 0,
                                             in.ConsumeIntegralInRange<int32>(-1, 16), in.ConsumeIntegralInRange<int32>(-1, 4)}};
}

// Which interfaces are answered is drawn separately from what lies behind them, so expressions may
// be configured while answersNoteExpression is false, or the interface answered with an empty
// list. The numbers of one expression are unrelated to each other and may be NaN.
void changeExpressions(FuzzedDataProvider& in, testsupport::ControllerConfig& c) {
    c.answersMidiMapping = in.ConsumeBool();
    c.answersNoteExpression = in.ConsumeBool();
    c.answersPhysicalUIMapping = in.ConsumeBool();
    if (in.ConsumeBool()) {
        c.noteExpressions.resize(in.ConsumeIntegralInRange<size_t>(0, 4));
        for (NoteExpressionInfoRecord& info : c.noteExpressions)
            info = testsupport::makeNoteExpression(in.ConsumeIntegralInRange<uint32>(0, 6), "Expression", anyDouble(in),
                                                   anyDouble(in), anyDouble(in), count(in));
    }
    c.noteExpressionCount = maybeCount(in);
    c.failingNoteExpressionIndices = indices(in);
    // Only mappings the starting setup already has are changed; none are added. Their types share
    // the range 0 to 6 with the expressions above, so a mapping may name an expression that exists
    // or one that does not.
    if (in.ConsumeBool())
        for (testsupport::PhysicalUIAnswer& answer : c.physicalUIMappings)
            answer.noteExpressionType = in.ConsumeBool() ? noteExpressionInvalid : in.ConsumeIntegralInRange<uint32>(0, 6);
    c.physicalUIMappingResult = result(in);
}

// The order of the draws decides what each input byte means, so adding, removing or moving one
// changes how saved inputs decode. An input that runs out still gives a complete setup: an empty
// one gives the instrument as a single object, with its bus lists emptied.
PluginConfig configFrom(FuzzedDataProvider& in) {
    PluginConfig config = in.ConsumeBool() ? testsupport::stereoEffectConfig() : testsupport::instrumentConfig();
    config.component.processRecordCapacity = 0;
    config.controller.editor.reset();
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) config.singleObject = true;

    testsupport::FactoryConfig& f = config.factory;
    // Answers without which a setup ends early are withheld for one draw in sixteen, here and for
    // the component's interfaces below; optional interfaces are withheld for half.
    f.answersFactory2 = in.ConsumeIntegralInRange<int>(0, 15) != 0;
    f.classCount = maybeCount(in);
    for (testsupport::ClassConfig& entry : f.classes) {
        entry.describeResult = result(in);
        entry.createResult = result(in);
        // Drawn apart from createResult, so the factory may report success and yet hand over no
        // object.
        entry.createAnswersNull = in.ConsumeIntegralInRange<int>(0, 15) == 0;
    }

    testsupport::ComponentConfig& p = config.component;
    changeBuses(in, p.audioInputs);
    changeBuses(in, p.audioOutputs);
    changeBuses(in, p.eventInputs);
    // The counts are drawn after the lists and independently of them, so even untouched buses may
    // be announced with a wrong number.
    p.audioInputCount = maybeCount(in);
    p.audioOutputCount = maybeCount(in);
    p.eventInputCount = maybeCount(in);
    p.answersComponent = in.ConsumeIntegralInRange<int>(0, 15) != 0;
    p.answersPluginBase = in.ConsumeIntegralInRange<int>(0, 15) != 0;
    p.answersConnectionPoint = in.ConsumeBool();
    p.startUpResult = result(in);
    p.controllerClassIdResult = result(in);
    p.stateBytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 16));
    p.saveStateResult = result(in);
    p.loadStateResult = result(in);
    // The whole unsigned range is possible, up to 4294967295 samples; useProperties checks that
    // the wrapper still turns this into finite, non-negative numbers.
    p.latencySamples = in.ConsumeIntegral<uint32>();
    p.tailSamples = in.ConsumeIntegral<uint32>();
    p.applyBusArrangementsResult = result(in);
    p.setBusActiveResult = result(in);
    p.configureProcessingResult = result(in);
    p.activateResult = result(in);
    p.enableProcessingResult = result(in);
    p.connectResult = result(in);
    p.processResult = result(in);

    testsupport::ControllerConfig& c = config.controller;
    c.startUpResult = result(in);
    changeParameters(in, c);
    c.setNormalizedValueResult = result(in);
    c.valueToStringResult = result(in);
    c.stringToValueResult = result(in);
    c.valueTextDecimals = in.ConsumeIntegralInRange<int32>(0, 12);
    c.stateBytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 16));
    c.saveStateResult = result(in);
    c.loadStateResult = result(in);
    c.loadComponentStateResult = result(in);
    c.attachComponentHandlerResult = result(in);
    c.answersController2 = in.ConsumeBool();
    c.answersConnectionPoint = in.ConsumeBool();
    c.connectResult = result(in);
    changeUnits(in, c);
    changeExpressions(in, c);

    // Interfaces claimed and then answered with null.
    const FUID* claimable[] = {&IComponent::iid, &IAudioProcessor::iid, &IEditController::iid, &IConnectionPoint::iid,
                               &IUnitInfo::iid, &IMidiMapping::iid, &INoteExpressionController::iid,
                               &INoteExpressionPhysicalUIMapping::iid, &IEditController2::iid, &IPluginBase::iid};
    // Seven setups in eight make no such claim. The others pick one to three interfaces, possibly
    // the same one twice.
    for (int i = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? in.ConsumeIntegralInRange<int>(1, 3) : 0; i > 0; --i)
        config.okButNullInterfaces.push_back(*claimable[in.ConsumeIntegralInRange<int>(0, 9)]);
    return config;
}

// Reads and sets what a host reads and sets before rendering.
void useProperties(AUv3Wrapper& unit, FuzzedDataProvider& in) {
    if (const auto tree = unit.parameterTree()) {
        for (const auto& parameter : tree->allParameters()) {
            const platform::AUValue value = parameter->value();
            (void)parameter->stringFromValue(&value);
            // The drawn float is finite but may lie far outside the parameter's range.
            if (in.ConsumeBool()) parameter->setValue(in.ConsumeBool() ? in.ConsumeFloatingPoint<float>() : parameter->maxValue());
        }
    }
    (void)unit.parametersForOverviewWithCount(in.ConsumeIntegralInRange<platform::NSInteger>(-1, 8));
    // The order of the conditions matters: the index is drawn only when there are presets, since
    // size() - 1 would wrap around for an empty list.
    if (const auto presets = unit.factoryPresets(); presets && !presets->empty() && in.ConsumeBool())
        unit.setCurrentPreset((*presets)[in.ConsumeIntegralInRange<size_t>(0, presets->size() - 1)]);
    (void)unit.currentPreset();
    if (in.ConsumeBool()) unit.setFullState(unit.fullState());
    // NaN fails the first comparison, and isfinite catches infinity, so both halves are needed.
    check(unit.latency() >= 0.0 && std::isfinite(unit.latency()), "latency is a non-negative number");
    check(unit.tailTime() >= 0.0 && std::isfinite(unit.tailTime()), "tail time is a non-negative number");
    (void)unit.supportsMPE();
    (void)unit.channelCapabilities();
}

// One render call with a host output list shaped as output bus 0.
void renderOnce(AUv3Wrapper& unit, FuzzedDataProvider& in) {
    // The caller has set this to between 1 and 1024 before allocating, so the block is always
    // rendered at its full permitted length.
    const platform::AUAudioFrameCount frames = unit.maximumFramesToRender();
    uint32_t channels = 2;
    if (const auto outputs = unit.outputBusses(); outputs && outputs->count() > 0)
        if (const auto bus = outputs->objectAtIndexedSubscript(0); bus && bus->format()) channels = bus->format()->channelCount();
    // The described count may be 10000 or more. The cap keeps the memory to at most 64 × 1024
    // floats, and the list may then have fewer buffers than the bus has channels, one reason why
    // the check below accepts a refusal.
    channels = std::min<uint32_t>(channels, 64);
    platform::AudioBufferListPtr output = platform::allocateAudioBufferList(channels);
    std::vector<std::vector<float>> memory(channels, std::vector<float>(frames));
    const bool ownBuffers = in.ConsumeBool();
    for (uint32_t j = 0; j < channels; ++j) {
        output->buffer(j).mNumberChannels = 1;
        output->buffer(j).mDataByteSize = frames * sizeof(float);
        // By Audio Unit convention, null data pointers leave it to the unit to supply the memory.
        // The choice holds for the whole list, and memory outlives the render call.
        output->buffer(j).mData = ownBuffers ? memory[j].data() : nullptr;
    }
    platform::AURenderEvent events[2] = {};
    events[0].MIDI.eventType = platform::AURenderEventMIDI;
    events[0].MIDI.length = 3;
    events[0].MIDI.data[0] = 0x90;
    events[0].MIDI.data[1] = 60;
    events[0].MIDI.data[2] = 100;
    // The note comes first and the parameter event second. Nothing sets the next pointer of the
    // second event, so the list ends there only because the array starts out empty.
    events[0].head.next = &events[1];
    events[1].parameter.eventType = platform::AURenderEventParameter;
    // Any address may come up, including ones that belong to no parameter of the tree.
    events[1].parameter.parameterAddress = in.ConsumeIntegral<uint32_t>();
    events[1].parameter.value = 0.5f;
    platform::AudioTimeStamp stamp{};
    const platform::OSStatus status =
        (*unit.internalRenderBlock())(nullptr, &stamp, frames, 0, output.get(), events, nullptr);
    check(status == platform::noErr || status == platform::kAudioUnitErr_InvalidParameter,
          "a render call succeeds or refuses an output list it cannot fill", status);
}

} // namespace

// The mock is held here for the whole run, so that its object count and violations can be read
// after the wrapper is gone. It must be hosted before makeWrapper, and the inner scope ends the
// wrapper's life before the final checks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::loadModule("");
    FuzzedDataProvider in(data, size);
    const PluginConfig config = configFrom(in);
    const auto plugin = testsupport::MockPlugin::create(config, 64);
    fuzzsupport::hostPlugin(plugin);
    {
        const std::shared_ptr<AUv3Wrapper> unit = fuzzsupport::makeWrapper();
        // Having no wrapper is an accepted outcome, since the factory may refuse or answer null;
        // the release and call-order checks still apply.
        if (unit) {
            useProperties(*unit, in);
            unit->setMaximumFramesToRender(in.ConsumeIntegralInRange<uint32_t>(1, 1024));
            platform::NSError error;
            if (unit->allocateRenderResourcesAndReturnError(&error)) {
                renderOnce(*unit, in);
                unit->deallocateRenderResources();
            } else {
                check(!error.domain().empty(), "a refused allocation says why");
            }
            fuzzsupport::runMainThread();
        }
    }
    fuzzsupport::hostPlugin(nullptr);
    // Main-thread work left over from the wrapper's destruction has to run before the objects are
    // counted, as it could still hold some of them.
    fuzzsupport::runMainThread();

    check(plugin->liveObjects() == 0, "the wrapper releases every object of the plug-in", plugin->liveObjects());
    // A plug-in that refused to activate or to start processing is still asked to process: the
    // wrapper does not examine those answers.
    const bool refusedToRun = config.component.activateResult != resultOk || config.component.enableProcessingResult != resultOk;
    // Only two violations are excused, and only when the setup refuses activation or processing.
    // They are matched by their exact text, so rewording them in the mock would turn them into
    // failures here.
    for (const std::string& violation : plugin->violations()) {
        if (refusedToRun && violation == "processBlock while not active and processing") continue;
        if (refusedToRun && violation == "enableProcessing(true) while not active") continue;
        std::fprintf(stderr, "the wrapper broke a call-order rule: %s\n", violation.c_str());
        fuzzsupport::fail("the wrapper follows the plug-in's call-order rules");
    }
    return 0;
}
