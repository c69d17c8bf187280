#include "checkregistry.h"

#include "checks/checks.h"

namespace Orvanne::Mox::Validation {

const std::vector<Check>& allChecks() {
    // What a host meets first (making units, their properties, parameters), then rendering, then
    // state, presets and MIDI.
    static const std::vector<Check> checks = [] {
        std::vector<Check> all;
        for (auto group : {lifecycleChecks, latencyChecks, parameterChecks, sampleRateChecks, blockSizeChecks,
                           silenceChecks, denormalChecks, bypassChecks, automationChecks, stateChecks, presetChecks,
                           midiChecks, realtimeChecks}) {
            for (const Check& check : group()) all.push_back(check);
        }
        return all;
    }();
    return checks;
}

const Check* findCheck(std::string_view name) {
    for (const Check& check : allChecks())
        if (check.name == name) return &check;
    return nullptr;
}

} // namespace Orvanne::Mox::Validation
