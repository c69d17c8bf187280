// A separately compiled module that implements every interface the wrapper calls or hands out.
// Each operation records its own name, so a caller that invokes a raw virtual-table slot learns
// which operation sits at that position in this module's build.
#include "orvanne/mox/interfaces.h"

#include <cstring>
#include <string>

using namespace Orvanne;
using namespace Orvanne::Mox;

namespace {

// Shared by all probe objects of the module and overwritten by each recorded call, so it holds the
// latest name only. Access is not synchronised: slot calls and the reading of the name belong on
// one thread.
std::string lastCall;

// Stores the name and returns a code that the overrides pass on as their own result. Where an
// override returns a count, an identifier or a ParamValue, the code is converted implicitly and
// has no meaning as a value; the name is the actual answer.
ResultCode note(const char* name) {
    lastCall = name;
    return resultOk;
}

// The counting and the query of one interface; T is the single interface implemented.
template <class T>
class Probe : public T {
public:
    // Answers to two identifiers, the base's and T's, and gives the T pointer for both. A
    // successful query adds a reference, which is why the test sees 3 after one further addRef on
    // a new object.
    ResultCode queryInterface(const TUID iid, void** obj) override {
        if (iidEqual(iid, FUnknown::iid.data) || iidEqual(iid, T::iid.data)) return answerInterface<T>(this, obj);
        *obj = nullptr;
        return resultNoInterface;
    }
    // Returns the count after the addition, which the test compares with 3.
    uint32 addRef() override { return static_cast<uint32>(FUnknownPrivate::atomicAdd(count, 1)); }
    uint32 release() override { return releaseCounted(this, count); }
    // Virtual so that deleting through a Probe<T> pointer also destroys the derived probe. T's own
    // functions keep their slots, since a class appends new virtual functions after those of its
    // base.
    virtual ~Probe() = default;

private:
    // Starts at one: that reference belongs to whoever receives the object from
    // positionProbeCreate.
    int32 count = 1;
};

// The pattern all the probes below follow. An override takes the slot its interface declared, so
// the order of the lines here has no effect on positions; the header's order as compiled into this
// module is what gets tested. The overrides are private, yet remain callable through the interface
// pointer, because access is checked on the static type. A signature that differs from the header
// fails to compile because of override.
class FactoryProbe : public Probe<IPluginFactory2> {
    ResultCode describeFactory(FactoryInfoRecord&) override { return note("describeFactory"); }
    int32 classCount() override { return note("classCount"); }
    ResultCode describeClass(int32, ClassInfoBasicRecord&) override { return note("describeClass"); }
    // Reports success without writing the output pointer, so a typed caller must not use what it
    // passed in as an object.
    ResultCode createObject(const TUID, const TUID, void**) override { return note("createObject"); }
    ResultCode describeClassExtended(int32, ClassInfoRecord&) override { return note("describeClassExtended"); }
};

// Eleven operations, positions 4 to 14. loadState and saveState are recorded with the interface
// name, because IEditController has functions of the same names at other positions. startUp and
// shutDown stay bare: they are at 4 and 5 in both interfaces.
class ComponentProbe : public Probe<IComponent> {
    ResultCode startUp(FUnknown*) override { return note("startUp"); }
    ResultCode shutDown() override { return note("shutDown"); }
    ResultCode controllerClassId(TUID) override { return note("controllerClassId"); }
    ResultCode setIoMode(int32) override { return note("setIoMode"); }
    int32 countBuses(int32, int32) override { return note("countBuses"); }
    // Reached in two ways: by the raw slot with zeros for every argument and by a typed call with
    // a real record. Neither may touch the record, as in the first case the reference refers to
    // nothing.
    ResultCode describeBus(int32, int32, int32, BusRecord&) override { return note("describeBus"); }
    ResultCode routingInfo(RoutingRecord&, RoutingRecord&) override { return note("routingInfo"); }
    ResultCode setBusActive(int32, int32, int32, TBool) override { return note("setBusActive"); }
    ResultCode activate(TBool) override { return note("activate"); }
    ResultCode loadState(IBStream*) override { return note("IComponent::loadState"); }
    ResultCode saveState(IBStream*) override { return note("IComponent::saveState"); }
};

// Positions 4 to 11. None of the pointers, counts or records is looked at, so processBlock and
// configureProcessing can be called without any setup and in any order.
class ProcessorProbe : public Probe<IAudioProcessor> {
    ResultCode applyBusArrangements(SpeakerArrangement*, int32, SpeakerArrangement*, int32) override {
        return note("applyBusArrangements");
    }
    ResultCode busArrangement(int32, int32, SpeakerArrangement&) override { return note("busArrangement"); }
    ResultCode canProcessSampleSize(int32) override { return note("canProcessSampleSize"); }
    uint32 latencySamples() override { return note("latencySamples"); }
    ResultCode configureProcessing(ProcessingSetup&) override { return note("configureProcessing"); }
    ResultCode enableProcessing(TBool) override { return note("enableProcessing"); }
    ResultCode processBlock(ProcessData&) override { return note("processBlock"); }
    uint32 tailSamples() override { return note("tailSamples"); }
};

// The longest list, fifteen operations at positions 4 to 18. An operation moved in the header
// shifts the ones between its old and new place, and the test then reports each of those positions
// with the name found there.
class ControllerProbe : public Probe<IEditController> {
    ResultCode startUp(FUnknown*) override { return note("startUp"); }
    ResultCode shutDown() override { return note("shutDown"); }
    ResultCode loadComponentState(IBStream*) override { return note("loadComponentState"); }
    ResultCode loadState(IBStream*) override { return note("IEditController::loadState"); }
    ResultCode saveState(IBStream*) override { return note("IEditController::saveState"); }
    int32 countParameters() override { return note("countParameters"); }
    ResultCode describeParameter(int32, ParameterInfo&) override { return note("describeParameter"); }
    ResultCode valueToString(ParameterId, ParamValue, String128) override { return note("valueToString"); }
    ResultCode stringToValue(ParameterId, const char16_t*, ParamValue&) override { return note("stringToValue"); }
    // These three return a ParamValue converted from the result code. The raw caller discards what
    // comes back, so the result type has no influence on the check.
    ParamValue normalizedToPlain(ParameterId, ParamValue) override { return note("normalizedToPlain"); }
    ParamValue plainToNormalized(ParameterId, ParamValue) override { return note("plainToNormalized"); }
    ParamValue getNormalizedValue(ParameterId) override { return note("getNormalizedValue"); }
    ResultCode setNormalizedValue(ParameterId, ParamValue) override { return note("setNormalizedValue"); }
    ResultCode attachComponentHandler(IComponentHandler*) override { return note("attachComponentHandler"); }
    // A result code does not convert to a pointer, so the name is recorded first and null is
    // returned. The caller gets no view and has nothing to release.
    IPlugView* createEditorView(const char*) override {
        note("createEditorView");
        return nullptr;
    }
};

// An object of its own and not a second face of ControllerProbe: each probe implements a single
// interface, so its operation starts directly after the three base functions, at 4.
class Controller2Probe : public Probe<IEditController2> {
    ResultCode chooseKnobMode(int32) override { return note("chooseKnobMode"); }
};

// Keeps no connection: the peer and the message are ignored and no reference to them is taken, so
// there is nothing to undo if disconnectFrom is never called.
class ConnectionPointProbe : public Probe<IConnectionPoint> {
    ResultCode connectTo(IConnectionPoint*) override { return note("connectTo"); }
    ResultCode disconnectFrom(IConnectionPoint*) override { return note("disconnectFrom"); }
    ResultCode notify(IMessage*) override { return note("notify"); }
};

// Positions 4 to 14. The String128 parameters are output arrays and reach the function as
// pointers, null in a raw call, so no text may be written to them.
class UnitInfoProbe : public Probe<IUnitInfo> {
    int32 countUnits() override { return note("countUnits"); }
    ResultCode describeUnit(int32, UnitInfo&) override { return note("describeUnit"); }
    int32 countProgramLists() override { return note("countProgramLists"); }
    ResultCode describeProgramList(int32, ProgramListRecord&) override { return note("describeProgramList"); }
    ResultCode programName(int32, int32, String128) override { return note("programName"); }
    ResultCode programAttribute(int32, int32, const char*, String128) override { return note("programAttribute"); }
    ResultCode hasProgramPitchNames(int32, int32) override { return note("hasProgramPitchNames"); }
    ResultCode programPitchName(int32, int32, int16, String128) override { return note("programPitchName"); }
    int32 selectedUnit() override { return note("selectedUnit"); }
    ResultCode selectUnit(int32) override { return note("selectUnit"); }
    // Four integers and a reference make five arguments, the most of any operation here and
    // exactly what RawSlot passes besides the object. An operation with more would need a wider
    // RawSlot in the test.
    ResultCode unitForChannel(int32, int32, int32, int32, int32&) override { return note("unitForChannel"); }
};

// If a pure virtual operation is added to an interface, its probe becomes abstract and the new
// expression in positionProbeCreate stops compiling until an override is written.
class MidiMappingProbe : public Probe<IMidiMapping> {
    ResultCode getControllerAssignment(int32, int16, int16, ParameterId&) override {
        return note("getControllerAssignment");
    }
};

// The recorded strings must match the test's table letter for letter; renaming an operation means
// changing both places.
class NoteExpressionProbe : public Probe<INoteExpressionController> {
    int32 getNoteExpressionTypeCount(int32, int16) override { return note("getNoteExpressionTypeCount"); }
    ResultCode getNoteExpressionTypeInfo(int32, int16, int32, NoteExpressionInfoRecord&) override {
        return note("getNoteExpressionTypeInfo");
    }
};

// Separate from NoteExpressionProbe because each interface has its own table: both start their
// operations at 4.
class PhysicalUIMappingProbe : public Probe<INoteExpressionPhysicalUIMapping> {
    ResultCode getPhysicalUIMappings(int32, int16, PhysicalUIMappingList&) override {
        return note("getPhysicalUIMappings");
    }
};

// Positions 4 to 13. No window or frame is kept, so attachToParent and detachFromParent need no
// particular order.
class PlugViewProbe : public Probe<IPlugView> {
    ResultCode supportsPlatformType(const char*) override { return note("supportsPlatformType"); }
    ResultCode attachToParent(void*, const char*) override { return note("attachToParent"); }
    ResultCode detachFromParent() override { return note("detachFromParent"); }
    // The float does not travel in the integer registers the raw call fills, so its value is
    // arbitrary there; it must stay unread.
    ResultCode onWheel(float) override { return note("onWheel"); }
    ResultCode onKeyDown(char16_t, int16, int16) override { return note("onKeyDown"); }
    ResultCode onKeyUp(char16_t, int16, int16) override { return note("onKeyUp"); }
    ResultCode querySize(ViewRect*) override { return note("querySize"); }
    ResultCode applySize(ViewRect*) override { return note("applySize"); }
    ResultCode onFocus(TBool) override { return note("onFocus"); }
    ResultCode setPlugFrame(IPlugFrame*) override { return note("setPlugFrame"); }
};

// createInstance, like the factory's createObject, reports success but leaves its output pointer
// as it was.
class HostApplicationProbe : public Probe<IHostApplication> {
    ResultCode getName(String128) override { return note("getName"); }
    ResultCode createInstance(const TUID, const TUID, void**) override { return note("createInstance"); }
};

// Answers resultOk for every identifier, so the result says nothing about which interfaces are
// supported.
class InterfaceSupportProbe : public Probe<IPlugInterfaceSupport> {
    ResultCode isPlugInterfaceSupported(const TUID) override { return note("isPlugInterfaceSupported"); }
};

// Covers three result types in one table: two pointers, returned as null, and a function without a
// result.
class MessageProbe : public Probe<IMessage> {
    const char* getMessageID() override {
        note("getMessageID");
        return nullptr;
    }
    // Returns nothing, so what the raw call reads as a result is arbitrary; the test does not look
    // at it.
    void setMessageID(const char*) override { note("setMessageID"); }
    IAttributeList* getAttributes() override {
        note("getAttributes");
        return nullptr;
    }
};

// Positions 4 to 11, setters and getters in turn. The setters store nothing and the getters leave
// their outputs unchanged, so a value set here cannot be read back.
class AttributeListProbe : public Probe<IAttributeList> {
    ResultCode setInt(AttrID, int64) override { return note("setInt"); }
    ResultCode getInt(AttrID, int64&) override { return note("getInt"); }
    ResultCode setFloat(AttrID, double) override { return note("setFloat"); }
    ResultCode getFloat(AttrID, double&) override { return note("getFloat"); }
    ResultCode setString(AttrID, const char16_t*) override { return note("setString"); }
    ResultCode getString(AttrID, char16_t*, uint32) override { return note("getString"); }
    ResultCode setBinary(AttrID, const void*, uint32) override { return note("setBinary"); }
    ResultCode getBinary(AttrID, const void*&, uint32&) override { return note("getBinary"); }
};

// The queue holds no points: the count and the parameter identifier are converted result codes,
// and addPoint leaves its index output unset.
class ParamValueQueueProbe : public Probe<IParamValueQueue> {
    ParameterId getParameterId() override { return note("getParameterId"); }
    int32 getPointCount() override { return note("getPointCount"); }
    ResultCode getPoint(int32, int32&, ParamValue&) override { return note("getPoint"); }
    ResultCode addPoint(int32, ParamValue, int32&) override { return note("addPoint"); }
};

// The two functions that hand out a queue return null, and addParameterData does not set its index
// output.
class ParameterChangesProbe : public Probe<IParameterChanges> {
    int32 getParameterCount() override { return note("getParameterCount"); }
    IParamValueQueue* getParameterData(int32) override {
        note("getParameterData");
        return nullptr;
    }
    IParamValueQueue* addParameterData(const ParameterId&, int32&) override {
        note("addParameterData");
        return nullptr;
    }
};

class EventListProbe : public Probe<IEventList> {
    int32 getEventCount() override { return note("getEventCount"); }
    ResultCode getEvent(int32, Event&) override { return note("getEvent"); }
    ResultCode addEvent(Event&) override { return note("addEvent"); }
};

// read and write report success without moving bytes or setting the count they are given, so this
// object cannot stand in for a working stream.
class StreamProbe : public Probe<IBStream> {
    ResultCode read(void*, int32, int32*) override { return note("read"); }
    ResultCode write(void*, int32, int32*) override { return note("write"); }
    ResultCode seek(int64, int32, int64*) override { return note("seek"); }
    ResultCode tell(int64*) override { return note("tell"); }
};

class StreamAttributesProbe : public Probe<IStreamAttributes> {
    ResultCode getFileName(String128) override { return note("getFileName"); }
    // Records the same bare name as MessageProbe, though the position is 5 here and 6 there. That
    // stays unambiguous because the test queries one object at a time and knows which interface it
    // asked for.
    IAttributeList* getAttributes() override {
        note("getAttributes");
        return nullptr;
    }
};

// No edit state is kept, so performEdit and endEdit may be called without a beginEdit, as the raw
// slot calls do with identifier 0.
class ComponentHandlerProbe : public Probe<IComponentHandler> {
    ResultCode beginEdit(ParameterId) override { return note("beginEdit"); }
    ResultCode performEdit(ParameterId, ParamValue) override { return note("performEdit"); }
    ResultCode endEdit(ParameterId) override { return note("endEdit"); }
    ResultCode restartComponent(int32) override { return note("restartComponent"); }
};

class MPESupportProbe : public Probe<IMox3WrapperMPESupport> {
    ResultCode enableMPEInputProcessing(TBool) override { return note("enableMPEInputProcessing"); }
    ResultCode setMPEInputDeviceSettings(int32, int32, int32) override { return note("setMPEInputDeviceSettings"); }
};

// Does not call back into the view, so a null view is acceptable.
class PlugFrameProbe : public Probe<IPlugFrame> {
    ResultCode resizeView(IPlugView*, ViewRect*) override { return note("resizeView"); }
};

} // namespace

