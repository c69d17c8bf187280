// The description of a mock plug-in: plain structs that a test fills (or takes from
// mockpresets.h and changes) before it creates the plug-in's factory.
//
// Every answer the wrapper reads can be set here, including wrong ones: failing calls (a
// ResultCode other than resultOk), absurd counts (the optional count overrides answer whatever
// they hold, negative or huge, while describe calls beyond the real lists answer
// resultInvalidArgument), and missing interfaces or objects.
//
// Texts are UTF-8 here and reach the plug-in records as UTF-16, cut to fit their buffers.
#pragma once

#include "orvanne/fuid.h"
#include "orvanne/mox/component.h"
#include "orvanne/mox/editcontroller.h"
#include "orvanne/mox/noteexpression.h"
#include "orvanne/mox/processdata.h"
#include "orvanne/mox/unitinfo.h"
#include "orvanne/plugview.h"
#include "orvanne/pluginbase.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class MockView;

using Orvanne::FUID;
using Orvanne::int16;
using Orvanne::int32;
using Orvanne::ResultCode;
using Orvanne::uint32;
using Orvanne::resultOk;

// ---- Factory ---------------------------------------------------------------------------------

// What a class of the factory creates.
enum class MockClassKind {
    component,  // the processing component (or the single object, see PluginConfig::singleObject)
    controller, // the edit controller
    nothing,    // a class the factory lists but cannot create (createObject answers resultFalse)
};

struct ClassConfig {
    FUID classId{};
    std::string category{}; // e.g. Orvanne::audioModuleClassCategory
    std::string name{};
    MockClassKind kind = MockClassKind::component;
    ResultCode describeResult = resultOk; // describeClass / describeClassExtended
    ResultCode createResult = resultOk;   // createObject answers this, with null, when not resultOk
    bool createAnswersNull = false;       // misbehaviour: createObject answers resultOk with null
    // Misbehaviour: createObject hands out the object it made first, for as long as that lives,
    // to every caller (a plug-in that keeps one instance and gives it to every audio unit).
    bool sameObjectEveryTime = false;
};

struct FactoryConfig {
    bool answersFactory2 = true;        // false: a factory with IPluginFactory only
    std::optional<int32> classCount;    // overrides classCount() (absurd values welcome)
    std::vector<ClassConfig> classes{};   // in the factory's order
    std::string vendor = "Orvanne Test";
};

// ---- Processing component ----------------------------------------------------------------------

struct BusConfig {
    std::string name{};
    Orvanne::Mox::SpeakerArrangement arrangement = Orvanne::Mox::arrangementStereo;
    // The channel count put in the BusRecord; unset: the arrangement's number of channels.
    std::optional<int32> channelCount{};
    int32 busType = Orvanne::Mox::busTypeMain;
    uint32 flags = Orvanne::Mox::busFlagDefaultActive;
    ResultCode describeResult = resultOk;    // describeBus
    ResultCode arrangementResult = resultOk; // busArrangement (audio buses)
};

// Called by processBlock after the call was recorded; its answer is processBlock's. It runs on the
// render thread: it must not allocate or lock when render paths are checked for that.
using ProcessCallback = std::function<ResultCode(Orvanne::Mox::ProcessData&)>;

struct ComponentConfig {
    std::vector<BusConfig> audioInputs{};
    std::vector<BusConfig> audioOutputs{};
    std::vector<BusConfig> eventInputs{};
    std::vector<BusConfig> eventOutputs{};
    // Override countBuses for one kind of bus (absurd values welcome).
    std::optional<int32> audioInputCount{};
    std::optional<int32> audioOutputCount{};
    std::optional<int32> eventInputCount{};
    std::optional<int32> eventOutputCount{};

    bool answersComponent = true;       // false: the object answers IAudioProcessor but not IComponent
    bool answersPluginBase = true;      // false: not even IPluginBase (startUp cannot be reached)
    bool answersConnectionPoint = true; // IConnectionPoint

    ResultCode startUpResult = resultOk;
    ResultCode shutDownResult = resultOk;
    FUID controllerClassId{};             // the class controllerClassId answers
    ResultCode controllerClassIdResult = resultOk;

