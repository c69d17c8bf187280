// The shared base of the hostile modules: a small, well-behaved stereo effect, every part of which
// a module may replace to misbehave in one way.
//
// The plug-in: a processing component (one stereo audio input and output, one event input) and a
// separate edit controller, connected, with three parameters in the root unit (Gain, a bypass
// switch and a program-change parameter over a list of two programs), a MIDI mapping (control
// change 7 drives Gain), state blobs of one value of 0..1 each (anything else is refused) and an
// editor view without a window. Its processBlock writes input × gain to every output channel it is
// given, or the input as it is while bypassed.
//
// A module's own source defines hostile::thisModule(), usually as a Parts<...> with the one class
// it changes, and nothing else:
//
//     struct Throwing : hostile::Component {
//         ResultCode processBlock(ProcessData&) override { throw std::runtime_error("..."); }
//     };
//     hostile::Module& hostile::thisModule() { return hostile::parts<Throwing>(); }
#pragma once

#include "orvanne/implements.h"
#include "orvanne/mox/audioprocessor.h"
#include "orvanne/mox/component.h"
#include "orvanne/mox/connectionpoint.h"
#include "orvanne/mox/editcontroller.h"
#include "orvanne/mox/midimapping.h"
#include "orvanne/mox/parameterchanges.h"
#include "orvanne/mox/unitinfo.h"
#include "orvanne/plugview.h"
#include "orvanne/pluginbase.h"

#include <atomic>
#include <cstddef>
#include <string>

namespace hostile {

using namespace Orvanne;
using namespace Orvanne::Mox;

// The parameters: identifiers, in the order the controller describes them.
inline constexpr ParameterId gainId = 1;
inline constexpr ParameterId bypassId = 2;
inline constexpr ParameterId programId = 3;
inline constexpr int32 parameterCount = 3;
inline constexpr double defaultGain = 0.5;
inline constexpr int32 programListId = 7;
inline constexpr int32 programCount = 2;
// The controller number that the MIDI mapping sends to Gain.
inline constexpr int16 gainController = 7;
// Every kind of restart a plug-in may ask for, at once.
inline constexpr int32 everyRestart =
    restartParameterValues | restartLatency | restartParameterTitles | restartNoteExpression;

// Class identifiers of the two halves.
extern const FUID componentClassId;
extern const FUID controllerClassId;

// Copies UTF-8 text into a plug-in text field of `units` units, zero-terminated.
void copyText(const std::string& text, char16_t* field, std::size_t units);

// Throws std::runtime_error("hostile plug-in: <call> fails"), as a plug-in's code would.
[[noreturn]] void raise(const char* call);
// Writes through a null pointer, as a plug-in's bug would: the process it runs in dies.
[[noreturn]] void crash();

class Component : public Implements<IComponent, IAudioProcessor, IConnectionPoint> {
public:
    Component() = default;

    // IPluginBase
    ResultCode startUp(FUnknown* context) override;
    ResultCode shutDown() override;
    // IComponent
    ResultCode controllerClassId(TUID classId) override;
    ResultCode setIoMode(int32 mode) override;
    int32 countBuses(int32 mediaType, int32 direction) override;
    ResultCode describeBus(int32 mediaType, int32 direction, int32 index, BusRecord& bus) override;
    ResultCode routingInfo(RoutingRecord& inInfo, RoutingRecord& outInfo) override;
    ResultCode setBusActive(int32 mediaType, int32 direction, int32 index, TBool state) override;
    ResultCode activate(TBool state) override;
    ResultCode loadState(IBStream* state) override;
    ResultCode saveState(IBStream* state) override;
    // IAudioProcessor
    ResultCode applyBusArrangements(SpeakerArrangement* inputs, int32 numInputs, SpeakerArrangement* outputs,
                                    int32 numOutputs) override;
    ResultCode busArrangement(int32 direction, int32 index, SpeakerArrangement& arrangement) override;
    ResultCode canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 latencySamples() override;
    ResultCode configureProcessing(ProcessingSetup& setup) override;
    ResultCode enableProcessing(TBool state) override;
    ResultCode processBlock(ProcessData& data) override;
    uint32 tailSamples() override;
    // IConnectionPoint
    ResultCode connectTo(IConnectionPoint* other) override;
    ResultCode disconnectFrom(IConnectionPoint* other) override;
    ResultCode notify(IMessage* message) override;

protected:
    ~Component() override = default;
    // The gain processBlock applies, and whether the bypass passes the input on instead; the
    // parameter changes of each block set them. The gain is atomic: saveState and loadState read
    // and write it on the main thread while a host renders.
    std::atomic<double> gain{defaultGain};
    bool bypassed = false;
};

class View : public Implements<IPlugView> {
public:
    View() = default;

