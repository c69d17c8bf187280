// EffectController: the effect's edit controller. It describes the parameters in the units
// "Output" and "Tone" below the root unit, converts values to text and back, owns the factory
// program list (of the root unit) with its program-change parameter, maps MIDI controller 7 of
// every channel to Gain and keeps its own small state.
//
// Towards the host: choosing a program sets the program's values here and asks the host to read
// every value again (restartComponent(restartParameterValues)); a new Lookahead is first sent to
// the processor through the connection, then announced (restartComponent(restartLatency)), so the
// latency the host reads at once is already the new one.
//
// The values live in SharedParameters, shared with the editor (createEditorView("editor")), which
// reads them on its own thread and edits them from there; whatever sets a value here redraws an
// open editor.
#pragma once

#include "examples/connectionpeer.h"
#include "examples/effect/effectchain.h"
#include "examples/effect/editor/sharedparameters.h"
#include "orvanne/implements.h"
#include "orvanne/iptr.h"
#include "orvanne/mox/connectionpoint.h"
#include "orvanne/mox/editcontroller.h"
#include "orvanne/mox/midimapping.h"
#include "orvanne/mox/unitinfo.h"

#include <memory>

namespace Orvanne::Examples::Effect {

class EffectController final
    : public Implements<Mox::IEditController, Mox::IUnitInfo, Mox::IMidiMapping, Mox::IConnectionPoint> {
public:
    // A new controller holding one reference for the caller. [any-thread]
    static FUnknown* create();

    // ---- IPluginBase [main-thread]
    // A null context is refused (resultInvalidArgument).
    ResultCode startUp(FUnknown* context) override;
    // Forgets the host context, the component handler and the connected processor.
    ResultCode shutDown() override;

    // ---- IEditController [main-thread unless tagged]
    // Reads the processor's state format; a refused state (resultFalse) changes nothing.
    ResultCode loadComponentState(IBStream* state) override;
    ResultCode loadState(IBStream* state) override;
    ResultCode saveState(IBStream* state) override;
    int32 countParameters() override;
    ResultCode describeParameter(int32 index, Mox::ParameterInfo& info) override;
    // [any-thread] Unknown parameter or null text: resultInvalidArgument.
    ResultCode valueToString(Mox::ParameterId id, Mox::ParamValue value, String128 text) override;
    // [any-thread] Text that cannot be read: resultFalse, value untouched.
    ResultCode stringToValue(Mox::ParameterId id, const char16_t* text, Mox::ParamValue& value) override;
    Mox::ParamValue normalizedToPlain(Mox::ParameterId id, Mox::ParamValue normalized) override;
    Mox::ParamValue plainToNormalized(Mox::ParameterId id, Mox::ParamValue plain) override;
    // 0 for an unknown parameter.
    Mox::ParamValue getNormalizedValue(Mox::ParameterId id) override;
    // Unknown parameter or not a number: resultInvalidArgument; other values are clamped to 0..1.
    // The program-change parameter sets its program's values; Lookahead tells the processor and
    // the host (see above).
    ResultCode setNormalizedValue(Mox::ParameterId id, Mox::ParamValue value) override;
    ResultCode attachComponentHandler(Mox::IComponentHandler* handler) override;
    // "editor": a new EffectEditor over this controller's values; any other name: null.
    IPlugView* createEditorView(const char* name) override;

    // ---- IUnitInfo [main-thread]
    int32 countUnits() override;
    ResultCode describeUnit(int32 index, Mox::UnitInfo& info) override;
    int32 countProgramLists() override;
    ResultCode describeProgramList(int32 listIndex, Mox::ProgramListRecord& info) override;
    ResultCode programName(int32 listId, int32 program, String128 name) override;
    ResultCode programAttribute(int32 listId, int32 program, const char* attributeId, String128 value) override;
    ResultCode hasProgramPitchNames(int32 listId, int32 program) override;
    ResultCode programPitchName(int32 listId, int32 program, int16 pitch, String128 name) override;
    int32 selectedUnit() override;
    ResultCode selectUnit(int32 unitId) override;
    // Every channel of the event input is handled by the root unit.
    ResultCode unitForChannel(int32 mediaType, int32 direction, int32 busIndex, int32 channel,
                              int32& unitId) override;

    // ---- IMidiMapping [any-thread] Control change 7 of any channel of event bus 0 is Gain.
    ResultCode getControllerAssignment(int32 busIndex, int16 channel, int16 controller, Mox::ParameterId& id) override;

    // ---- IConnectionPoint [main-thread]
    ResultCode connectTo(Mox::IConnectionPoint* other) override;
    ResultCode disconnectFrom(Mox::IConnectionPoint* other) override;
    // The processor sends nothing: resultFalse (null: resultInvalidArgument).
    ResultCode notify(Mox::IMessage* message) override;

private:
    EffectController();
    ~EffectController() = default;

    void selectProgram(int32 program);
    void setLookahead(Mox::ParamValue value);
    // Asks the host to read again what flags name; nothing without a handler.
    void restart(int32 flags);

    IPtr<FUnknown> hostContext;
    ConnectionPeer processor;
    // Also holds the component handler; open editors share it.
    const std::shared_ptr<SharedParameters> values = std::make_shared<SharedParameters>();
    int32 selectedUnitId = Mox::rootUnitId;
};

} // namespace Orvanne::Examples::Effect
