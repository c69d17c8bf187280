// Factory presets: numbered apart and named, each selectable in any order with currentPreset
// following, the unit rendering on after each; a host's own preset (a negative number) is kept as
// the current one until a factory preset is chosen again.
#include "checks.h"

#include "checkcontext.h"
#include "checkedrender.h"

#include <algorithm>
#include <set>

namespace Orvanne::Mox::Validation {
namespace {

constexpr std::size_t presetLimit = 1000;

std::string presetText(const platform::AUAudioUnitPreset& preset) {
    return "preset " + std::to_string(preset.number()) + " \"" + preset.name().value_or("") + "\"";
}

void requireCurrent(platform::AUAudioUnit& unit, const platform::AUAudioUnitPreset& chosen) {
    const auto current = unit.currentPreset();
    require(current != nullptr, "after choosing " + presetText(chosen) + ", currentPreset is none");
    require(current->number() == chosen.number() && current->name() == chosen.name(),
            "after choosing " + presetText(chosen) + ", currentPreset is " + presetText(*current));
}

std::string factoryPresets(CheckContext& context) {
    auto host = context.makePreparedHost();
    platform::AUAudioUnit& unit = *host->audioUnit();
    const auto list = unit.factoryPresets();
    if (!list || list->empty()) throw CheckSkipped("the audio unit has no factory presets");
    std::vector<std::shared_ptr<platform::AUAudioUnitPreset>> presets(*list);
    std::erase(presets, nullptr);
    require(presets.size() == list->size(), "the list of factory presets holds a null preset");
    // A plug-in with more (a broken count) is checked in part.
    if (presets.size() > presetLimit) presets.resize(presetLimit);

    std::set<std::int64_t> numbers;
    for (const auto& preset : presets) {
        require(preset->number() >= 0, "factory " + presetText(*preset) + " has a negative number, a host's mark");
        require(numbers.insert(preset->number()).second, "two factory presets are numbered " +
                                                             std::to_string(preset->number()));
        require(preset->name() && !preset->name()->empty(), "factory preset " + std::to_string(preset->number()) +
                                                                 " has no name");
    }

    // In list order, then in an order of the seed.
    auto shuffled = presets;
    std::shuffle(shuffled.begin(), shuffled.end(), context.random());
    for (const auto& order : {presets, shuffled}) {
        for (const auto& preset : order) {
            unit.setCurrentPreset(preset);
            host->idle();
            requireCurrent(unit, *preset);
            renderChecked(*host, standardBlock);
            host->idle();
            requireCurrent(unit, *preset);
        }
    }

    auto own = platform::AUAudioUnitPreset::preset();
    own->setNumber(-1);
    own->setName("mox3-validate");
    unit.setCurrentPreset(own);
    host->idle();
    requireCurrent(unit, *own);
    unit.setCurrentPreset(presets.front());
    host->idle();
    requireCurrent(unit, *presets.front());
    return std::to_string(presets.size()) + " presets chosen in two orders, and a host preset";
}

} // namespace

std::vector<Check> presetChecks() {
    return {
        {"factory-presets",
         "factory presets are numbered apart and named; each selectable with currentPreset following; a host preset "
         "is kept",
         factoryPresets},
    };
}

} // namespace Orvanne::Mox::Validation
