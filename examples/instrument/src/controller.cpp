/*
 * Answers the host's questions about the instrument and keeps the controller's own copy of the
 * parameter values, the tuning range and the selected unit. Values come in one at a time through
 * setNormalizedValue or as a whole through loadComponentState, and both clamp or check before they
 * store. News for the host leaves by two ways: restart goes through the component handler,
 * applyMPEMode through the host context. So the MPE switch can reach the host only after startUp,
 * and a restart is heard only once a handler is attached.
 */
#include "examples/instrument/controller.h"

#include "examples/programchange.h"
#include "examples/instrument/noteexpression.h"
#include "examples/instrument/programs.h"
#include "orvanne/mox/wrappersupport.h"

#include <cstring>

namespace Orvanne::Examples::Instrument {
namespace {

using namespace Mox;

struct UnitRow {
    int32 id;
    int32 parentId;
    const char* name;
    int32 programListId;
};

// The array size is unitCount, so a further unit needs its row here too: a missing row would be
// filled with zeros and hand describeUnit a null name.
constexpr UnitRow units[unitCount] = {
    {rootUnitId, -1, "Root", noProgramListId},
    {soundUnitId, rootUnitId, "Sound", programListId},
    {outputUnitId, rootUnitId, "Output", noProgramListId},
};

// More gestures than any host asks about in one list: a longer list is a broken one.
constexpr uint32 mostGestures = 64;

// MIDI control changes the mapping answers.
constexpr int16 volumeController = 7;
constexpr int16 brightnessController = 74;

} // namespace

FUnknown* Controller::create() { return static_cast<IEditController*>(new Controller()); }

Controller::Controller() : values(defaultValues()) {}

ResultCode Controller::startUp(FUnknown* context) {
    if (!context) return resultInvalidArgument;
    if (hostContext) return resultFalse;
    // hostContext doubles as the mark of a started controller, which the check above reads and
    // shutDown clears. It has to be stored before applyMPEMode, which asks it for the MPE
    // interface.
    hostContext = IPtr<FUnknown>::shared(context);
    applyMPEMode();
    return resultOk;
}

ResultCode Controller::shutDown() {
    componentHandler = nullptr;
    peer.reset();
    hostContext = nullptr;
    return resultOk;
}

ResultCode Controller::loadComponentState(IBStream* state) {
    if (!state) return resultInvalidArgument;
    // Reads into a copy, so a refused blob leaves the current values and the MPE mode as they
    // were.
    ParameterValues loaded = values;
    if (!readProcessorState(state, loaded)) return resultFalse;
    // The blob holds the sound values beside the program number, so they are taken as saved.
    // Applying the program here would overwrite edits made after it was chosen.
    values = loaded;
    applyMPEMode();
    return resultOk;
}

ResultCode Controller::loadState(IBStream* state) {
    if (!state) return resultInvalidArgument;
    ControllerSettings loaded = settings;
    if (!readControllerState(state, loaded)) return resultFalse;
    // Compared before settings is overwritten and announced only afterwards, so a host that asks
    // for the tuning range during the restart call already gets the new one.
    const bool rangeChanged = loaded.tuningRange != settings.tuningRange;
    settings = loaded;
    if (rangeChanged) restart(restartNoteExpression);
    return resultOk;
}

ResultCode Controller::saveState(IBStream* state) {
    if (!state) return resultInvalidArgument;
    return writeControllerState(state, settings) ? resultOk : resultFalse;
}

int32 Controller::countParameters() { return parameterCount; }

ResultCode Controller::describeParameter(int32 index, ParameterInfo& info) {
    const ParameterSpec* spec = parameterAt(index);
    if (!spec) return resultInvalidArgument;
    describe(*spec, info);
    return resultOk;
}

ResultCode Controller::valueToString(ParameterId id, ParamValue value, String128 text) {
    return valueText(id, value, text);
}

ResultCode Controller::stringToValue(ParameterId id, const char16_t* text, ParamValue& value) {
    return textValue(id, text, value);
}

ParamValue Controller::normalizedToPlain(ParameterId id, ParamValue normalized) {
    return plainFromNormalized(id, normalized);
}

ParamValue Controller::plainToNormalized(ParameterId id, ParamValue plain) { return normalizedFromPlain(id, plain); }

// values is indexed by the id itself, so the lookup guards the access as well as answering 0 for
// an unknown parameter.
ParamValue Controller::getNormalizedValue(ParameterId id) { return findParameter(id) ? values[id] : 0.0; }

ResultCode Controller::setNormalizedValue(ParameterId id, ParamValue value) {
    if (!findParameter(id)) return resultInvalidArgument;
    if (id == programId) {
        const int32 program = programFromNormalized(value, programCount);
        // Compares program numbers, not raw values, so two values that fall on the same program
        // count as no change. The old number must be read before the next line replaces it.
        const bool changed = program != programFromNormalized(values[programId], programCount);
        values[programId] = normalizedFromProgram(program, programCount);
        // Setting the current program again leaves edited sound values alone. A real change
        // rewrites them, and the restart tells the host that values it did not set itself have
        // moved.
        if (changed) {
            applyProgram(program, values);
            restart(restartParameterValues);
        }
        return resultOk;
    }
    // Not a number becomes 0 here, and values beyond the range end at 0 or 1.
    values[id] = clampNormalized(value);
    if (id == mpeId) applyMPEMode();
    return resultOk;
}

ResultCode Controller::attachComponentHandler(IComponentHandler* handler) {
    componentHandler = IPtr<IComponentHandler>::shared(handler);
    return resultOk;
}

// No editor here: hosts fall back to their own parameter view.
IPlugView* Controller::createEditorView(const char*) { return nullptr; }

int32 Controller::countUnits() { return unitCount; }

ResultCode Controller::describeUnit(int32 index, UnitInfo& info) {
    if (index < 0 || index >= unitCount) return resultInvalidArgument;
    const UnitRow& row = units[index];
    std::memset(&info, 0, sizeof info);
    info.id = row.id;
    info.parentId = row.parentId;
    copyText(row.name, info.name);
    info.programListId = row.programListId;
    return resultOk;
}

int32 Controller::countProgramLists() { return 1; }

ResultCode Controller::describeProgramList(int32 listIndex, ProgramListRecord& info) {
    if (listIndex != 0) return resultInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.id = programListId;
    copyText("Programs", info.name);
    info.programCount = programCount;
    return resultOk;
}

ResultCode Controller::programName(int32 listId, int32 programIndex, String128 name) {
    // A foreign list id and an index outside the list both end as a null program, so one check
    // below covers them.
    const Program* program = listId == programListId ? programAt(programIndex) : nullptr;
    if (!program || !name) return resultInvalidArgument;
    copyText(program->name, name);
    return resultOk;
}

ResultCode Controller::programAttribute(int32, int32, const char*, String128) { return resultNotImplemented; }

ResultCode Controller::hasProgramPitchNames(int32, int32) { return resultFalse; }

ResultCode Controller::programPitchName(int32, int32, int16, String128) { return resultFalse; }

int32 Controller::selectedUnit() { return currentUnit; }

ResultCode Controller::selectUnit(int32 unitId) {
    // Compares the id with the number of units, not with the rows, and so takes the unit ids to
    // run from 0 to unitCount - 1.
    if (unitId < 0 || unitId >= unitCount) return resultInvalidArgument;
    currentUnit = unitId;
    return resultOk;
}

ResultCode Controller::unitForChannel(int32 mediaType, int32 direction, int32 busIndex, int32 channel, int32& unitId) {
    if (mediaType != mediaTypeEvent || direction != directionInput || !validNoteChannel(busIndex, channel))
        return resultInvalidArgument;
    unitId = soundUnitId;
    return resultOk;
}

bool Controller::validNoteChannel(int32 busIndex, int32 channel) const {
    return busIndex == 0 && channel >= 0 && channel < eventChannelCount;
}

int32 Controller::getNoteExpressionTypeCount(int32 busIndex, int16 channel) {
    return validNoteChannel(busIndex, channel) ? noteExpressionTypeCount : 0;
}

ResultCode Controller::getNoteExpressionTypeInfo(int32 busIndex, int16 channel, int32 index,
                                                 NoteExpressionInfoRecord& info) {
    if (!validNoteChannel(busIndex, channel)) return resultInvalidArgument;
    return describeNoteExpression(index, settings.tuningRange, info) ? resultOk : resultInvalidArgument;
}

ResultCode Controller::getPhysicalUIMappings(int32 busIndex, int16 channel, PhysicalUIMappingList& list) {
    // The checks come before the loop, so a refused list is left as it was. A null entries pointer
    // passes only with a count of 0.
    if (!validNoteChannel(busIndex, channel) || (list.count > 0 && !list.entries) || list.count > mostGestures)
        return resultInvalidArgument;
    for (uint32 i = 0; i < list.count; ++i)
        list.entries[i].noteExpressionType = noteExpressionForGesture(list.entries[i].physicalUIType);
    // A wrapper reads the mapping once its MPE input exists: the moment to send a switch it
    // could not take before.
    if (!mpeModeSent) applyMPEMode();
    return resultOk;
}

ResultCode Controller::getControllerAssignment(int32 busIndex, int16 channel, int16 controller, ParameterId& id) {
    // The channel is checked but does not choose the parameter: a bend on channel 0 and one on
    // channel 5 both go to pitchBendId, which moves the whole instrument. id is written only when
    // the answer is resultOk.
    if (!validNoteChannel(busIndex, channel)) return resultFalse;
    switch (controller) {
    case controllerPitchBend: id = pitchBendId; return resultOk;
    case volumeController: id = volumeId; return resultOk;
    case brightnessController: id = brightnessId; return resultOk;
    default: return resultFalse;
    }
}

ResultCode Controller::connectTo(IConnectionPoint* other) { return peer.connectTo(other); }

ResultCode Controller::disconnectFrom(IConnectionPoint* other) { return peer.disconnectFrom(other); }

ResultCode Controller::notify(IMessage* message) { return message ? resultFalse : resultInvalidArgument; }

bool Controller::setTuningRange(int32 semitones) {
    if (semitones < minimumTuningRange || semitones > maximumTuningRange) return false;
    // The current range again is a success, but costs the host no restart.
    if (semitones == settings.tuningRange) return true;
    settings.tuningRange = semitones;
    restart(restartNoteExpression);
    return true;
}

void Controller::restart(int32 flags) {
    // Without a handler the request is dropped, not kept for one attached later.
    if (componentHandler) componentHandler->restartComponent(flags);
}

// Tells the host whether MPE input is wanted, following the MPE parameter. A failed attempt leaves
// mpeModeSent false, which makes getPhysicalUIMappings try again later.
void Controller::applyMPEMode() {
    FUnknownPtr<IMox3WrapperMPESupport> mpe(hostContext.get());
    if (!mpe) {
        mpeModeSent = true; // a host without MPE input: nothing to tell
        return;
    }
    const bool on = mpeOn(values[mpeId]);
    ResultCode result = mpe->enableMPEInputProcessing(on ? 1 : 0);
    // The channel layout follows only when the input was switched on and the host accepted that;
    // switching off sends no layout. The result of the last call made decides mpeModeSent.
    if (result == resultOk && on)
        result = mpe->setMPEInputDeviceSettings(mpeMasterChannel, mpeFirstMemberChannel, mpeLastMemberChannel);
    mpeModeSent = result == resultOk;
}

} // namespace Orvanne::Examples::Instrument
