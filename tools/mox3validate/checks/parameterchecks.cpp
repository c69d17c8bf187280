// Parameters as a host sees them: a sane range that holds the current value; the ends of the
// range and the first value set through the tree and read back once the unit has rendered and its
// main-thread work has run; and, where values have texts, a text read back as a value that gives
// the same text.
#include "checks.h"

#include "checkcontext.h"
#include "checkedrender.h"
#include "unitparameters.h"

#include <cmath>

namespace Orvanne::Mox::Validation {
namespace {

// Frames rendered after each change, so that the change reaches the plug-in's processor.
constexpr uint32 settleFrames = 64;

void requireSaneRange(const platform::AUParameter& parameter) {
    const float low = parameter.minValue();
    const float high = parameter.maxValue();
    require(std::isfinite(low) && std::isfinite(high) && low < high,
            nameOf(parameter) + " has the range " + valueText(low) + " to " + valueText(high));
    const float value = parameter.value();
    require(std::isfinite(value) && value >= low && value <= high,
            nameOf(parameter) + " holds " + valueText(value) + ", outside its range " + valueText(low) + " to " +
                valueText(high));
}

std::string parameterRanges(CheckContext& context) {
    auto host = context.makePreparedHost();
    const Parameters parameters = parametersOf(*host->audioUnit());
    if (parameters.empty()) throw CheckSkipped("the audio unit has no parameters");
    std::size_t written = 0;
    for (const auto& parameter : parameters) {
        requireSaneRange(*parameter);
        if (!isWritable(*parameter)) continue;
        const float initial = parameter->value();
        for (const float target : {parameter->minValue(), parameter->maxValue(), initial}) {
            parameter->setValue(target);
            renderChecked(*host, settleFrames);
            host->idle();
            const float readBack = parameter->value();
            const float tolerance = 1e-6f * (parameter->maxValue() - parameter->minValue());
            require(std::abs(readBack - target) <= tolerance,
                    nameOf(*parameter) + " set to " + valueText(target) + " reads back " + valueText(readBack));
        }
        ++written;
    }
    return std::to_string(parameters.size()) + " parameters in range; " + std::to_string(written) +
           " writable ones set to their ends and back and read back";
}

// A value's text, read back as a value, gives the same text.
void requireTextRoundTrip(platform::AUParameter& parameter, float value) {
    const std::string text = parameter.stringFromValue(&value);
    require(!text.empty(), nameOf(parameter) + " says its values have texts but has none for " + valueText(value));
    const float readBack = parameter.valueFromString(text);
    require(std::isfinite(readBack) && readBack >= parameter.minValue() && readBack <= parameter.maxValue(),
            nameOf(parameter) + ": the text \"" + text + "\" of " + valueText(value) + " reads back as " +
                valueText(readBack) + ", outside the range");
    const std::string again = parameter.stringFromValue(&readBack);
    require(again == text, nameOf(parameter) + ": " + valueText(value) + " is \"" + text + "\", which reads back as " +
                               valueText(readBack) + ", which is \"" + again + "\"");
}

std::string parameterText(CheckContext& context) {
    auto host = context.makeHost();
    const Parameters parameters = parametersOf(*host->audioUnit());
    if (parameters.empty()) throw CheckSkipped("the audio unit has no parameters");
    std::size_t withTexts = 0;
    for (const auto& parameter : parameters) {
        if (!(parameter->flags() & platform::kAudioUnitParameterFlag_ValuesHaveStrings)) continue;
        requireSaneRange(*parameter);
        requireTextRoundTrip(*parameter, parameter->minValue());
        requireTextRoundTrip(*parameter, parameter->maxValue());
        requireTextRoundTrip(*parameter, parameter->value());
        for (int i = 0; i < 5; ++i) requireTextRoundTrip(*parameter, randomValue(*parameter, context.random()));
        ++withTexts;
    }
    if (withTexts == 0) throw CheckSkipped("no parameter says its values have texts");
    return std::to_string(withTexts) + " parameters: 8 values each to text and back";
}

} // namespace

std::vector<Check> parameterChecks() {
    return {
        {"parameter-ranges",
         "every parameter's range holds its value; writable ones set to min, max and their first value read back",
         parameterRanges},
        {"parameter-text", "value -> text -> value gives the same text, for every parameter whose values have texts",
         parameterText},
    };
}

} // namespace Orvanne::Mox::Validation
