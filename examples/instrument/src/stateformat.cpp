/*
 * Writes and reads the saved states of the processor and the controller, each marked with its own
 * tag and version. A processor state holds the program number followed by the continuous values in
 * a fixed order. Readers check everything before they touch the caller's data, so a failed read
 * leaves it as it was.
 */
#include "examples/instrument/stateformat.h"

#include "examples/programchange.h"
#include "examples/statestream.h"
#include "examples/instrument/noteexpression.h"
#include "examples/instrument/programs.h"

#include <iterator>

namespace Orvanne::Examples::Instrument {
namespace {

constexpr char processorTag[4] = {'O', 'I', 'P', 'r'};
constexpr char controllerTag[4] = {'O', 'I', 'C', 'o'};
constexpr int32 processorVersion = 2;
constexpr int32 controllerVersion = 1;

// The continuous values in the order the blob holds them; version 1 ends before Pitch Bend.
constexpr Mox::ParameterId savedValues[] = {attackId, releaseId, brightnessId, volumeId, mpeId, pitchBendId};
// Counts leading entries of savedValues, so new values belong at the end, under a higher version;
// reordering would assign stored numbers to the wrong parameters.
constexpr std::size_t savedInVersion1 = 5;

} // namespace

bool writeProcessorState(IBStream* stream, const ParameterValues& values) {
    StateWriter writer(stream);
    writer.header(processorTag, processorVersion);
    // Stored as a whole number, so the saved choice does not depend on how programs are spread
    // over the normalized range.
    writer.writeInt32(programFromNormalized(values[programId], programCount));
    for (Mox::ParameterId id : savedValues) writer.writeDouble(values[id]);
    return writer.ok();
}

bool readProcessorState(IBStream* stream, ParameterValues& values) {
    StateReader reader(stream);
    if (!reader.header(processorTag, processorVersion)) return false;
    ParameterValues read = values;
    int32 program = 0;
    if (!reader.readInt32(program) || program < 0 || program >= programCount) return false;
    read[programId] = normalizedFromProgram(program, programCount);
    // A state from before Pitch Bend was saved with the wheel at rest.
    read[pitchBendId] = findParameter(pitchBendId)->defaultValue;
    // A version 1 state yields five values and keeps the Pitch Bend default set above; later ones
    // yield all six.
    const std::size_t count = reader.version() == 1 ? savedInVersion1 : std::size(savedValues);
    for (std::size_t i = 0; i < count; ++i) {
        double value = 0;
        if (!reader.readDouble(value) || value < 0.0 || value > 1.0) return false;
        read[savedValues[i]] = value;
    }
    values = read;
    return true;
}

bool writeControllerState(IBStream* stream, const ControllerSettings& settings) {
    StateWriter writer(stream);
    writer.header(controllerTag, controllerVersion);
    writer.writeInt32(settings.tuningRange);
    return writer.ok();
}

bool readControllerState(IBStream* stream, ControllerSettings& settings) {
    StateReader reader(stream);
    if (!reader.header(controllerTag, controllerVersion)) return false;
    int32 range = 0;
    if (!reader.readInt32(range) || range < minimumTuningRange || range > maximumTuningRange) return false;
    settings.tuningRange = range;
    return true;
}

} // namespace Orvanne::Examples::Instrument