    // saveState writes the current state (first these bytes, later whatever loadState read
    // successfully) and then answers saveStateResult: a failure after writing is "wrote some
    // bytes, then failed".
    std::vector<std::uint8_t> stateBytes{};
    ResultCode saveStateResult = resultOk;
    ResultCode loadStateResult = resultOk;

    uint32 latencySamples = 0;
    uint32 tailSamples = 0;
    bool supports64BitSamples = false;  // canProcessSampleSize(sampleSize64)

    ResultCode applyBusArrangementsResult = resultOk; // a refusal keeps the arrangements as they were
    ResultCode setBusActiveResult = resultOk;
    ResultCode configureProcessingResult = resultOk;
    ResultCode activateResult = resultOk;
    ResultCode enableProcessingResult = resultOk;
    // Misbehaviour: these calls ("configureProcessing", "activate", "enableProcessing") throw
    // std::runtime_error once they are recorded, changing nothing.
    std::vector<std::string> throwingCalls{};
    ResultCode connectResult = resultOk;    // connectTo (the peer is kept only on resultOk)
    ResultCode processResult = resultOk;    // when there is no callback
    ProcessCallback onProcess{};              // optional

    // How many processBlock snapshots are kept (the latest ones); the storage is made when the
    // component is created, so recording never allocates.
    int32 processRecordCapacity = 16;
};

// ---- Edit controller ---------------------------------------------------------------------------

struct ProgramListConfig {
    int32 id = 0;
    std::string name{};
    std::vector<std::string> programNames{};
    std::optional<int32> programCount{};      // overrides the record's programCount
    std::vector<int32> failingPrograms{};     // programName answers resultFalse for these indices
    ResultCode describeResult = resultOk;   // describeProgramList
};

// unitForChannel answers unitId for (mediaType, direction, busIndex, channel); channel -1 matches
// every channel.
struct ChannelUnit {
    int32 mediaType = Orvanne::Mox::mediaTypeEvent;
    int32 direction = Orvanne::Mox::directionInput;
    int32 busIndex = 0;
    int32 channel = -1;
    int32 unitId = 0;
};

// getControllerAssignment answers parameterId for (busIndex, channel, controller); channel -1
// matches every channel.
struct MidiAssignment {
    int32 busIndex = 0;
    int16 channel = -1;
    int16 controller = 0;
    Orvanne::Mox::ParameterId parameterId = 0;
};

struct PhysicalUIAnswer {
    uint32 physicalUIType = Orvanne::Mox::physicalUIXMovement;
    Orvanne::Mox::NoteExpressionTypeId noteExpressionType = 0;
};

struct ViewConfig {
    std::vector<std::string> platformTypes = {"NSView"}; // supportsPlatformType answers resultOk
    Orvanne::ViewRect size{0, 0, 600, 400};              // querySize
    // A successful applySize becomes the size querySize answers when it returns (after
    // onApplySize), as an editor lays itself out at the end of its handler.
    bool applySizeAdopts = true;
    ResultCode attachResult = resultOk;
    bool attachThrows = false; // attachToParent throws std::runtime_error (after it was recorded)
    ResultCode detachResult = resultOk;
    ResultCode querySizeResult = resultOk;
    ResultCode applySizeResult = resultOk;
    ResultCode setPlugFrameResult = resultOk;
    // Called after each applySize is recorded, outside the view's lock, with the size given: a
    // test plays an editor that answers a new size, e.g. by asking to be resized
    // (view.requestResize).
    std::function<void(MockView& view, const Orvanne::ViewRect& size)> onApplySize{};
};

struct ControllerConfig {
    ResultCode startUpResult = resultOk;
    ResultCode shutDownResult = resultOk;
    // Called by shutDown after it was recorded, on the caller's thread: a test plays a plug-in
    // that stops and joins a thread of its own there.
    std::function<void()> onShutDown{};

    // Parameters, in the order describeParameter gives them; current values start at each
    // defaultValue.
    std::vector<Orvanne::Mox::ParameterInfo> parameters{};
    std::optional<int32> parameterCount{};          // overrides countParameters
    std::vector<int32> failingParameterIndices{};   // describeParameter answers resultFalse
    ResultCode setNormalizedValueResult = resultOk; // for known identifiers

