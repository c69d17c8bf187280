/*
 * Plays a plug-in's edit controller from ControllerConfig: interface calls are logged, many of
 * their arguments are recorded for inspection, and the answers come from the configuration. The
 * constructor copies default values and state bytes, and later calls change only those copies.
 * mutex guards the recorded lists, values, state, context and handler, and it is given up before
 * configured hooks run or old references are released. queryControllerInterface decides which
 * interfaces are visible, and ControllerObject joins it to a reference count for stand-alone use.
 */
#include "testsupport/mockcontroller.h"

#include "testsupport/mockplugin.h"
#include "testsupport/mockview.h"

#include "mockinternals.h"

#include "orvanne/stringconvert.h"

#include <algorithm>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace testsupport {

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace {

const char* const controllerLabel = "controller";

bool contains(const std::vector<int32>& list, int32 value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The sign is tested before the cast, since -1 would turn into a huge std::size_t. An empty list
// has no valid index.
template <class T>
bool inRange(int32 index, const std::vector<T>& list) {
    return index >= 0 && static_cast<std::size_t>(index) < list.size();
}

} // namespace

// values gets one entry per configured parameter, and calls that need a known id look for its key
// there. When two parameters share an id, the later default wins. Registration comes last, so the
// plugin gets to know a controller whose values and state are already filled.
MockController::MockController(MockObject& counted, MockPlugin& plugin, const FUID& classId)
    : MockConnectionPoint(plugin, controllerLabel, plugin.config().controller.connectResult),
      counted(counted), owner(plugin), classId(classId) {
    const ControllerConfig& c = config();
    for (const ParameterInfo& info : c.parameters) values[info.id] = info.defaultValue;
    state = c.stateBytes;
    owner.registerController(this);
}

// Unregisters first, so the plugin stops handing out this pointer before the references go. A
// missing shutDown is noted as a violation and does not stop the cleanup. dropPeer is called here
// to release the peer ahead of the context; the base destructor's own call then finds an empty
// slot.
MockController::~MockController() {
    owner.unregisterController(this);
    if (started) owner.noteViolation("controller destroyed while started (no shutDown)");
    internal::keep(handler, static_cast<IComponentHandler*>(nullptr));
    dropPeer();
    internal::keep(context, static_cast<FUnknown*>(nullptr));
}

const ControllerConfig& MockController::config() const { return owner.config().controller; }

void MockController::log(const char* operation) const { owner.log().record(controllerLabel, operation); }

int32 MockController::referenceCount() const { return counted.referenceCount(); }

// The base interfaces are answered only with withBase set; otherwise their ids fall through to
// resultNoInterface and are left to the caller. IEditController needs only a matching id, while
// the optional interfaces also need their flag in the configuration.
ResultCode MockController::queryControllerInterface(const TUID iid, void** obj, bool withBase) {
    const ControllerConfig& c = config();
    if (withBase) {
        // FUnknown can be reached through several interfaces here, so the cast names
        // IEditController as the way. newControllerObject takes the same way, so both give the
        // same FUnknown pointer.
        if (iidEqual(iid, FUnknown::iid.data))
            return answerInterface(static_cast<FUnknown*>(static_cast<IEditController*>(this)), obj);
        if (iidEqual(iid, IPluginBase::iid.data))
            return answerInterface(static_cast<IPluginBase*>(static_cast<IEditController*>(this)), obj);
        if (c.answersConnectionPoint && iidEqual(iid, IConnectionPoint::iid.data))
            return answerInterface(static_cast<IConnectionPoint*>(this), obj);
    }
    if (iidEqual(iid, IEditController::iid.data)) return answerInterface(static_cast<IEditController*>(this), obj);
    if (c.answersController2 && iidEqual(iid, IEditController2::iid.data))
        return answerInterface(static_cast<IEditController2*>(this), obj);
    if (c.answersUnitInfo && iidEqual(iid, IUnitInfo::iid.data))
        return answerInterface(static_cast<IUnitInfo*>(this), obj);
    if (c.answersMidiMapping && iidEqual(iid, IMidiMapping::iid.data))
        return answerInterface(static_cast<IMidiMapping*>(this), obj);
    if (c.answersNoteExpression && iidEqual(iid, INoteExpressionController::iid.data))
        return answerInterface(static_cast<INoteExpressionController*>(this), obj);
    if (c.answersPhysicalUIMapping && iidEqual(iid, INoteExpressionPhysicalUIMapping::iid.data))
        return answerInterface(static_cast<INoteExpressionPhysicalUIMapping*>(this), obj);
    return resultNoInterface;
}

// ---- inspection and driving ----

bool MockController::isStarted() const {
    std::lock_guard lock(mutex);
    return started;
}

FUnknown* MockController::hostContext() const {
    std::lock_guard lock(mutex);
    return context;
}

IComponentHandler* MockController::componentHandler() const {
    std::lock_guard lock(mutex);
    return handler;
}

// Lists the pointers as they arrived, nulls and refused handlers included. The list holds no
// references, so an entry may outlive its object and is good for comparing, not for calling.
std::vector<IComponentHandler*> MockController::attachedHandlers() const {
    std::lock_guard lock(mutex);
    return handlers;
}

// An unknown id reads as 0.0 and cannot be told apart from a parameter that stands at 0.0.
ParamValue MockController::normalizedValue(ParameterId id) const {
    std::lock_guard lock(mutex);
    const auto found = values.find(id);
    return found == values.end() ? 0.0 : found->second;
}

// Skips the configured result and the call list. Unlike setNormalizedValue it also creates a
// missing id, which valueToString and stringToValue then accept.
void MockController::setValue(ParameterId id, ParamValue value) {
    std::lock_guard lock(mutex);
    values[id] = value;
}

std::vector<ParameterValueCall> MockController::setNormalizedValueCalls() const {
    std::lock_guard lock(mutex);
    return setCalls;
}

std::vector<ParameterValueCall> MockController::valueToStringCalls() const {
    std::lock_guard lock(mutex);
    return toStringCalls;
}

std::vector<std::u16string> MockController::stringToValueTexts() const {
    std::lock_guard lock(mutex);
    return texts;
}

std::vector<std::vector<std::uint8_t>> MockController::loadedComponentStates() const {
    std::lock_guard lock(mutex);
    return componentStates;
}

std::vector<std::vector<std::uint8_t>> MockController::loadedStates() const {
    std::lock_guard lock(mutex);
    return loaded;
}

std::vector<std::uint8_t> MockController::currentState() const {
    std::lock_guard lock(mutex);
    return state;
}

std::vector<int32> MockController::knobModes() const {
    std::lock_guard lock(mutex);
    return knobs;
}

std::vector<std::string> MockController::editorViewNames() const {
    std::lock_guard lock(mutex);
    return viewNames;
}

std::vector<UnitForChannelCall> MockController::unitForChannelCalls() const {
    std::lock_guard lock(mutex);
    return channelCalls;
}

// ---- IPluginBase ----

ResultCode MockController::startUp(FUnknown* hostContext) {
    log("startUp");
    std::unique_lock lock(mutex);
    // A second start is noted but goes on, and its context replaces the first. noteViolation takes
    // the plugin's mutex inside this one; the plugin calls no mock while holding its own, so the
    // order cannot turn round.
    if (started) owner.noteViolation("controller startUp while started");
    const ResultCode result = config().startUpResult;
    // A configured failure leaves started and context as they were and takes no reference to the
    // new context.
    if (result != resultOk) return result;
    started = true;
    FUnknown* old = std::exchange(context, hostContext);
    if (hostContext) hostContext->addRef();
    lock.unlock();
    if (old) old->release();
    return result;
}

// started is cleared whatever shutDownResult says, so the destructor notes no violation after a
// configured failure. The hook runs last, with the context released and the lock gone, so it may
// call back into this controller.
ResultCode MockController::shutDown() {
    log("shutDown");
    std::unique_lock lock(mutex);
    started = false;
    FUnknown* old = std::exchange(context, nullptr);
    lock.unlock();
    if (old) old->release();
    if (config().onShutDown) config().onShutDown();
    return config().shutDownResult;
}

// ---- IEditController ----

ResultCode MockController::loadComponentState(IBStream* stream) {
    log("loadComponentState");
    if (!stream) return resultInvalidArgument;
    // The stream is the caller's object, so it is read before the lock is taken. The hook gets the
    // same stream where this reading left it, not rewound. The bytes are recorded even when the
    // configured result is a failure.
    std::vector<std::uint8_t> bytes = internal::readAll(stream);
    if (config().onLoadComponentState) config().onLoadComponentState(stream);
    std::lock_guard lock(mutex);
    componentStates.push_back(std::move(bytes));
    return config().loadComponentStateResult;
}

ResultCode MockController::loadState(IBStream* stream) {
    log("loadState");
    if (!stream) return resultInvalidArgument;
    std::vector<std::uint8_t> bytes = internal::readAll(stream);
    std::lock_guard lock(mutex);
    // loaded takes a copy because state may take over the bytes by move below. A refused load is
    // therefore still recorded, while the current state stays as it was.
    loaded.push_back(bytes);
    const ResultCode result = config().loadStateResult;
    if (result == resultOk) state = std::move(bytes);
    return result;
}

ResultCode MockController::saveState(IBStream* stream) {
    log("saveState");
    if (!stream) return resultInvalidArgument;
    // The bytes go out before the configured result is looked at, so a configured failure can come
    // with a filled stream. currentState takes the lock itself and gives it up before the write.
    const bool written = internal::writeAll(stream, currentState());
    const ResultCode result = config().saveStateResult;
    if (result != resultOk) return result;
    // A refused or short write shows as resultFalse, but only when no configured failure came
    // first.
    return written ? resultOk : resultFalse;
}

int32 MockController::countParameters() {
    log("countParameters");
    const ControllerConfig& c = config();
    // A set parameterCount overrides the real size, so the count may promise more than
    // describeParameter delivers. With 5 set and three parameters, indices 3 and 4 answer
    // resultInvalidArgument.
    return c.parameterCount.value_or(static_cast<int32>(c.parameters.size()));
}

ResultCode MockController::describeParameter(int32 index, ParameterInfo& info) {
    log("describeParameter");
    const ControllerConfig& c = config();
    if (!inRange(index, c.parameters)) return resultInvalidArgument;
    // An index listed as failing exists but answers resultFalse, which sets it apart from one out
    // of range. info stays untouched in both cases.
    if (contains(c.failingParameterIndices, index)) return resultFalse;
    info = c.parameters[static_cast<std::size_t>(index)];
    return resultOk;
}

ResultCode MockController::valueToString(ParameterId id, ParamValue value, String128 text) {
    log("valueToString");
    {
        std::lock_guard lock(mutex);
        // Recorded before any check, so calls with an unknown id or a null buffer show up too. The
        // scope ends the lock early, because the hook below may call back into this controller.
        toStringCalls.push_back({id, value});
        if (!values.contains(id)) return resultInvalidArgument;
    }
    if (!text) return resultInvalidArgument;
    const ControllerConfig& c = config();
    if (c.onValueToString) c.onValueToString();
    if (c.valueToStringResult != resultOk) return c.valueToStringResult;
    char formatted[64];
    // The precision argument of "%.*f" must be an int, hence the cast. With two decimals and the
    // unit "dB", 0.5 becomes "0.50 dB". snprintf cuts a number that would outgrow the 64 bytes.
    std::snprintf(formatted, sizeof formatted, "%.*f", static_cast<int>(c.valueTextDecimals), value);
    std::string result = formatted;
    if (!c.valueTextUnit.empty()) result += " " + c.valueTextUnit;
    copyText(result, text, 128);
    return resultOk;
}

ResultCode MockController::stringToValue(ParameterId id, const char16_t* text, ParamValue& value) {
    log("stringToValue");
    if (!text) return resultInvalidArgument;
    // Building the string from a null pointer would be undefined, so the null check has to come
    // first, and a null text is not recorded.
    std::u16string received(text);
    {
        std::lock_guard lock(mutex);
        texts.push_back(received);
        if (!values.contains(id)) return resultInvalidArgument;
    }
    const ControllerConfig& c = config();
    if (c.stringToValueResult != resultOk) return c.stringToValueResult;
    std::string utf8;
    try {
        // A range_error from the conversion becomes a result code here, so it does not leave
        // through the interface call.
        utf8 = Orvanne::Mox::StringConvert::convert(received);
    } catch (const std::range_error&) {
        return resultFalse;
    }
    char* end = nullptr;
    // strtod stops at the first character it cannot use, so "0.50 dB" gives 0.5 and the unit is
    // ignored. With "dB" or an empty text nothing is parsed, end stays at the start and value is
    // left alone.
    const double parsed = std::strtod(utf8.c_str(), &end);
    if (end == utf8.c_str()) return resultFalse;
    value = parsed;
    return resultOk;
}

// Plain and normalized values are the same in this mock, for known and unknown ids alike;
// plainToNormalized mirrors this.
ParamValue MockController::normalizedToPlain(ParameterId, ParamValue normalized) {
    log("normalizedToPlain");
    return normalized;
}

ParamValue MockController::plainToNormalized(ParameterId, ParamValue plain) {
    log("plainToNormalized");
    return plain;
}

ParamValue MockController::getNormalizedValue(ParameterId id) {
    log("getNormalizedValue");
    // Takes no lock here, because normalizedValue locks the same mutex and a second lock on this
    // thread would not work.
    return normalizedValue(id);
}

// Calls for unknown ids and calls with a configured failure are recorded as well, but only a
// successful one changes the value. Nothing is clamped: 1.5 is stored as 1.5.
ResultCode MockController::setNormalizedValue(ParameterId id, ParamValue value) {
    log("setNormalizedValue");
    std::lock_guard lock(mutex);
    setCalls.push_back({id, value});
    const auto found = values.find(id);
    if (found == values.end()) return resultInvalidArgument;
    const ResultCode result = config().setNormalizedValueResult;
    if (result == resultOk) found->second = value;
    return result;
}

ResultCode MockController::attachComponentHandler(IComponentHandler* newHandler) {
    log("attachComponentHandler");
    std::unique_lock lock(mutex);
    // Recorded before the configured result is checked, so attachedHandlers also shows attempts
    // that were refused.
    handlers.push_back(newHandler);
    const ResultCode result = config().attachComponentHandlerResult;
    if (result != resultOk) return result;
    // With keepsHandlerWhenDetached a null argument is refused, and the old handler stays
    // referenced until another one replaces it or the destructor runs.
    if (!newHandler && config().keepsHandlerWhenDetached) return resultFalse;
    // Counting the new handler before the old one is released keeps a handler alive when it is
    // attached a second time.
    if (newHandler) newHandler->addRef();
    IComponentHandler* old = std::exchange(handler, newHandler);
    lock.unlock();
    if (old) old->release();
    return resultOk;
}

IPlugView* MockController::createEditorView(const char* name) {
    log("createEditorView");
    {
        std::lock_guard lock(mutex);
        // A std::string cannot be built from a null pointer, so a null name is recorded as
        // "(null)".
        viewNames.push_back(name ? name : "(null)");
    }
    const std::optional<ViewConfig>& editor = config().editor;
    // Only the exact name "editor" gives a view, and only when the configuration has one. The name
    // has been recorded by then, so refused requests are visible too.
    if (!name || std::strcmp(name, "editor") != 0 || !editor) return nullptr;
    return new MockView(owner.shared_from_this(), *editor);
}

// ---- IEditController2 ----

ResultCode MockController::chooseKnobMode(int32 mode) {
    log("chooseKnobMode");
    std::lock_guard lock(mutex);
    knobs.push_back(mode);
    return resultOk;
}

// ---- IUnitInfo ----

int32 MockController::countUnits() {
    log("countUnits");
    const ControllerConfig& c = config();
    return c.unitCount.value_or(static_cast<int32>(c.units.size()));
}

ResultCode MockController::describeUnit(int32 index, UnitInfo& info) {
    log("describeUnit");
    const ControllerConfig& c = config();
    if (!inRange(index, c.units)) return resultInvalidArgument;
    if (contains(c.failingUnitIndices, index)) return resultFalse;
    info = c.units[static_cast<std::size_t>(index)];
    return resultOk;
}

int32 MockController::countProgramLists() {
    log("countProgramLists");
    const ControllerConfig& c = config();
    return c.programListCount.value_or(static_cast<int32>(c.programLists.size()));
}

ResultCode MockController::describeProgramList(int32 listIndex, ProgramListRecord& info) {
    log("describeProgramList");
    const ControllerConfig& c = config();
    if (!inRange(listIndex, c.programLists)) return resultInvalidArgument;
    const ProgramListConfig& list = c.programLists[static_cast<std::size_t>(listIndex)];
    // Tested before info is cleared, so a list set to fail leaves the caller's record alone.
    if (list.describeResult != resultOk) return list.describeResult;
    std::memset(&info, 0, sizeof info);
    info.id = list.id;
    copyText(list.name, info.name, 128);
    // programCount may promise more programs than there are names. programName checks the real
    // list, so the surplus indices answer resultInvalidArgument.
    info.programCount = list.programCount.value_or(static_cast<int32>(list.programNames.size()));
    return resultOk;
}

// Searches by id and not by index, and the first list wins when two share an id. The result points
// into the plugin's configuration and must not outlive it.
const ProgramListConfig* MockController::programList(int32 listId) const {
    for (const ProgramListConfig& list : config().programLists)
        if (list.id == listId) return &list;
    return nullptr;
}

ResultCode MockController::programName(int32 listId, int32 programIndex, String128 name) {
    log("programName");
    const ProgramListConfig* list = programList(listId);
    // The list is tested first because the range check reads programNames through it.
    if (!list || !name || !inRange(programIndex, list->programNames)) return resultInvalidArgument;
    if (contains(list->failingPrograms, programIndex)) return resultFalse;
    copyText(list->programNames[static_cast<std::size_t>(programIndex)], name, 128);
    return resultOk;
}

ResultCode MockController::programAttribute(int32, int32, const char*, String128) {
    log("programAttribute");
    return resultNotImplemented;
}

ResultCode MockController::hasProgramPitchNames(int32, int32) {
    log("hasProgramPitchNames");
    return resultFalse;
}

ResultCode MockController::programPitchName(int32, int32, int16, String128) {
    log("programPitchName");
    return resultFalse;
}

int32 MockController::selectedUnit() {
    log("selectedUnit");
    std::lock_guard lock(mutex);
    return currentUnit;
}

// Takes any id without looking it up among the configured units, and selectedUnit gives it back.
ResultCode MockController::selectUnit(int32 unitId) {
    log("selectUnit");
    std::lock_guard lock(mutex);
    currentUnit = unitId;
    return resultOk;
}

ResultCode MockController::unitForChannel(int32 mediaType, int32 direction, int32 busIndex, int32 channel,
                                          int32& unitId) {
    log("unitForChannel");
    {
        std::lock_guard lock(mutex);
        channelCalls.push_back({mediaType, direction, busIndex, channel});
    }
    // The first match wins, and a channel of -1 matches every channel, so an entry for a single
    // channel has to stand before it. With -1 giving unit 1 ahead of channel 3 giving unit 2,
    // channel 3 gets unit 1. Without a match unitId is not written.
    for (const ChannelUnit& entry : config().channelUnits) {
        if (entry.mediaType == mediaType && entry.direction == direction && entry.busIndex == busIndex &&
            (entry.channel == -1 || entry.channel == channel)) {
            unitId = entry.unitId;
            return resultOk;
        }
    }
    return resultFalse;
}

// ---- IMidiMapping ----

ResultCode MockController::getControllerAssignment(int32 busIndex, int16 channel, int16 controller, ParameterId& id) {
    log("getControllerAssignment");
    // Works like unitForChannel: -1 covers every channel, the first match wins, and id is written
    // only on success. The bus and the controller number must match exactly.
    for (const MidiAssignment& entry : config().midiAssignments) {
        if (entry.busIndex == busIndex && (entry.channel == -1 || entry.channel == channel) &&
            entry.controller == controller) {
            id = entry.parameterId;
            return resultOk;
        }
    }
    return resultFalse;
}

// ---- INoteExpressionController ----

int32 MockController::getNoteExpressionTypeCount(int32, int16) {
    log("getNoteExpressionTypeCount");
    const ControllerConfig& c = config();
    return c.noteExpressionCount.value_or(static_cast<int32>(c.noteExpressions.size()));
}

ResultCode MockController::getNoteExpressionTypeInfo(int32, int16, int32 index, NoteExpressionInfoRecord& info) {
    log("getNoteExpressionTypeInfo");
    const ControllerConfig& c = config();
    if (!inRange(index, c.noteExpressions)) return resultInvalidArgument;
    if (contains(c.failingNoteExpressionIndices, index)) return resultFalse;
    info = c.noteExpressions[static_cast<std::size_t>(index)];
    return resultOk;
}

// ---- INoteExpressionPhysicalUIMapping ----

ResultCode MockController::getPhysicalUIMappings(int32, int16, PhysicalUIMappingList& list) {
    log("getPhysicalUIMappings");
    const ControllerConfig& c = config();
    if (c.physicalUIMappingResult != resultOk) return c.physicalUIMappingResult;
    // A null array is accepted while count is 0, because the loop then reads no entry.
    if (list.count > 0 && !list.entries) return resultInvalidArgument;
    // The caller fills in physicalUIType and gets noteExpressionType back. The first answer for a
    // type wins, and an entry without one keeps the value the caller put there.
    for (uint32 i = 0; i < list.count; ++i) {
        for (const PhysicalUIAnswer& answer : c.physicalUIMappings) {
            if (answer.physicalUIType == list.entries[i].physicalUIType) {
                list.entries[i].noteExpressionType = answer.noteExpressionType;
                break;
            }
        }
    }
    // The hook runs after the answers are written, so it is given the filled list.
    if (c.onPhysicalUIMappings) c.onPhysicalUIMappings(list);
    return resultOk;
}

// ---- The stand-alone controller object ----

namespace {

// Adds the queryInterface that CountedMock leaves to the final class. It passes true for withBase,
// since this object has no other half to answer the base interfaces.
class ControllerObject final : public internal::CountedMock<MockController> {
public:
    using CountedMock::CountedMock;

    ResultCode queryInterface(const TUID iid, void** obj) override {
        return answerQuery(controllerLabel, iid, obj, [&] { return queryControllerInterface(iid, obj, true); });
    }
};

} // namespace

FUnknown* internal::newControllerObject(const std::shared_ptr<MockPlugin>& plugin, const FUID& classId) {
    return static_cast<IEditController*>(new ControllerObject(plugin, classId));
}

} // namespace testsupport