extern "C" {

// A new object (one reference for the caller) implementing the named interface, or null.
__attribute__((visibility("default"))) FUnknown* positionProbeCreate(const char* interfaceName) {
    // A std::string must not be built from a null pointer, so a null name is replaced first and
    // then falls through to the final return.
    const std::string name = interfaceName ? interfaceName : "";
    // The comparison is exact, and the names must equal those in the test's layout table. A new
    // interface therefore needs a probe class, a branch here and a table entry.
    if (name == "IPluginFactory2") return new FactoryProbe;
    if (name == "IComponent") return new ComponentProbe;
    if (name == "IAudioProcessor") return new ProcessorProbe;
    if (name == "IEditController") return new ControllerProbe;
    if (name == "IEditController2") return new Controller2Probe;
    if (name == "IConnectionPoint") return new ConnectionPointProbe;
    if (name == "IUnitInfo") return new UnitInfoProbe;
    if (name == "IMidiMapping") return new MidiMappingProbe;
    if (name == "INoteExpressionController") return new NoteExpressionProbe;
    if (name == "INoteExpressionPhysicalUIMapping") return new PhysicalUIMappingProbe;
    if (name == "IPlugView") return new PlugViewProbe;
    if (name == "IHostApplication") return new HostApplicationProbe;
    if (name == "IPlugInterfaceSupport") return new InterfaceSupportProbe;
    if (name == "IMessage") return new MessageProbe;
    if (name == "IAttributeList") return new AttributeListProbe;
    if (name == "IParamValueQueue") return new ParamValueQueueProbe;
    if (name == "IParameterChanges") return new ParameterChangesProbe;
    if (name == "IEventList") return new EventListProbe;
    if (name == "IBStream") return new StreamProbe;
    if (name == "IStreamAttributes") return new StreamAttributesProbe;
    if (name == "IComponentHandler") return new ComponentHandlerProbe;
    if (name == "IMox3WrapperMPESupport") return new MPESupportProbe;
    if (name == "IPlugFrame") return new PlugFrameProbe;
    // An unknown name is no error on this side; the test's check for null reports it.
    return nullptr;
}

// The name of the operation called last, then forgets it.
__attribute__((visibility("default"))) const char* positionProbeLastCall() {
    // Static so that the returned pointer outlives the call. The next call overwrites it, so the
    // caller must compare or copy the text before asking again.
    static std::string answer;
    // Copied before the clearing, as a pointer into lastCall itself would show an empty text.
    // After describeBus has run, the first call returns "describeBus" and a second one returns "".
    answer = lastCall;
    lastCall.clear();
    return answer.c_str();
}

} // extern "C"
