/*
 * Writes and reads the two saved blobs through StateWriter and StateReader. Each begins with a tag
 * and a version, and the processor's continues with one double. Writers report success once, at
 * the end, through ok().
 */
#include "examples/midieffect/stateformat.h"

#include "examples/statestream.h"

namespace Orvanne::Examples::MidiEffect {
namespace {

// A reader asks for its own half's tag, which keeps the processor's and the controller's blobs
// from being taken for each other.
constexpr char processorTag[4] = {'O', 'M', 'P', 'r'};
constexpr char controllerTag[4] = {'O', 'M', 'C', 'o'};
constexpr int32 processorVersion = 1;
constexpr int32 controllerVersion = 1;

} // namespace

bool writeProcessorState(IBStream* stream, Mox::ParamValue transpose) {
    StateWriter writer(stream);
    writer.header(processorTag, processorVersion);
    writer.writeDouble(transpose);
    return writer.ok();
}

bool readProcessorState(IBStream* stream, Mox::ParamValue& transpose) {
    StateReader reader(stream);
    double value = 0;
    // The tests follow the order of the blob and stop at the first failure, so the double is read
    // only after the header has matched.
    if (!reader.header(processorTag, processorVersion) || !reader.readDouble(value) || value < 0.0 || value > 1.0)
        return false;
    // The caller's variable is assigned only here, which lets loadState and loadComponentState
    // keep their old value on a refusal.
    transpose = value;
    return true;
}

bool writeControllerState(IBStream* stream) {
    StateWriter writer(stream);
    writer.header(controllerTag, controllerVersion);
    return writer.ok();
}

bool readControllerState(IBStream* stream) {
    StateReader reader(stream);
    return reader.header(controllerTag, controllerVersion);
}

} // namespace Orvanne::Examples::MidiEffect
