/*
 * Answers the host's questions about the transposer's one parameter and keeps the edit side's own
 * copy of its normalised value. Descriptions, text and unit conversions are passed on to the
 * functions of parameters.h, and blobs to those of stateformat.h. The copy changes through
 * loadComponentState, which reads the processor's blob, and through setNormalizedValue. The host
 * context taken in startUp is held until shutDown.
 */
#include "examples/midieffect/controller.h"

#include "examples/midieffect/stateformat.h"

namespace Orvanne::Examples::MidiEffect {

using namespace Mox;

FUnknown* Controller::create() { return static_cast<IEditController*>(new Controller()); }

ResultCode Controller::startUp(FUnknown* context) {
    if (!context) return resultInvalidArgument;
    // A held context marks the controller as started, so a second call keeps the first one;
    // shutDown clears it and startUp can then succeed again.
    if (hostContext) return resultFalse;
    hostContext = IPtr<FUnknown>::shared(context);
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
    // This is the processor's blob, not the controller's own. The value is taken as stored,
    // without snapping to a step, and a refused blob leaves the old one.
    return readProcessorState(state, transpose) ? resultOk : resultFalse;
}

ResultCode Controller::loadState(IBStream* state) {
    if (!state) return resultInvalidArgument;
    return readControllerState(state) ? resultOk : resultFalse;
}

ResultCode Controller::saveState(IBStream* state) {
    if (!state) return resultInvalidArgument;
    return writeControllerState(state) ? resultOk : resultFalse;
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
    // An unknown identifier gives 0.0, which is also the plain value of no transposition, so the
    // answer alone does not tell the two apart.
    return findParameter(id) ? semitonesFromNormalized(normalized) : 0.0;
}

ParamValue Controller::plainToNormalized(ParameterId id, ParamValue plain) {
    return findParameter(id) ? normalizedFromSemitones(plain) : 0.0;
}

ParamValue Controller::getNormalizedValue(ParameterId id) { return findParameter(id) ? transpose : 0.0; }

ResultCode Controller::setNormalizedValue(ParameterId id, ParamValue value) {
    if (!findParameter(id)) return resultInvalidArgument;
    // Going to semitones and back snaps the value to a step: 0.51 * 48 = 24.48 rounds to step 24,
    // which is 0 semitones and is stored as 0.5.
    transpose = normalizedFromSemitones(semitonesFromNormalized(value));
    return resultOk;
}

ResultCode Controller::attachComponentHandler(IComponentHandler* handler) {
    componentHandler = IPtr<IComponentHandler>::shared(handler);
    return resultOk;
}

IPlugView* Controller::createEditorView(const char*) { return nullptr; }

ResultCode Controller::connectTo(IConnectionPoint* other) { return peer.connectTo(other); }

ResultCode Controller::disconnectFrom(IConnectionPoint* other) { return peer.disconnectFrom(other); }

ResultCode Controller::notify(IMessage* message) { return message ? resultFalse : resultInvalidArgument; }

} // namespace Orvanne::Examples::MidiEffect
