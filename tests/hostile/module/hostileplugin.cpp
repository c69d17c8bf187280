/*
 * Implements the default behaviour that the test modules inherit and selectively override. Control
 * enters at the exported functions at the end, which ask thisModule() for the module; its factory
 * then builds the processing and controller halves through two function pointers. The halves share
 * no memory: the component keeps gain and bypassed, the controller keeps its own copies in values,
 * and a component state blob passed to loadComponentState brings the controller's Gain into line.
 * Virtual calls between methods let an override in a module change what the base methods answer
 * too.
 */
#include "hostileplugin.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace hostile {

// The two identifiers must differ: createObject picks the half to build by comparing against them,
// and the component names the second one as its controller.
const FUID componentClassId = FUID(0x486F7374, 0x696C6543, 0x6F6D706F, 0x6E656E74);
const FUID controllerClassId = FUID(0x486F7374, 0x696C6543, 0x6F6E7472, 0x6F6C6C72);

namespace {

// Ordered by index, so the title at index i belongs to the parameter with identifier i + 1.
constexpr const char* parameterTitles[parameterCount] = {"Gain", "Bypass", "Program"};
constexpr const char* programNames[programCount] = {"Soft", "Loud"};

template <std::size_t N>
void copyBytes(char (&field)[N], const char* text) {
    // strncpy adds no terminator when the text has N - 1 characters or more, hence the explicit
    // zero in the last place. Shorter text is padded with zeros.
    std::strncpy(field, text, N - 1);
    field[N - 1] = 0;
}

// Reads or writes exactly one double.
// A state is one value of 0..1 and nothing after it: anything else is refused.
bool readValue(IBStream* stream, double& value) {
    int32 read = 0;
    double candidate = 0;
    // A stream may report success and still deliver fewer bytes, so the count is checked as well
    // as the result.
    if (!stream || stream->read(&candidate, sizeof candidate, &read) != resultOk || read != sizeof candidate) return false;
    // Written as a negated range test so that NaN is refused too: both comparisons are false for
    // it.
    if (!(candidate >= 0.0 && candidate <= 1.0)) return false;
    char more = 0;
    // One more byte is requested to prove that the blob ends here. A failed read or a count of 0
    // both mean the end; value is assigned only after this, so a refused state leaves the caller's
    // variable as it was.
    if (stream->read(&more, 1, &read) == resultOk && read != 0) return false;
    value = candidate;
    return true;
}

bool writeValue(IBStream* stream, double value) {
    int32 written = 0;
    return stream && stream->write(&value, sizeof value, &written) == resultOk && written == sizeof value;
}

} // namespace

