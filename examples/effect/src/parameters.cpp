/*
 * Describes the effect's parameters and converts their values between normalised, plain and text
 * form. indexOf turns an identifier into a table position, and the conversions switch on such an
 * index. valueText goes through toPlain and then formats; valueFromText parses a plain number and
 * goes back through toNormalized, while bypass and program are matched by name. Everything works
 * on its arguments and constant tables, so no order of calls is needed.
 */
#include "examples/effect/parameters.h"

#include "examples/effect/programs.h"
#include "examples/programchange.h"
#include "examples/valuetext.h"
#include "orvanne/mox/editcontroller.h"
#include "orvanne/mox/unitinfo.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Orvanne::Examples::Effect {
namespace {

using Flags = Mox::ParameterInfo::Flags;

double clampUnit(Mox::ParamValue value) {
    if (!(value > 0.0)) return 0.0; // also not a number
    return value < 1.0 ? value : 1.0;
}

double linear(double normalized, double low, double high) { return low + (high - low) * clampUnit(normalized); }

double unlinear(double plain, double low, double high) {
    if (std::isnan(plain)) return 0.0;
    // A plain value outside the range lands on the nearer end: 150 between 0 and 100 gives 1.5,
    // clamped to 1.
    return clampUnit((plain - low) / (high - low));
}

// Rounded to `decimals` places without a "-0.0".
double rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // -0.04 at one place scales to -0.4 and rounds to -0.0; adding 0.0 makes that a plain zero.
    return std::round(value * scale) / scale + 0.0;
}

} // namespace

const std::array<ParameterSpec, parameterCount>& parameterTable() {
    // Row order must follow the index constants, since indexOf returns a row's position and the
    // switches below compare it with bypassIndex, gainIndex and so on.
    static const std::array<ParameterSpec, parameterCount> table{{
        {bypassId, "Bypass", "Byp", "", 1, 0.0, Mox::rootUnitId, Flags::flagAutomatable | Flags::flagBypass},
        {gainId, "Gain", "Gain", "dB", 0, gainNormalized(0.0), outputUnitId, Flags::flagAutomatable},
        {mixId, "Mix", "Mix", "%", 0, 1.0, outputUnitId, Flags::flagAutomatable},
        {cutoffId, "Cutoff", "Cut", "Hz", 0, 1.0, toneUnitId, Flags::flagAutomatable},
        // Changes the latency, so hosts must not automate it.
        {lookaheadId, "Lookahead", "Look", "ms", 0, 0.0, Mox::rootUnitId, Flags::flagNoFlags},
        {outputLevelId, "Output Level", "Level", "dB", 0, 0.0, outputUnitId, Flags::flagReadOnly},
        {programId, "Program", "Prog", "", programCount - 1, 0.0, Mox::rootUnitId,
         Flags::flagProgramChange | Flags::flagList},
    }};
    return table;
}

std::optional<std::size_t> indexOf(Mox::ParameterId id) {
    const auto& table = parameterTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].id == id) return i;
    }
    return std::nullopt;
}

double toPlain(std::size_t index, Mox::ParamValue normalized) {
    switch (index) {
    case bypassIndex: return clampUnit(normalized) >= 0.5 ? 1.0 : 0.0;
    case gainIndex: return linear(normalized, minGainDB, maxGainDB);
    case mixIndex: return linear(normalized, 0.0, 100.0);
    // Equal steps of the normalised value multiply the frequency by equal ratios; at 0.5 the
    // result is the geometric mean of both limits.
    case cutoffIndex: return minCutoffHz * std::pow(maxCutoffHz / minCutoffHz, clampUnit(normalized));
    case lookaheadIndex: return linear(normalized, 0.0, maxLookaheadMs);
    case outputLevelIndex: return linear(normalized, minLevelDB, maxLevelDB);
    case programIndex: return programFor(clampUnit(normalized));
    default: return 0.0;
    }
}

