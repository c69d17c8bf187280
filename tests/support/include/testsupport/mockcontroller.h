// MockController: the edit controller of a mock plug-in (IEditController and, as ControllerConfig
// asks, IEditController2, IUnitInfo, IMidiMapping, INoteExpressionController,
// INoteExpressionPhysicalUIMapping, IConnectionPoint), answering from ControllerConfig and
// recording what it is given.
//
// Every call is logged as "controller.<operation>". Like a real plug-in it keeps, with one
// reference each, the host context of startUp (until shutDown), the component handler of
// attachComponentHandler (until it is replaced or detached with null) and the peer of connectTo
// (until disconnectFrom); whatever it still holds is released when it is destroyed. The kept
// handler lets a test act as the plug-in: componentHandler()->performEdit(id, value).
//
// Identifiers that are not in the parameter list make valueToString, stringToValue and
// setNormalizedValue answer resultInvalidArgument (the call is still recorded) and
// getNormalizedValue answer 0. Describe calls beyond the configured lists answer
// resultInvalidArgument whatever the count overrides claim.
//
// getControllerAssignment may be called on the render thread: it only logs and looks up the
// table, never allocating or locking.
#pragma once

#include "testsupport/mockconfig.h"
#include "testsupport/mockconnectionpoint.h"

#include "orvanne/funknown.h"
#include "orvanne/mox/connectionpoint.h"
#include "orvanne/mox/editcontroller.h"
#include "orvanne/mox/midimapping.h"
#include "orvanne/mox/noteexpression.h"
#include "orvanne/mox/unitinfo.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class MockObject;
class MockPlugin;

// One call of setNormalizedValue (or valueToString: the value to convert).
struct ParameterValueCall {
    Orvanne::Mox::ParameterId id = 0;
    Orvanne::Mox::ParamValue value = 0;
    bool operator==(const ParameterValueCall&) const = default;
};

// One call of unitForChannel.
struct UnitForChannelCall {
    int32 mediaType = 0;
    int32 direction = 0;
    int32 busIndex = 0;
    int32 channel = 0;
    bool operator==(const UnitForChannelCall&) const = default;
};