void copyText(const std::string& text, char16_t* field, std::size_t units) {
    // units must be at least 1, because units - 1 is unsigned and would wrap at 0. Longer text is
    // cut: with 128 units, at most 127 are copied and the last holds the zero.
    const std::size_t count = std::min(text.size(), units - 1);
    // The step through unsigned char stops sign extension where char is signed: byte 0xE9 becomes
    // 0x00E9 rather than 0xFFE9.
    for (std::size_t i = 0; i < count; ++i) field[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    field[count] = 0;
}

void raise(const char* call) { throw std::runtime_error(std::string("hostile plug-in: ") + call + " fails"); }

void crash() {
    // Volatile, so that no compiler proves the pointer null and drops or replaces the write.
    int* volatile nowhere = nullptr;
    *nowhere = 1;
    // The function is declared [[noreturn]], so its body must not end in a statement that could
    // return.
    std::abort(); // not reached
}

// ---- Component ---------------------------------------------------------------------------------

ResultCode Component::startUp(FUnknown*) { return resultOk; }
ResultCode Component::shutDown() { return resultOk; }

ResultCode Component::controllerClassId(TUID classId) {
    // The qualification is needed because the method's own name hides the constant. sizeof names
    // the type since an array parameter is really a pointer.
    std::memcpy(classId, hostile::controllerClassId.data, sizeof(TUID));
    return resultOk;
}

ResultCode Component::setIoMode(int32) { return resultOk; }

// Every media type other than audio is treated as events, with one input bus and no output bus.
int32 Component::countBuses(int32 mediaType, int32 direction) {
    if (mediaType == mediaTypeAudio) return 1;
    return direction == directionInput ? 1 : 0;
}

ResultCode Component::describeBus(int32 mediaType, int32 direction, int32 index, BusRecord& bus) {
    // countBuses is virtual, so a module that overrides it also changes which buses are described.
    // With a count of -1, index 0 is refused because 0 >= -1; the event output is refused the same
    // way with its count of 0.
    if (index != 0 || index >= countBuses(mediaType, direction)) return resultInvalidArgument;
    bus.mediaType = mediaType;
    bus.direction = direction;
    bus.channelCount = mediaType == mediaTypeAudio ? 2 : 16;
    copyText(mediaType == mediaTypeAudio ? (direction == directionInput ? "In" : "Out") : "MIDI", bus.name,
             std::size(bus.name));
    bus.busType = busTypeMain;
    bus.flags = busFlagDefaultActive;
    return resultOk;
}

ResultCode Component::routingInfo(RoutingRecord&, RoutingRecord&) { return resultNotImplemented; }
ResultCode Component::setBusActive(int32, int32, int32, TBool) { return resultOk; }
ResultCode Component::activate(TBool) { return resultOk; }

ResultCode Component::loadState(IBStream* state) {
    double value = 0;
    if (!readValue(state, value)) return resultFalse;
    // Reached only with a complete value in range, so a refused blob leaves the gain unchanged.
    // The bypass is not part of this state.
    gain = value;
    return resultOk;
}

ResultCode Component::saveState(IBStream* state) { return writeValue(state, gain) ? resultOk : resultFalse; }

ResultCode Component::applyBusArrangements(SpeakerArrangement*, int32, SpeakerArrangement*, int32) { return resultOk; }

ResultCode Component::busArrangement(int32, int32 index, SpeakerArrangement& arrangement) {
    if (index != 0) return resultInvalidArgument;
    arrangement = arrangementStereo;
    return resultOk;
}

ResultCode Component::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == sampleSize32 ? resultOk : resultFalse;
}

// Each output sample is computed from the input sample at the same position, so there is no delay
// to report.
uint32 Component::latencySamples() { return 0; }
ResultCode Component::configureProcessing(ProcessingSetup&) { return resultOk; }
ResultCode Component::enableProcessing(TBool) { return resultOk; }

ResultCode Component::processBlock(ProcessData& data) {
    if (IParameterChanges* changes = data.inputParameterChanges) {
        for (int32 i = 0; i < changes->getParameterCount(); ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            if (!queue || queue->getPointCount() < 1) continue;
            int32 offset = 0;
            double value = 0;
            // Only the last point of a queue counts, and it holds for the whole block: points of
            // 0.2 at offset 0 and 0.8 at offset 100 give a gain of 0.8 from the first sample on.
            if (queue->getPoint(queue->getPointCount() - 1, offset, value) != resultOk) continue;
            if (queue->getParameterId() == gainId) gain = value;
            // Exactly 0.5 leaves the bypass off. Like gain, the switch stays as set until a later
            // block changes it.
            if (queue->getParameterId() == bypassId) bypassed = value > 0.5;
        }
    }
    // Read once, after the parameter changes, so they act in this block and a loadState on another
    // thread cannot alter the gain halfway through it. Relaxed order is enough because no other
    // data is published through gain.
    const double factor = bypassed ? 1.0 : gain.load(std::memory_order_relaxed);
    for (int32 bus = 0; bus < data.numOutputs; ++bus) {
        const AudioBusBuffers& out = data.outputs[bus];
        const AudioBusBuffers* in = bus < data.numInputs ? &data.inputs[bus] : nullptr;
        for (int32 c = 0; c < out.numChannels; ++c) {
            // An output channel without a matching input channel gets a null source and is filled
            // with silence. With a mono input and a stereo output, channel 0 carries the signal
            // and channel 1 zeros.
            const float* source = in && c < in->numChannels ? in->channelBuffers32[c] : nullptr;
            for (int32 f = 0; f < data.numSamples; ++f)
                out.channelBuffers32[c][f] = static_cast<float>((source ? source[f] : 0.0f) * factor);
        }
    }
    return resultOk;
}

