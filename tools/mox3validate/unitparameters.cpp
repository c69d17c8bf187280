/*
 * Lists a unit's parameters, draws random values for them and compares their values over time. The
 * lists share ownership of the parameters, and each value is read from the parameter at the moment
 * of the call. valuesOf and firstChange pair values with parameters by position, so both need the
 * same list in the same order.
 */
#include "unitparameters.h"

#include "checkcontext.h"

#include <cmath>
#include <cstdio>

namespace Orvanne::Mox::Validation {

Parameters parametersOf(platform::AUAudioUnit& unit) {
    const auto tree = unit.parameterTree();
    if (!tree) return {};
    Parameters all = tree->allParameters();
    if (all.size() > parameterLimit) all.resize(parameterLimit);
    // The other functions dereference entries unchecked, so nulls must go. They are removed after
    // the cut, so the result can be shorter than parameterLimit.
    std::erase(all, nullptr);
    return all;
}

bool isWritable(const platform::AUParameter& parameter) {
    return (parameter.flags() & platform::kAudioUnitParameterFlag_IsWritable) != 0;
}

Parameters writableOf(const Parameters& parameters) {
    Parameters writable;
    for (const auto& parameter : parameters)
        if (isWritable(*parameter)) writable.push_back(parameter);
    return writable;
}

std::string nameOf(const platform::AUParameter& parameter) {
    return "'" + parameter.displayName() + "' (address " + std::to_string(parameter.address()) + ")";
}

std::vector<float> valuesOf(const Parameters& parameters) {
    std::vector<float> values;
    values.reserve(parameters.size());
    for (const auto& parameter : parameters) values.push_back(parameter->value());
    return values;
}

float randomValue(const platform::AUParameter& parameter, std::mt19937_64& random) {
    const float low = parameter.minValue();
    const float high = parameter.maxValue();
    std::uniform_int_distribution<int> kind(0, 9);
    // Kinds 0 and 1 out of ten give the ends, kinds 2 to 9 a value drawn between them, which needs
    // low <= high.
    switch (kind(random)) {
    case 0: return low;
    case 1: return high;
    default: return std::uniform_real_distribution<float>(low, high)(random);
    }
}

std::optional<std::string> firstChange(const Parameters& parameters, const std::vector<float>& before,
                                       float tolerance) {
    for (std::size_t i = 0; i < parameters.size() && i < before.size(); ++i) {
        const float now = parameters[i]->value();
        const float range = parameters[i]->maxValue() - parameters[i]->minValue();
        // The tolerance grows with ranges wider than 1: at 1e-6, a range of 20000 allows 0.02,
        // while a range of 0.5 still allows 1e-6. A value that became NaN fails the comparison and
        // is reported as changed.
        if (std::abs(now - before[i]) <= tolerance * std::max(1.0f, range)) continue;
        return nameOf(*parameters[i]) + " changed from " + valueText(before[i]) + " to " + valueText(now);
    }
    return std::nullopt;
}

std::string valueText(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", static_cast<double>(value));
    return text;
}

} // namespace Orvanne::Mox::Validation