    ResultCode supportsPlatformType(const char* type) override;
    ResultCode attachToParent(void* parent, const char* type) override;
    ResultCode detachFromParent() override;
    ResultCode onWheel(float distance) override;
    ResultCode onKeyDown(char16_t key, int16 keyCode, int16 modifiers) override;
    ResultCode onKeyUp(char16_t key, int16 keyCode, int16 modifiers) override;
    ResultCode querySize(ViewRect* size) override;
    ResultCode applySize(ViewRect* newSize) override;
    ResultCode onFocus(TBool state) override;
    ResultCode setPlugFrame(IPlugFrame* frame) override;

protected:
    ~View() override = default;
    ViewRect size{0, 0, 400, 300};
};

class Controller : public Implements<IEditController, IUnitInfo, IMidiMapping, IConnectionPoint> {
public:
    Controller();

    // IPluginBase
    ResultCode startUp(FUnknown* context) override;
    ResultCode shutDown() override;
    // IEditController
    ResultCode loadComponentState(IBStream* state) override;
    ResultCode loadState(IBStream* state) override;
    ResultCode saveState(IBStream* state) override;
    int32 countParameters() override;
    ResultCode describeParameter(int32 index, ParameterInfo& info) override;
    ResultCode valueToString(ParameterId id, ParamValue value, String128 text) override;
    ResultCode stringToValue(ParameterId id, const char16_t* text, ParamValue& value) override;
    ParamValue normalizedToPlain(ParameterId id, ParamValue normalized) override;
    ParamValue plainToNormalized(ParameterId id, ParamValue plain) override;
    ParamValue getNormalizedValue(ParameterId id) override;
    ResultCode setNormalizedValue(ParameterId id, ParamValue value) override;
    ResultCode attachComponentHandler(IComponentHandler* handler) override;
    IPlugView* createEditorView(const char* name) override;
    // IUnitInfo
    int32 countUnits() override;
    ResultCode describeUnit(int32 index, UnitInfo& info) override;
    int32 countProgramLists() override;
    ResultCode describeProgramList(int32 listIndex, ProgramListRecord& info) override;
    ResultCode programName(int32 listId, int32 programIndex, String128 name) override;
    ResultCode programAttribute(int32 listId, int32 programIndex, const char* attributeId, String128 value) override;
    ResultCode hasProgramPitchNames(int32 listId, int32 programIndex) override;
    ResultCode programPitchName(int32 listId, int32 programIndex, int16 pitch, String128 name) override;
    int32 selectedUnit() override;
    ResultCode selectUnit(int32 unitId) override;
    ResultCode unitForChannel(int32 mediaType, int32 direction, int32 busIndex, int32 channel, int32& unitId) override;
    // IMidiMapping
    ResultCode getControllerAssignment(int32 busIndex, int16 channel, int16 controller, ParameterId& id) override;
    // IConnectionPoint
    ResultCode connectTo(IConnectionPoint* other) override;
    ResultCode disconnectFrom(IConnectionPoint* other) override;
    ResultCode notify(IMessage* message) override;

protected:
    ~Controller() override = default;
    // The parameter at index 0..parameterCount - 1 of identifier id, or -1.
    static int32 indexOf(ParameterId id);

    std::atomic<double> values[parameterCount];
    IComponentHandler* handler = nullptr;
};

class Factory : public Implements<IPluginFactory2> {
public:
    Factory() = default;

    ResultCode describeFactory(FactoryInfoRecord& info) override;
    int32 classCount() override;
    ResultCode describeClass(int32 index, ClassInfoBasicRecord& info) override;
    ResultCode createObject(const TUID classId, const TUID iid, void** obj) override;
    ResultCode describeClassExtended(int32 index, ClassInfoRecord& info) override;

    // New objects of the two halves, one reference each (set by Parts).
    FUnknown* (*makeComponent)() = nullptr;
    FUnknown* (*makeController)() = nullptr;

protected:
    ~Factory() override = default;
};

// What a module is: its entry points and its factory, each well-behaved unless a module says
// otherwise.
class Module {
public:
    virtual ~Module() = default;
    virtual bool bundleEntry(void* bundle) { return bundle != nullptr; }
    virtual bool bundleExit() { return true; }
    // A new factory with one reference for the caller.
    virtual FUnknown* getPluginFactory() = 0;
};

// A module made of the given classes.
template <class ComponentClass = Component, class ControllerClass = Controller, class FactoryClass = Factory>
class Parts : public Module {
public:
    FUnknown* getPluginFactory() override {
        auto* factory = new FactoryClass();
        factory->makeComponent = [] { return static_cast<FUnknown*>(static_cast<IComponent*>(new ComponentClass())); };
        factory->makeController = [] {
            return static_cast<FUnknown*>(static_cast<IEditController*>(new ControllerClass()));
        };
        return static_cast<FUnknown*>(factory);
    }
};

template <class ComponentClass = Component, class ControllerClass = Controller, class FactoryClass = Factory>
Module& parts() {
    static Parts<ComponentClass, ControllerClass, FactoryClass> module;
    return module;
}

// Defined by each module's own source.
Module& thisModule();

} // namespace hostile