uint32 Component::tailSamples() { return 0; }

// The other half is checked for null but not stored, so disconnectFrom has nothing to undo.
ResultCode Component::connectTo(IConnectionPoint* other) { return other ? resultOk : resultInvalidArgument; }
ResultCode Component::disconnectFrom(IConnectionPoint*) { return resultOk; }
ResultCode Component::notify(IMessage*) { return resultOk; }

// ---- View --------------------------------------------------------------------------------------

ResultCode View::supportsPlatformType(const char* type) {
    return type && std::strcmp(type, "NSView") == 0 ? resultOk : resultFalse;
}
ResultCode View::attachToParent(void*, const char*) { return resultOk; }
ResultCode View::detachFromParent() { return resultOk; }
ResultCode View::onWheel(float) { return resultFalse; }
ResultCode View::onKeyDown(char16_t, int16, int16) { return resultFalse; }
ResultCode View::onKeyUp(char16_t, int16, int16) { return resultFalse; }

ResultCode View::querySize(ViewRect* answer) {
    if (!answer) return resultInvalidArgument;
    *answer = size;
    return resultOk;
}

ResultCode View::applySize(ViewRect* newSize) {
    if (!newSize) return resultInvalidArgument;
    // Stored as given, without limits; the next querySize answers with it.
    size = *newSize;
    return resultOk;
}

ResultCode View::onFocus(TBool) { return resultOk; }
ResultCode View::setPlugFrame(IPlugFrame*) { return resultOk; }

// ---- Controller --------------------------------------------------------------------------------

Controller::Controller() {
    // The same default as the component's gain, so both halves agree before any state is loaded.
    values[0] = defaultGain;
    values[1] = 0;
    values[2] = 0;
}

ResultCode Controller::startUp(FUnknown*) { return resultOk; }
ResultCode Controller::shutDown() { return resultOk; }

ResultCode Controller::loadComponentState(IBStream* state) {
    double value = 0;
    if (!readValue(state, value)) return resultFalse;
    // Takes the blob that Component::saveState writes. The value goes straight into values rather
    // than through the virtual setNormalizedValue, so an override of that method is not run here.
    values[0] = value;
    return resultOk;
}

ResultCode Controller::loadState(IBStream* state) {
    double value = 0;
    if (!readValue(state, value)) return resultFalse;
    // The controller's own state holds the Bypass value, unlike the component's, which holds the
    // gain. Program is in neither.
    values[1] = value;
    return resultOk;
}

ResultCode Controller::saveState(IBStream* state) { return writeValue(state, values[1]) ? resultOk : resultFalse; }

int32 Controller::countParameters() { return parameterCount; }

ResultCode Controller::describeParameter(int32 index, ParameterInfo& info) {
    // Compared with the constant rather than countParameters(), so a module that reports a false
    // count still gets descriptions for indexes 0 to 2 alone.
    if (index < 0 || index >= parameterCount) return resultInvalidArgument;
    std::memset(&info, 0, sizeof info);
    // The inverse of indexOf: index 0 is identifier 1. The two must change together.
    info.id = static_cast<ParameterId>(index + 1);
    copyText(parameterTitles[index], info.title, std::size(info.title));
    copyText(parameterTitles[index], info.shortTitle, std::size(info.shortTitle));
    copyText(index == 0 ? "dB" : "", info.unitLabel, std::size(info.unitLabel));
    // Gain is continuous; one step gives Bypass and Program two positions each, which for Program
    // matches programCount.
    info.stepCount = index == 0 ? 0 : 1;
    info.defaultValue = index == 0 ? defaultGain : 0.0;
    info.unitId = rootUnitId;
    info.flags = ParameterInfo::flagAutomatable;
    if (index == 1) info.flags |= ParameterInfo::flagBypass;
    if (index == 2) info.flags |= ParameterInfo::flagProgramChange;
    return resultOk;
}