class MockController : public Orvanne::Mox::IEditController,
                       public Orvanne::Mox::IEditController2,
                       public Orvanne::Mox::IUnitInfo,
                       public Orvanne::Mox::IMidiMapping,
                       public Orvanne::Mox::INoteExpressionController,
                       public Orvanne::Mox::INoteExpressionPhysicalUIMapping,
                       public MockConnectionPoint {
public:
    // ---- inspection and driving [main-thread] ----
    int32 referenceCount() const;
    const FUID& createdAsClass() const { return classId; }

    bool isStarted() const;
    Orvanne::FUnknown* hostContext() const;
    // The handler kept from attachComponentHandler, or null.
    Orvanne::Mox::IComponentHandler* componentHandler() const;
    // Every handler attachComponentHandler received, null included, in order.
    std::vector<Orvanne::Mox::IComponentHandler*> attachedHandlers() const;

    // The current normalised value of a parameter (0 for an unknown one); setValue changes it
    // as the plug-in would on its own, without logging (then tell the host, e.g. through
    // componentHandler()->restartComponent(restartParameterValues)).
    Orvanne::Mox::ParamValue normalizedValue(Orvanne::Mox::ParameterId id) const;
    void setValue(Orvanne::Mox::ParameterId id, Orvanne::Mox::ParamValue value);

    std::vector<ParameterValueCall> setNormalizedValueCalls() const;
    std::vector<ParameterValueCall> valueToStringCalls() const;
    // The texts stringToValue received, up to their terminators.
    std::vector<std::u16string> stringToValueTexts() const;
    std::vector<std::vector<std::uint8_t>> loadedComponentStates() const;
    std::vector<std::vector<std::uint8_t>> loadedStates() const;
    std::vector<std::uint8_t> currentState() const;
    std::vector<int32> knobModes() const;
    std::vector<std::string> editorViewNames() const;  // "(null)" for a null name
    std::vector<UnitForChannelCall> unitForChannelCalls() const;

    // ---- IPluginBase ----
    Orvanne::ResultCode startUp(Orvanne::FUnknown* context) override;
    Orvanne::ResultCode shutDown() override;
    // ---- IEditController ----
    Orvanne::ResultCode loadComponentState(Orvanne::IBStream* state) override;
    Orvanne::ResultCode loadState(Orvanne::IBStream* state) override;
    Orvanne::ResultCode saveState(Orvanne::IBStream* state) override;
    int32 countParameters() override;
    Orvanne::ResultCode describeParameter(int32 index, Orvanne::Mox::ParameterInfo& info) override;
    Orvanne::ResultCode valueToString(Orvanne::Mox::ParameterId id, Orvanne::Mox::ParamValue value,
                                      Orvanne::String128 text) override;
    Orvanne::ResultCode stringToValue(Orvanne::Mox::ParameterId id, const char16_t* text,
                                      Orvanne::Mox::ParamValue& value) override;
    Orvanne::Mox::ParamValue normalizedToPlain(Orvanne::Mox::ParameterId id, Orvanne::Mox::ParamValue normalized) override;
    Orvanne::Mox::ParamValue plainToNormalized(Orvanne::Mox::ParameterId id, Orvanne::Mox::ParamValue plain) override;
    Orvanne::Mox::ParamValue getNormalizedValue(Orvanne::Mox::ParameterId id) override;
    Orvanne::ResultCode setNormalizedValue(Orvanne::Mox::ParameterId id, Orvanne::Mox::ParamValue value) override;
    Orvanne::ResultCode attachComponentHandler(Orvanne::Mox::IComponentHandler* handler) override;
    Orvanne::IPlugView* createEditorView(const char* name) override;
    // ---- IEditController2 ----
    Orvanne::ResultCode chooseKnobMode(int32 mode) override;
    // ---- IUnitInfo ----
    int32 countUnits() override;
    Orvanne::ResultCode describeUnit(int32 index, Orvanne::Mox::UnitInfo& info) override;
    int32 countProgramLists() override;
    Orvanne::ResultCode describeProgramList(int32 listIndex, Orvanne::Mox::ProgramListRecord& info) override;
    Orvanne::ResultCode programName(int32 listId, int32 programIndex, Orvanne::String128 name) override;
    Orvanne::ResultCode programAttribute(int32 listId, int32 programIndex, const char* attributeId,
                                         Orvanne::String128 value) override;
    Orvanne::ResultCode hasProgramPitchNames(int32 listId, int32 programIndex) override;
    Orvanne::ResultCode programPitchName(int32 listId, int32 programIndex, int16 pitch,
                                         Orvanne::String128 name) override;
    int32 selectedUnit() override;
    Orvanne::ResultCode selectUnit(int32 unitId) override;
    Orvanne::ResultCode unitForChannel(int32 mediaType, int32 direction, int32 busIndex, int32 channel,
                                       int32& unitId) override;
    // ---- IMidiMapping [any-thread, render-safe] ----
    Orvanne::ResultCode getControllerAssignment(int32 busIndex, int16 channel, int16 controller,
                                                Orvanne::Mox::ParameterId& id) override;
    // ---- INoteExpressionController ----
    int32 getNoteExpressionTypeCount(int32 busIndex, int16 channel) override;
    Orvanne::ResultCode getNoteExpressionTypeInfo(int32 busIndex, int16 channel, int32 index,
                                                  Orvanne::Mox::NoteExpressionInfoRecord& info) override;
    // ---- INoteExpressionPhysicalUIMapping ----
    Orvanne::ResultCode getPhysicalUIMappings(int32 busIndex, int16 channel,
                                              Orvanne::Mox::PhysicalUIMappingList& list) override;
    // ---- IConnectionPoint: MockConnectionPoint, with ControllerConfig::connectResult ----

protected:
    MockController(MockObject& counted, MockPlugin& plugin, const FUID& classId);
    virtual ~MockController();

    // Answers IEditController and the optional interfaces the configuration grants (and logs
    // the query); resultNoInterface otherwise, without touching obj. withBase: also IPluginBase,
    // FUnknown and IConnectionPoint (a single object answers those through its component half).
    Orvanne::ResultCode queryControllerInterface(const Orvanne::TUID iid, void** obj, bool withBase);

    const ControllerConfig& config() const;

private:
    void log(const char* operation) const;
    const ProgramListConfig* programList(int32 listId) const;

    MockObject& counted;
    MockPlugin& owner;
    const FUID classId;

    mutable std::mutex mutex;
    bool started = false;
    Orvanne::FUnknown* context = nullptr;
    Orvanne::Mox::IComponentHandler* handler = nullptr;
    std::vector<Orvanne::Mox::IComponentHandler*> handlers;
    std::map<Orvanne::Mox::ParameterId, Orvanne::Mox::ParamValue> values;
    std::vector<std::uint8_t> state;
    std::vector<ParameterValueCall> setCalls;
    std::vector<ParameterValueCall> toStringCalls;
    std::vector<std::u16string> texts;
    std::vector<std::vector<std::uint8_t>> componentStates;
    std::vector<std::vector<std::uint8_t>> loaded;
    std::vector<int32> knobs;
    std::vector<std::string> viewNames;
    std::vector<UnitForChannelCall> channelCalls;
    int32 currentUnit = Orvanne::Mox::rootUnitId;
};

} // namespace testsupport
