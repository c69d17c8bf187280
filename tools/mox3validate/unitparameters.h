// The parameters of an audio unit as the checks use them: listed from its tree, named for lines,
// their values taken and compared, set to random values the way a host automates.
#pragma once

#include "platform/auaudiounit.h"

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace Orvanne::Mox::Validation {

using Parameters = std::vector<std::shared_ptr<platform::AUParameter>>;

// Every parameter of the unit's current tree, depth first, at most parameterLimit; empty without
// a tree. [main-thread]
Parameters parametersOf(platform::AUAudioUnit& unit);
// Those a host may set.
Parameters writableOf(const Parameters& parameters);
bool isWritable(const platform::AUParameter& parameter);

// "'Gain' (address 1)".
std::string nameOf(const platform::AUParameter& parameter);

// The current value of each. [any-thread]
std::vector<float> valuesOf(const Parameters& parameters);

// A random value of the parameter's range; one draw in five is one of its ends.
float randomValue(const platform::AUParameter& parameter, std::mt19937_64& random);

// The first parameter whose value is no longer within tolerance of before (same order as
// parameters): "'Gain' (address 1) changed from 0.25 to 0.5"; nothing when none changed.
std::optional<std::string> firstChange(const Parameters& parameters, const std::vector<float>& before,
                                       float tolerance = 1e-6f);

// A value for lines: "0.25", "1e-07".
std::string valueText(float value);

} // namespace Orvanne::Mox::Validation