ResultCode Controller::valueToString(ParameterId id, ParamValue value, String128 text) {
    if (indexOf(id) < 0) return resultInvalidArgument;
    // std::to_string writes six decimals, so 0.5 reads "0.500000". The length is spelled out
    // because std::size does not work on an array parameter.
    copyText(std::to_string(value), text, 128);
    return resultOk;
}

ResultCode Controller::stringToValue(ParameterId id, const char16_t* text, ParamValue& value) {
    if (indexOf(id) < 0 || !text) return resultInvalidArgument;
    std::string narrow;
    for (const char16_t* c = text; *c && narrow.size() < 32; ++c) narrow.push_back(static_cast<char>(*c));
    try {
        // std::stod stops at the first character that is not part of the number, so "0.25 dB"
        // gives 0.25, and "7" is clamped to 1. Text without a number, or with one too large for a
        // double, throws, and value keeps what it had.
        value = std::clamp(std::stod(narrow), 0.0, 1.0);
    } catch (const std::exception&) {
        return resultFalse;
    }
    return resultOk;
}

ParamValue Controller::normalizedToPlain(ParameterId, ParamValue normalized) { return normalized; }
ParamValue Controller::plainToNormalized(ParameterId, ParamValue plain) { return plain; }

ParamValue Controller::getNormalizedValue(ParameterId id) {
    const int32 index = indexOf(id);
    return index < 0 ? 0.0 : values[index].load();
}

ResultCode Controller::setNormalizedValue(ParameterId id, ParamValue value) {
    const int32 index = indexOf(id);
    if (index < 0) return resultInvalidArgument;
    values[index] = value;
    return resultOk;
}

ResultCode Controller::attachComponentHandler(IComponentHandler* newHandler) {
    // Only the bare pointer is kept, with no reference taken; null clears it.
    handler = newHandler;
    return resultOk;
}

IPlugView* Controller::createEditorView(const char* name) {
    // Each call makes a new view and keeps no pointer to it, so it belongs to the caller.
    return name && std::strcmp(name, "editor") == 0 ? new View() : nullptr;
}

int32 Controller::countUnits() { return 1; }

ResultCode Controller::describeUnit(int32 index, UnitInfo& info) {
    if (index != 0) return resultInvalidArgument;
    info.id = rootUnitId;
    info.parentId = -1;
    copyText("Root", info.name, std::size(info.name));
    // Links the root unit to the list that describeProgramList describes; programName accepts this
    // identifier alone.
    info.programListId = programListId;
    return resultOk;
}

int32 Controller::countProgramLists() { return 1; }

ResultCode Controller::describeProgramList(int32 listIndex, ProgramListRecord& info) {
    if (listIndex != 0) return resultInvalidArgument;
    info.id = programListId;
    copyText("Programs", info.name, std::size(info.name));
    info.programCount = programCount;
    return resultOk;
}

ResultCode Controller::programName(int32 listId, int32 programIndex, String128 name) {
    if (listId != programListId || programIndex < 0 || programIndex >= programCount) return resultInvalidArgument;
    copyText(programNames[programIndex], name, 128);
    return resultOk;
}

ResultCode Controller::programAttribute(int32, int32, const char*, String128) { return resultFalse; }
ResultCode Controller::hasProgramPitchNames(int32, int32) { return resultFalse; }
ResultCode Controller::programPitchName(int32, int32, int16, String128) { return resultFalse; }
int32 Controller::selectedUnit() { return rootUnitId; }
ResultCode Controller::selectUnit(int32) { return resultOk; }

ResultCode Controller::unitForChannel(int32, int32, int32, int32, int32& unitId) {
    unitId = rootUnitId;
    return resultOk;
}

