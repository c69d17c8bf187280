// Controller: the MIDI transposer's edit controller: its one parameter, no units, programs or
// editor (hosts show their own view of the parameter).
#pragma once

#include "examples/connectionpeer.h"
#include "examples/midieffect/parameters.h"
#include "orvanne/implements.h"
#include "orvanne/iptr.h"
#include "orvanne/mox/connectionpoint.h"
#include "orvanne/mox/editcontroller.h"

namespace Orvanne::Examples::MidiEffect {

// [main-thread] unless tagged otherwise.
class Controller final : public Implements<Mox::IEditController, Mox::IConnectionPoint> {
public:
    // A new controller holding one reference for the caller. [any-thread]
    static FUnknown* create();

    // ---- IPluginBase ----
    // A null context is refused; a second startUp answers resultFalse.
    ResultCode startUp(FUnknown* context) override;
    ResultCode shutDown() override;

    // ---- IEditController ----
    // Takes the processor's value (its saveState blob).
    ResultCode loadComponentState(IBStream* state) override;
    ResultCode loadState(IBStream* state) override;
    ResultCode saveState(IBStream* state) override;
    int32 countParameters() override;
    ResultCode describeParameter(int32 index, Mox::ParameterInfo& info) override;
    // [any-thread]
    ResultCode valueToString(Mox::ParameterId id, Mox::ParamValue value, String128 text) override;
    // [any-thread]
    ResultCode stringToValue(Mox::ParameterId id, const char16_t* text, Mox::ParamValue& value) override;
    // Semitones.
    Mox::ParamValue normalizedToPlain(Mox::ParameterId id, Mox::ParamValue normalized) override;
    Mox::ParamValue plainToNormalized(Mox::ParameterId id, Mox::ParamValue plain) override;
    // 0 for an unknown parameter.
    Mox::ParamValue getNormalizedValue(Mox::ParameterId id) override;
    // Unknown parameter: resultInvalidArgument; the value is kept on a whole step.
    ResultCode setNormalizedValue(Mox::ParameterId id, Mox::ParamValue value) override;
    ResultCode attachComponentHandler(Mox::IComponentHandler* handler) override;
    // No editor: null for every name.
    IPlugView* createEditorView(const char* name) override;

    // ---- IConnectionPoint ----
    ResultCode connectTo(Mox::IConnectionPoint* other) override;
    ResultCode disconnectFrom(Mox::IConnectionPoint* other) override;
    // The processor sends nothing the controller needs: any message is answered resultFalse.
    ResultCode notify(Mox::IMessage* message) override;

private:
    Controller() = default;
    ~Controller() = default;

    IPtr<FUnknown> hostContext;
    IPtr<Mox::IComponentHandler> componentHandler;
    ConnectionPeer peer;
    Mox::ParamValue transpose = 0.5;
};

} // namespace Orvanne::Examples::MidiEffect