Mox::ParamValue toNormalized(std::size_t index, double plain) {
    switch (index) {
    case bypassIndex: return plain >= 0.5 ? 1.0 : 0.0;
    case gainIndex: return unlinear(plain, minGainDB, maxGainDB);
    case mixIndex: return unlinear(plain, 0.0, 100.0);
    case cutoffIndex:
        // The negated test also catches not a number, and keeps zero and negative values away from
        // the logarithm.
        if (!(plain > minCutoffHz)) return 0.0;
        return clampUnit(std::log(plain / minCutoffHz) / std::log(maxCutoffHz / minCutoffHz));
    case lookaheadIndex: return unlinear(plain, 0.0, maxLookaheadMs);
    case outputLevelIndex: return unlinear(plain, minLevelDB, maxLevelDB);
    case programIndex:
        if (std::isnan(plain)) return 0.0;
        // Clamping comes before the cast because converting an out-of-range double to an integer
        // is undefined; clamp would let not a number through, hence the test above. Fractions are
        // dropped, so 2.9 selects program 2.
        return normalizedFromProgram(static_cast<int32>(std::clamp(plain, 0.0, double(programCount - 1))),
                                     programCount);
    default: return 0.0;
    }
}

std::string valueText(std::size_t index, Mox::ParamValue normalized) {
    const double plain = toPlain(index, normalized);
    switch (index) {
    case bypassIndex: return plain > 0.5 ? "On" : "Off";
    case gainIndex:
    case outputLevelIndex: return formatValue("%.1f dB", rounded(plain, 1));
    case mixIndex: return formatValue("%.0f %%", rounded(plain, 0));
    case cutoffIndex:
        // The unit is chosen from the rounded value: 999.6 rounds to 1000 and shows as 1.00 kHz,
        // not 1000 Hz.
        if (rounded(plain, 0) < 1000.0) return formatValue("%.0f Hz", rounded(plain, 0));
        return formatValue("%.2f kHz", rounded(plain / 1000.0, 2));
    case lookaheadIndex: return formatValue("%.1f ms", rounded(plain, 1));
    case programIndex: return programTable()[static_cast<std::size_t>(plain)].name;
    default: return {};
    }
}

std::optional<Mox::ParamValue> valueFromText(std::size_t index, const std::string& text) {
    if (index == bypassIndex) {
        if (equalsIgnoringCase(trimmed(text), "on")) return 1.0;
        if (equalsIgnoringCase(trimmed(text), "off")) return 0.0;
        return std::nullopt;
    }
    if (index == programIndex) {
        for (int32 p = 0; p < programCount; ++p) {
            if (equalsIgnoringCase(trimmed(text), programTable()[static_cast<std::size_t>(p)].name))
                return normalizedFromProgram(p, programCount);
        }
        return std::nullopt;
    }
    std::optional<double> plain;
    switch (index) {
    case gainIndex:
    case outputLevelIndex: plain = numberWithUnit(text, {{"dB", 1.0}}); break;
    case mixIndex: plain = numberWithUnit(text, {{"%", 1.0}}); break;
    // valueText switches to kHz from 1000 up, so reading its output back needs the factor 1000.
    case cutoffIndex: plain = numberWithUnit(text, {{"Hz", 1.0}, {"kHz", 1000.0}, {"k", 1000.0}}); break;
    case lookaheadIndex: plain = numberWithUnit(text, {{"ms", 1.0}}); break;
    default: return std::nullopt;
    }
    if (!plain) return std::nullopt;
    return toNormalized(index, *plain);
}

double dbToLinear(double dB) { return std::pow(10.0, dB / 20.0); }

double linearToDB(double linear) {
    // Zero, negative values and not a number all become minus infinity, which dbToLinear turns
    // back into 0.
    if (!(linear > 0)) return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(linear);
}

} // namespace Orvanne::Examples::Effect
