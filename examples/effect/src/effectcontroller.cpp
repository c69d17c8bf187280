/*
 * Answers the host's questions about parameters, units and programs, and carries its changes into
 * the values shared with the editor. Most changes are just stored, but a new program also replaces
 * gain, mix and cutoff, and a new lookahead is sent on to the processor. Where the host has to
 * read something again, restart tells it through the handler kept with the shared values; until
 * one is attached, that does nothing.
 */
#include "examples/effect/effectcontroller.h"

#include "examples/effect/editor/effecteditor.h"
#include "examples/effect/effectids.h"
#include "examples/effect/effectstate.h"
#include "examples/effect/programs.h"
#include "examples/programchange.h"
#include "orvanne/stringconvert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>

namespace Orvanne::Examples::Effect {
namespace {

using namespace Mox;

constexpr int16 volumeController = 7;

struct UnitRow {
    int32 id;
    int32 parentId;
    const char* name;
    int32 programListId;
};

// Only the root carries the program list. Its parent id of -1 matches no row, which marks the top
// of the tree.
constexpr std::array<UnitRow, 3> unitTable{{
    {rootUnitId, -1, "Root", programListId},
    {outputUnitId, rootUnitId, "Output", noProgramListId},
    {toneUnitId, rootUnitId, "Tone", noProgramListId},
}};

bool knownUnit(int32 id) {
    for (const UnitRow& row : unitTable) {
        if (row.id == id) return true;
    }
    return false;
}

// Hosts carry values as 32-bit floats and hand them back: a lookahead that differs only below
// that precision is the same lookahead, and announcing it would make hosts re-read the latency for
// nothing.
bool sameLookahead(ParamValue a, ParamValue b) { return static_cast<float>(a) == static_cast<float>(b); }

// Has to pass before a program number is cast and used as an index into the program table.
bool validProgram(int32 listId, int32 program) {
    return listId == programListId && program >= 0 && program < programCount;
}

} // namespace

// Goes through IEditController to settle which interface base supplies the FUnknown pointer.
FUnknown* EffectController::create() { return static_cast<IEditController*>(new EffectController()); }

EffectController::EffectController() = default;

// ---- IPluginBase

ResultCode EffectController::startUp(FUnknown* context) {
    if (!context) return resultInvalidArgument;
    hostContext = IPtr<FUnknown>::shared(context);
    return resultOk;
}

// Lets go of the processor, the host's handler and the host context. The values themselves stay,
// since an open editor shares ownership of them.
ResultCode EffectController::shutDown() {
    processor.reset();
    values->attachHandler(nullptr);
    hostContext = nullptr;
    return resultOk;
}

// ---- IEditController

ResultCode EffectController::loadComponentState(IBStream* state) {
    if (!state) return resultInvalidArgument;
    const auto loaded = readProcessorState(state, values->snapshot());
    if (!loaded) return resultFalse;
    // Compared before assign, which overwrites the old lookahead.
    const bool latencyChanged = !sameLookahead((*loaded)[lookaheadIndex], values->value(lookaheadIndex));
    values->assign(*loaded);
    // The processor has loaded the same state already; the host only has to read the latency.
    if (latencyChanged) restart(restartLatency);
    return resultOk;
}

ResultCode EffectController::loadState(IBStream* state) {
    if (!state) return resultInvalidArgument;
    const auto program = readControllerState(state);
    if (!program) return resultFalse;
    // The controller's own state holds just the program number. It is stored with set and not
    // selectProgram, so loading it leaves gain, mix and cutoff as they are.
    values->set(programIndex, normalizedFromProgram(*program, programCount));
    return resultOk;
}

ResultCode EffectController::saveState(IBStream* state) {
    if (!state) return resultInvalidArgument;
    return writeControllerState(state, programFor(values->value(programIndex))) ? resultOk : resultFalse;
}

int32 EffectController::countParameters() { return static_cast<int32>(parameterCount); }

ResultCode EffectController::describeParameter(int32 index, ParameterInfo& info) {
    if (index < 0 || index >= static_cast<int32>(parameterCount)) return resultInvalidArgument;
    describe(parameterTable()[static_cast<std::size_t>(index)], info);
    return resultOk;
}

ResultCode EffectController::valueToString(ParameterId id, ParamValue value, String128 text) {
    const auto index = indexOf(id);
    if (!index || !text) return resultInvalidArgument;
    copyText(Effect::valueText(*index, value).c_str(), text);
    return resultOk;
}

ResultCode EffectController::stringToValue(ParameterId id, const char16_t* text, ParamValue& value) {
    const auto index = indexOf(id);
    if (!index || !text) return resultInvalidArgument;
    std::string utf8;
    // The conversion reports bad text by throwing, and no exception may cross into the host. The
    // caller's value is written only once the text has been parsed.
    try {
        utf8 = Mox::StringConvert::convert(text);
    } catch (const std::exception&) {
        return resultFalse;
    }
    const auto parsed = valueFromText(*index, utf8);
    if (!parsed) return resultFalse;
    value = *parsed;
    return resultOk;
}

// An unknown id yields 0, as this call has no result code to report it with.
ParamValue EffectController::normalizedToPlain(ParameterId id, ParamValue normalized) {
    const auto index = indexOf(id);
    return index ? toPlain(*index, normalized) : 0.0;
}

ParamValue EffectController::plainToNormalized(ParameterId id, ParamValue plain) {
    const auto index = indexOf(id);
    return index ? toNormalized(*index, plain) : 0.0;
}

ParamValue EffectController::getNormalizedValue(ParameterId id) {
    const auto index = indexOf(id);
    return index ? values->value(*index) : 0.0;
}

ResultCode EffectController::setNormalizedValue(ParameterId id, ParamValue value) {
    const auto index = indexOf(id);
    // NaN has to be turned away here, since clamp returns it unchanged.
    if (!index || std::isnan(value)) return resultInvalidArgument;
    value = std::clamp(value, 0.0, 1.0);
    // Program and lookahead have effects beyond their own value, so they take their own paths. The
    // others are stored, and set wakes the listeners.
    switch (*index) {
    case programIndex: selectProgram(programFor(value)); break;
    case lookaheadIndex: setLookahead(value); break;
    default: values->set(*index, value); break;
    }
    return resultOk;
}

ResultCode EffectController::attachComponentHandler(IComponentHandler* handler) {
    // Kept with the shared values so that edits made in the editor and restart requests made here
    // reach the same handler.
    values->attachHandler(handler);
    return resultOk;
}

IPlugView* EffectController::createEditorView(const char* name) {
    // The editor gets shared ownership of the values, so it can go on using them after this
    // controller is gone.
    if (!name || std::strcmp(name, "editor") != 0) return nullptr;
    return EffectEditor::create(values);
}

// ---- IUnitInfo

int32 EffectController::countUnits() { return static_cast<int32>(unitTable.size()); }

ResultCode EffectController::describeUnit(int32 index, UnitInfo& info) {
    if (index < 0 || index >= countUnits()) return resultInvalidArgument;
    const UnitRow& row = unitTable[static_cast<std::size_t>(index)];
    // Cleared first, so that no field keeps what the caller had in it.
    info = UnitInfo{};
    info.id = row.id;
    info.parentId = row.parentId;
    copyText(row.name, info.name);
    info.programListId = row.programListId;
    return resultOk;
}

int32 EffectController::countProgramLists() { return 1; }

ResultCode EffectController::describeProgramList(int32 listIndex, ProgramListRecord& info) {
    if (listIndex != 0) return resultInvalidArgument;
    info = ProgramListRecord{};
    info.id = programListId;
    copyText("Factory Programs", info.name);
    info.programCount = programCount;
    return resultOk;
}

ResultCode EffectController::programName(int32 listId, int32 program, String128 name) {
    if (!name || !validProgram(listId, program)) return resultInvalidArgument;
    copyText(programTable()[static_cast<std::size_t>(program)].name, name);
    return resultOk;
}

ResultCode EffectController::programAttribute(int32 listId, int32 program, const char*, String128) {
    // A valid program without attributes gives resultFalse, while a bad list or program number is
    // an invalid argument.
    return validProgram(listId, program) ? resultFalse : resultInvalidArgument;
}

ResultCode EffectController::hasProgramPitchNames(int32, int32) { return resultFalse; }

ResultCode EffectController::programPitchName(int32, int32, int16, String128) { return resultFalse; }

int32 EffectController::selectedUnit() { return selectedUnitId; }

ResultCode EffectController::selectUnit(int32 unitId) {
    if (!knownUnit(unitId)) return resultInvalidArgument;
    selectedUnitId = unitId;
    return resultOk;
}

ResultCode EffectController::unitForChannel(int32 mediaType, int32 direction, int32 busIndex, int32 channel,
                                            int32& unitId) {
    // Covers the 16 channels of the single event input. Each belongs to the root unit, the one
    // that has the program list.
    if (mediaType != mediaTypeEvent || direction != directionInput || busIndex != 0 || channel < 0 || channel > 15)
        return resultFalse;
    unitId = rootUnitId;
    return resultOk;
}

// ---- IMidiMapping

ResultCode EffectController::getControllerAssignment(int32 busIndex, int16 channel, int16 controller,
                                                     ParameterId& id) {
    // The volume controller moves the gain on whichever of the 16 channels it arrives; other
    // controllers stay unassigned.
    if (busIndex != 0 || channel < 0 || channel > 15 || controller != volumeController) return resultFalse;
    id = gainId;
    return resultOk;
}

// ---- IConnectionPoint

ResultCode EffectController::connectTo(IConnectionPoint* other) { return processor.connectTo(other); }

ResultCode EffectController::disconnectFrom(IConnectionPoint* other) { return processor.disconnectFrom(other); }

// Accepts no messages: the lookahead message travels from here to the processor, not back.
ResultCode EffectController::notify(IMessage* message) { return message ? resultFalse : resultInvalidArgument; }

// ---- private

void EffectController::selectProgram(int32 program) {
    // Starts from the current values so that the ones a program does not define, such as bypass
    // and lookahead, survive.
    ParameterValues next = values->snapshot();
    next[programIndex] = normalizedFromProgram(program, programCount);
    const Program& chosen = programTable()[static_cast<std::size_t>(program)];
    next[gainIndex] = gainNormalized(chosen.gainDB);
    next[mixIndex] = mixNormalized(chosen.mixPercent);
    next[cutoffIndex] = cutoffNormalized(chosen.cutoffHz);
    // One assign for the whole set, so listeners are told once and not once per value.
    values->assign(next);
    // The host asked for a program change alone, so it has to be told that other values moved with
    // it.
    restart(restartParameterValues);
}

void EffectController::setLookahead(ParamValue value) {
    // Must come before the store. For example, 0.3 and the double made from its 32-bit float are
    // equal here, so a host handing back a rounded value causes no restart.
    const bool changed = !sameLookahead(value, values->value(lookaheadIndex));
    values->set(lookaheadIndex, value);
    if (!changed) return;
    // Sent before the restart, because the host may ask the processor for its latency as soon as
    // it is told to.
    processor.send(hostContext, lookaheadMessageId,
                   [value](IAttributeList& attributes) { attributes.setFloat(lookaheadValueAttribute, value); });
    restart(restartLatency);
}

void EffectController::restart(int32 flags) {
    // Uses a counted copy and holds no lock during the call, so the host may call straight back
    // into the controller.
    if (auto handler = values->handler()) handler->restartComponent(flags);
}

} // namespace Orvanne::Examples::Effect