ResultCode Controller::getControllerAssignment(int32 busIndex, int16, int16 controller, ParameterId& id) {
    // The MIDI channel is ignored, so every channel gets the same mapping. When the answer is
    // resultFalse, id is left untouched.
    if (busIndex != 0 || controller != gainController) return resultFalse;
    id = gainId;
    return resultOk;
}

ResultCode Controller::connectTo(IConnectionPoint* other) { return other ? resultOk : resultInvalidArgument; }
ResultCode Controller::disconnectFrom(IConnectionPoint*) { return resultOk; }
ResultCode Controller::notify(IMessage*) { return resultOk; }

int32 Controller::indexOf(ParameterId id) {
    // The range is tested before the cast, so a huge identifier cannot turn into a valid index: 3
    // gives 2, while 0 and 4 give -1.
    return id >= 1 && id <= static_cast<ParameterId>(parameterCount) ? static_cast<int32>(id) - 1 : -1;
}

// ---- Factory -----------------------------------------------------------------------------------

ResultCode Factory::describeFactory(FactoryInfoRecord& info) {
    std::memset(&info, 0, sizeof info);
    copyBytes(info.vendor, "Orvanne Hostile Tests");
    return resultOk;
}

int32 Factory::classCount() { return 2; }

ResultCode Factory::describeClass(int32 index, ClassInfoBasicRecord& info) {
    ClassInfoRecord extended;
    // The extended description is filled first and its leading bytes are copied, which requires
    // ClassInfoRecord to begin with the same layout as ClassInfoBasicRecord.
    const ResultCode result = describeClassExtended(index, extended);
    if (result != resultOk) return result;
    std::memcpy(&info, &extended, sizeof info);
    return resultOk;
}

ResultCode Factory::describeClassExtended(int32 index, ClassInfoRecord& info) {
    if (index < 0 || index > 1) return resultInvalidArgument;
    // Clears the fields that are not set below, so the caller's old bytes do not remain in them.
    std::memset(&info, 0, sizeof info);
    std::memcpy(info.classId, (index == 0 ? componentClassId : controllerClassId).data, sizeof(TUID));
    info.cardinality = 0x7FFFFFFF;
    copyBytes(info.category, index == 0 ? audioModuleClassCategory : componentControllerClassCategory);
    copyBytes(info.name, index == 0 ? "Hostile" : "Hostile Controller");
    return resultOk;
}

ResultCode Factory::createObject(const TUID classId, const TUID iid, void** obj) {
    if (!obj) return resultInvalidArgument;
    *obj = nullptr;
    FUnknown* object = nullptr;
    // A maker left null counts as an unknown class: object stays null and the call is refused.
    if (iidEqual(classId, componentClassId.data) && makeComponent)
        object = makeComponent();
    else if (iidEqual(classId, controllerClassId.data) && makeController)
        object = makeController();
    if (!object) return resultInvalidArgument;
    const ResultCode result = object->queryInterface(iid, obj);
    // Gives up the reference from creation. After a successful query the caller's reference keeps
    // the object alive; after a failed one this destroys it.
    object->release();
    // The pointer is checked as well, since a module's queryInterface may report success and hand
    // out null.
    return result == resultOk && *obj ? resultOk : resultNoInterface;
}

} // namespace hostile

// ---- Entry points ------------------------------------------------------------------------------

#define HOSTILE_EXPORT extern "C" __attribute__((visibility("default")))

// C linkage keeps the names unmangled so that a host can look them up, and default visibility
// exports them even from a build that hides symbols.
HOSTILE_EXPORT bool bundleEntry(void* bundle) { return hostile::thisModule().bundleEntry(bundle); }

HOSTILE_EXPORT bool bundleExit() { return hostile::thisModule().bundleExit(); }

HOSTILE_EXPORT Orvanne::FUnknown* GetPluginFactory() { return hostile::thisModule().getPluginFactory(); }
