// The checks of mox3-validate, one group per file of this folder; checkregistry.cpp puts them in
// the order they run.
#pragma once

#include "check.h"

#include <vector>

namespace Orvanne::Mox::Validation {

std::vector<Check> lifecycleChecks();  // instantiate-destroy, independent-instances
std::vector<Check> parameterChecks();  // parameter-ranges, parameter-text
std::vector<Check> automationChecks(); // threaded-automation
std::vector<Check> sampleRateChecks(); // sample-rates
std::vector<Check> blockSizeChecks();  // block-sizes, maximum-frames
std::vector<Check> silenceChecks();    // silence
std::vector<Check> denormalChecks();   // denormals
std::vector<Check> bypassChecks();     // bypass
std::vector<Check> latencyChecks();    // latency-tail
std::vector<Check> stateChecks();      // state-restore, junk-state
std::vector<Check> presetChecks();     // factory-presets
std::vector<Check> midiChecks();       // midi-notes, all-notes-off
std::vector<Check> realtimeChecks();   // realtime-render

} // namespace Orvanne::Mox::Validation