    // Text forms: valueToString writes the value with valueTextDecimals decimals, then a space and
    // valueTextUnit when that is not empty ("0.50 dB"); stringToValue reads the leading number.
    ResultCode valueToStringResult = resultOk;
    ResultCode stringToValueResult = resultOk;
    // Called by valueToString after it was recorded, on the caller's thread: a test plays a
    // plug-in that is slow to answer.
    std::function<void()> onValueToString{};
    int32 valueTextDecimals = 2;
    std::string valueTextUnit{};

    // Controller state: as ComponentConfig's stateBytes / saveStateResult / loadStateResult.
    std::vector<std::uint8_t> stateBytes{};
    ResultCode saveStateResult = resultOk;
    ResultCode loadStateResult = resultOk;
    ResultCode loadComponentStateResult = resultOk;
    // Called after loadComponentState read its stream, with that stream: a test plays a plug-in
    // that keeps the stream (addRef) and uses it later.
    std::function<void(Orvanne::IBStream* stream)> onLoadComponentState{};
    ResultCode attachComponentHandlerResult = resultOk;
    // Answers resultFalse to attachComponentHandler(nullptr) and keeps the handler it has.
    bool keepsHandlerWhenDetached = false;

    // Optional interfaces the controller answers.
    bool answersController2 = false;
    bool answersUnitInfo = false;
    bool answersMidiMapping = false;
    bool answersNoteExpression = false;
    bool answersPhysicalUIMapping = false;
    bool answersConnectionPoint = true;
    ResultCode connectResult = resultOk;

    // IUnitInfo
    std::vector<Orvanne::Mox::UnitInfo> units{};
    std::optional<int32> unitCount{};
    std::vector<int32> failingUnitIndices{};
    std::vector<ProgramListConfig> programLists{};
    std::optional<int32> programListCount{};
    std::vector<ChannelUnit> channelUnits{};

    // IMidiMapping
    std::vector<MidiAssignment> midiAssignments{};

    // INoteExpressionController (the same list for every bus and channel)
    std::vector<Orvanne::Mox::NoteExpressionInfoRecord> noteExpressions{};
    std::optional<int32> noteExpressionCount{};
    std::vector<int32> failingNoteExpressionIndices{};

    // INoteExpressionPhysicalUIMapping: entries of the list whose physicalUIType has an answer get
    // its type; the others are left as they came.
    std::vector<PhysicalUIAnswer> physicalUIMappings{};
    ResultCode physicalUIMappingResult = resultOk;
    // Called on the caller's thread after a successful getPhysicalUIMappings filled the list: a
    // test plays a plug-in whose answer changes, per calling thread say.
    std::function<void(Orvanne::Mox::PhysicalUIMappingList& list)> onPhysicalUIMappings{};

    // createEditorView("editor"): a view of this description; unset: null.
    std::optional<ViewConfig> editor{};
};

// ---- The whole plug-in -------------------------------------------------------------------------

struct PluginConfig {
    FactoryConfig factory{};
    ComponentConfig component{};
    ControllerConfig controller{};
    // true: the component class creates one object that also answers IEditController and the
    // controller's optional interfaces, with one reference count.
    bool singleObject = false;
    // Misbehaviour: every mock object's queryInterface claims these interfaces (resultOk) but
    // stores null.
    std::vector<FUID> okButNullInterfaces{};
};

// Builders for the plug-in records.
Orvanne::Mox::ParameterInfo makeParameter(Orvanne::Mox::ParameterId id, const std::string& title,
                                          int32 unitId = Orvanne::Mox::rootUnitId,
                                          int32 flags = Orvanne::Mox::ParameterInfo::flagAutomatable,
                                          int32 stepCount = 0, double defaultValue = 0.0,
                                          const std::string& unitLabel = "");
Orvanne::Mox::UnitInfo makeUnit(int32 id, int32 parentId, const std::string& name,
                                int32 programListId = Orvanne::Mox::noProgramListId);
Orvanne::Mox::NoteExpressionInfoRecord makeNoteExpression(Orvanne::Mox::NoteExpressionTypeId typeId,
                                                          const std::string& title, double minimum,
                                                          double maximum, double defaultValue = 0.0,
                                                          int32 stepCount = 0);

// Copies a UTF-8 text into a plug-in text buffer of `units` UTF-16 units, cut to units - 1 and
// zero-terminated.
void copyText(const std::string& utf8, char16_t* buffer, std::size_t units);

} // namespace testsupport
