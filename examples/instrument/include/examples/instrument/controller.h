// Controller: the instrument's edit controller. Parameters in two units and the root, the program
// list owned by the Sound unit, note expression with its MPE gesture mapping, the MPE switch, and
// the MIDI mapping of a keyboard's wheel and controllers.
//
// MPE: the MPE parameter (on by default) decides how a wrapper with MPE input routes MIDI. On, the
// controller asks the host context's IMox3WrapperMPESupport to process MPE input and sets the
// lower zone: master channel 0, member channels 1 to 15, so each member channel's pitch bend,
// pressure and slide move only the note on that channel. Off, MPE processing is switched off and
// every channel plays plainly. The switch is sent whenever the value changes (host edits, states,
// programs). A wrapper that cannot take it yet (it builds its MPE input after starting the plug-in)
// is asked again when it reads the gesture mapping, which it does once that input exists.
//
// MIDI mapping: what the wrapper does not turn into notes or note expression (every channel with
// MPE off, the master channel with MPE on) reaches parameters through it, on every channel of the
// event bus:
//   pitch bend (129)   Pitch Bend: bends every note alike, unlike a member channel's bend
//   control change 7   Volume
//   control change 74  Brightness
#pragma once

#include "examples/connectionpeer.h"
#include "examples/instrument/parameters.h"
#include "examples/instrument/stateformat.h"
#include "orvanne/implements.h"
#include "orvanne/iptr.h"
#include "orvanne/mox/connectionpoint.h"
#include "orvanne/mox/editcontroller.h"
#include "orvanne/mox/midimapping.h"
#include "orvanne/mox/noteexpression.h"
#include "orvanne/mox/unitinfo.h"

namespace Orvanne::Examples::Instrument {

// The MPE zone the controller asks for.
inline constexpr int32 mpeMasterChannel = 0;
inline constexpr int32 mpeFirstMemberChannel = 1;
inline constexpr int32 mpeLastMemberChannel = 15;

// [main-thread] unless tagged otherwise.
class Controller final : public Implements<Mox::IEditController, Mox::IUnitInfo, Mox::INoteExpressionController,
                                           Mox::INoteExpressionPhysicalUIMapping, Mox::IMidiMapping,
                                           Mox::IConnectionPoint> {
public:
    // A new controller holding one reference for the caller. [any-thread]
    static FUnknown* create();

    // ---- IPluginBase ----
    // A null context is refused; a second startUp answers resultFalse.
    ResultCode startUp(FUnknown* context) override;
    ResultCode shutDown() override;

    // ---- IEditController ----
    // Takes the processor's values (its saveState blob).
    ResultCode loadComponentState(IBStream* state) override;
    ResultCode loadState(IBStream* state) override;
    ResultCode saveState(IBStream* state) override;
    int32 countParameters() override;
    ResultCode describeParameter(int32 index, Mox::ParameterInfo& info) override;
    // [any-thread]
    ResultCode valueToString(Mox::ParameterId id, Mox::ParamValue value, String128 text) override;
    // [any-thread]
    ResultCode stringToValue(Mox::ParameterId id, const char16_t* text, Mox::ParamValue& value) override;
    Mox::ParamValue normalizedToPlain(Mox::ParameterId id, Mox::ParamValue normalized) override;
    Mox::ParamValue plainToNormalized(Mox::ParameterId id, Mox::ParamValue plain) override;
    // 0 for an unknown parameter.
    Mox::ParamValue getNormalizedValue(Mox::ParameterId id) override;
    // Unknown parameter: resultInvalidArgument. Selecting another program sets the sound's values
    // and tells the host to read them again (restartParameterValues).
    ResultCode setNormalizedValue(Mox::ParameterId id, Mox::ParamValue value) override;
    ResultCode attachComponentHandler(Mox::IComponentHandler* handler) override;
    // The instrument keeps no editor of its own: null for every name. Hosts then show their own
    // view of its parameters.
    IPlugView* createEditorView(const char* name) override;

    // ---- IUnitInfo ----
    int32 countUnits() override;
    ResultCode describeUnit(int32 index, Mox::UnitInfo& info) override;
    int32 countProgramLists() override;
    ResultCode describeProgramList(int32 listIndex, Mox::ProgramListRecord& info) override;
    ResultCode programName(int32 listId, int32 programIndex, String128 name) override;
    ResultCode programAttribute(int32 listId, int32 programIndex, const char* attributeId, String128 value) override;
    ResultCode hasProgramPitchNames(int32 listId, int32 programIndex) override;
    ResultCode programPitchName(int32 listId, int32 programIndex, int16 pitch, String128 name) override;
    int32 selectedUnit() override;
    ResultCode selectUnit(int32 unitId) override;
    // Every channel of the event input belongs to the Sound unit.
    ResultCode unitForChannel(int32 mediaType, int32 direction, int32 busIndex, int32 channel, int32& unitId) override;

    // ---- INoteExpressionController ----
    int32 getNoteExpressionTypeCount(int32 busIndex, int16 channel) override;
    ResultCode getNoteExpressionTypeInfo(int32 busIndex, int16 channel, int32 index,
                                         Mox::NoteExpressionInfoRecord& info) override;

    // ---- INoteExpressionPhysicalUIMapping ----
    // Fills each entry (an unknown gesture gets noteExpressionInvalid); entries null with a count
    // above 0 is refused.
    ResultCode getPhysicalUIMappings(int32 busIndex, int16 channel, Mox::PhysicalUIMappingList& list) override;

    // ---- IMidiMapping ----
    // [any-thread] The parameter a controller of a channel of event bus 0 drives (see above); any
    // other controller, bus or channel answers resultFalse and leaves id as it was.
    ResultCode getControllerAssignment(int32 busIndex, int16 channel, int16 controller, Mox::ParameterId& id) override;

    // ---- IConnectionPoint ----
    ResultCode connectTo(Mox::IConnectionPoint* other) override;
    ResultCode disconnectFrom(Mox::IConnectionPoint* other) override;
    // The processor sends nothing the controller needs: any message is answered resultFalse.
    ResultCode notify(Mox::IMessage* message) override;

    // ---- Settings of the controller's own (its state) ----
    int32 tuningRange() const { return settings.tuningRange; }
    // ± semitones of the Tuning note expression (1..96, else false); tells the host to read the
    // note expression again (restartNoteExpression).
    bool setTuningRange(int32 semitones);

private:
    Controller();
    ~Controller() = default;

    bool validNoteChannel(int32 busIndex, int32 channel) const;
    void restart(int32 flags);
    // Sends the MPE switch (and zone) to the host context; remembers a refusal to try again.
    void applyMPEMode();

    IPtr<FUnknown> hostContext;
    IPtr<Mox::IComponentHandler> componentHandler;
    ConnectionPeer peer;
    ParameterValues values;
    ControllerSettings settings;
    int32 currentUnit = 0;
    bool mpeModeSent = false;
};

} // namespace Orvanne::Examples::Instrument
