/*
 * Turns the effect's parameter values and the controller's program into tagged, versioned streams
 * and back. The writer and reader of a state walk the same fields in the same order, so a change
 * to one needs the same change in the other. A failed read yields nullopt, never a half-filled
 * result.
 */
#include "examples/effect/effectstate.h"

#include "examples/effect/programs.h"
#include "examples/programchange.h"
#include "examples/statestream.h"

namespace Orvanne::Examples::Effect {
namespace {

// The normalised values in the processor state, in their order.
constexpr ParamIndex savedParameters[] = {bypassIndex, gainIndex, mixIndex, cutoffIndex, lookaheadIndex};

bool validProgram(int32 program) { return program >= 0 && program < programCount; }

} // namespace

bool writeProcessorState(IBStream* stream, const ParameterValues& values) {
    StateWriter writer(stream);
    writer.header(processorStateTag, processorStateVersion);
    // Stored as an index, so the normalised value is worked out again from programCount on
    // reading.
    writer.writeInt32(programFor(values[programIndex]));
    for (ParamIndex index : savedParameters) writer.writeDouble(values[index]);
    return writer.ok();
}

std::optional<ParameterValues> readProcessorState(IBStream* stream, const ParameterValues& base) {
    StateReader reader(stream);
    if (!reader.header(processorStateTag, processorStateVersion)) return std::nullopt;
    // Values that are not in the stream, such as the output level, keep what base holds.
    ParameterValues values = base;
    int32 program = 0;
    if (!reader.readInt32(program) || !validProgram(program)) return std::nullopt;
    values[programIndex] = normalizedFromProgram(program, programCount);
    for (ParamIndex index : savedParameters) {
        double value = 0;
        // One value below 0 or above 1 rejects the whole state; base stays untouched.
        if (!reader.readDouble(value) || value < 0.0 || value > 1.0) return std::nullopt;
        values[index] = value;
    }
    return values;
}

bool writeControllerState(IBStream* stream, int32 program) {
    StateWriter writer(stream);
    writer.header(controllerStateTag, controllerStateVersion);
    writer.writeInt32(program);
    return writer.ok();
}

std::optional<int32> readControllerState(IBStream* stream) {
    StateReader reader(stream);
    int32 program = 0;
    if (!reader.header(controllerStateTag, controllerStateVersion) || !reader.readInt32(program) ||
        !validProgram(program)) {
        return std::nullopt;
    }
    return program;
}

} // namespace Orvanne::Examples::Effect
