// FactoryPresets: factory presets, the program-change parameter of each MIDI channel, and the
// current preset.
#include "wrapper/factorypresets.h"

#include "plugintext.h"
#include "hosting/plugincall.h"
#include "platform/nslog.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace Orvanne::Mox {
namespace {

// More programs than this is no real program list but a broken count; reading on would only
// exhaust memory. numPresets keeps the plug-in's count.
constexpr int32 maxFactoryPresets = 1 << 16;
// Bounds the unit and parameter counts a plug-in reports, since every index costs a call into it.
constexpr int32 maxListLength = 1 << 16;

// The event bus whose channels carry program changes: event input bus 0.
constexpr int32 programChangeBusIndex = 0;

} // namespace

// Goes from channel to unit to program list, and succeeds only if the unit has a list. The first
// unit with the matching id decides. On failure unitId may already be set, so callers must go by
// the result and not by the ids.
bool FactoryPresets::getProgramListAndUnit(int32 channel, int32& unitId, int32& programListId) const {
    unitId = -1;
    programListId = -1;
    if (!controller) return false;
    FUnknownPtr<IUnitInfo> units(controller);
    if (!units) return false;
    if (callPlugin("IUnitInfo::unitForChannel", resultInternalError, [&] {
            return units->unitForChannel(mediaTypeEvent, directionInput, programChangeBusIndex, channel, unitId);
        }) != resultOk)
        return false;
    const int32 count =
        std::min(callPlugin("IUnitInfo::countUnits", 0, [&] { return units->countUnits(); }), maxListLength);
    for (int32 i = 0; i < count; ++i) {
        UnitInfo info;
        std::memset(&info, 0, sizeof(info));
        if (callPlugin("IUnitInfo::describeUnit", resultInternalError, [&] { return units->describeUnit(i, info); }) ==
                resultOk &&
            info.id == unitId) {
            programListId = info.programListId;
            return programListId != noProgramListId;
        }
    }
    return false;
}

// Does two jobs from one scan of the parameters: it maps each channel to the program-change
// parameter of its unit, then builds the factory presets from program list 0. Each missing piece
// ends the work early, with what was set up before it left in place.
void FactoryPresets::loadPresetList(IEditController* editController) {
    controller = editController;
    if (!controller) return;
    std::vector<ParameterInfo> programChangeParameters;
    const int32 parameterCount =
        std::min(callPlugin("IEditController::countParameters", 0, [this] { return controller->countParameters(); }),
                 maxListLength);
    for (int32 i = 0; i < parameterCount; ++i) {
        ParameterInfo info;
        // The result of the call below is ignored. If it fails without writing anything, the
        // zeroed flags keep the parameter out of the list.
        std::memset(&info, 0, sizeof(info));
        callPlugin("IEditController::describeParameter", resultInternalError,
                   [&] { return controller->describeParameter(i, info); });
        if (info.flags & ParameterInfo::flagProgramChange) programChangeParameters.push_back(info);
    }
    if (programChangeParameters.empty()) return;

    auto& channelParameters = engine.mpeHandlerContext.programChangeParameters;
    for (int32 channel = 0; channel < static_cast<int32>(channelParameters.size()); ++channel) {
        const auto c = static_cast<size_t>(channel);
        // Reset first, so a channel without a unit, a program list or a matching parameter is
        // marked as having none. Its step count is not reset, so the id has to be checked before
        // that is used.
        channelParameters[c] = noParameterId;
        int32 unitId = -1;
        int32 programListId = -1;
        if (!getProgramListAndUnit(channel, unitId, programListId)) continue;
        const auto match = std::find_if(programChangeParameters.begin(), programChangeParameters.end(),
                                        [unitId](const ParameterInfo& info) { return info.unitId == unitId; });
        if (match == programChangeParameters.end()) continue;
        channelParameters[c] = match->id;
        engine.mpeHandlerContext.programChangeParameterStepCount[c] = static_cast<uint32>(match->stepCount);
    }

    FUnknownPtr<IUnitInfo> units(controller);
    // A fresh list before the remaining exits: when no owner or parameter is found, the presets
    // are empty and not those of an earlier load.
    factoryPresetsVar = std::make_shared<platform::AUAudioUnitPresetArray>();
    if (!units) return;

    // Only the first program list makes factory presets.
    ProgramListRecord list;
    std::memset(&list, 0, sizeof(list));
    if (callPlugin("IUnitInfo::describeProgramList", resultInternalError,
                   [&] { return units->describeProgramList(0, list); }) != resultOk)
        return;
    factoryProgramChangedID = -1;
    numPresets = list.programCount;
    if (numPresets <= 0) return;

    // The unit that owns the list, and its program-change parameter.
    int32 ownerId = 0;
    // A flag of its own, because 0 is also a possible unit id and can't stand for "not found".
    bool ownerFound = false;
    {
        FUnknownPtr<IUnitInfo> owners(controller);
        if (!owners) return;
        const int32 unitCount =
            std::min(callPlugin("IUnitInfo::countUnits", 0, [&] { return owners->countUnits(); }), maxListLength);
        for (int32 i = 0; i < unitCount && !ownerFound; ++i) {
            UnitInfo info;
            std::memset(&info, 0, sizeof(info));
            if (callPlugin("IUnitInfo::describeUnit", resultInternalError,
                           [&] { return owners->describeUnit(i, info); }) == resultOk &&
                info.programListId == list.id) {
                ownerId = info.id;
                ownerFound = true;
            }
        }
    }
    if (!ownerFound) return;
    const auto owned = std::find_if(programChangeParameters.begin(), programChangeParameters.end(),
                                    [ownerId](const ParameterInfo& info) { return info.unitId == ownerId; });
    if (owned == programChangeParameters.end()) return;
    // Set before any preset is added. select looks a preset up in the list before it sends, so a
    // filled list implies a valid parameter id here.
    factoryProgramChangedID = static_cast<int32>(owned->id);
    parameters.setFactoryProgramParameter(factoryProgramChangedID);

    const int32 presetCount = std::min(list.programCount, maxFactoryPresets);
    for (int32 i = 0; i < presetCount; ++i) {
        String128 name{};
        const bool named = callPlugin("IUnitInfo::programName", resultInternalError,
                                      [&] { return units->programName(list.id, i, name); }) == resultOk;
        auto preset = platform::AUAudioUnitPreset::preset();
        // A program whose name can't be read is still added, with an empty name. Leaving it out
        // would break the match between number and position that current relies on.
        preset->setName(named ? pluginText(name, std::size(name)) : std::string());
        preset->setNumber(i);
        factoryPresetsVar->push_back(std::move(preset));
    }
}

// A remembered preset with a negative number, the platform's mark for user presets, wins.
// Otherwise the factory index is used, and null is returned while it points outside the list.
std::shared_ptr<platform::AUAudioUnitPreset> FactoryPresets::current() const {
    if (currentPresetValue && currentPresetValue->number() < 0) return currentPresetValue;
    if (!factoryPresetsVar || currentFactoryPresetIndex < 0 ||
        currentFactoryPresetIndex >= static_cast<int64>(factoryPresetsVar->size()))
        return nullptr;
    return (*factoryPresetsVar)[static_cast<size_t>(currentFactoryPresetIndex)];
}

void FactoryPresets::select(std::shared_ptr<platform::AUAudioUnitPreset> preset) {
    if (!preset) return;
    // The factory index is left as it was; current prefers the negative number. A preset without a
    // name is ignored and the previous selection stays.
    if (preset->number() < 0) {
        // A host's own preset: remembered, nothing is sent to the plug-in.
        if (preset->name()) currentPresetValue = std::move(preset);
        return;
    }
    if (!factoryPresetsVar) return;
    // Compared by number, not by pointer, since a host may pass a preset object of its own.
    const auto found = std::find_if(factoryPresetsVar->begin(), factoryPresetsVar->end(),
                                    [&preset](const auto& element) { return element->number() == preset->number(); });
    if (found == factoryPresetsVar->end()) return;
    const platform::AUAudioUnitPreset& element = **found;

    if (numPresets > 0) {
        // The program as a fraction of the plug-in's full count: preset 3 of 8 gives 0.375, and
        // the last one, 7, gives 0.875.
        const float value = static_cast<float>(preset->number()) / static_cast<float>(numPresets);
        // Both halves are told: the processor through the queued change, the controller by the
        // direct call below, so that its parameter shows the same program.
        engine.hostToProcessor.addChange(engine.hostToProcessorRing, static_cast<ParameterId>(factoryProgramChangedID), value);
        if (controller)
            callPlugin("IEditController::setNormalizedValue", resultInternalError, [&] {
                return controller->setNormalizedValue(static_cast<ParameterId>(factoryProgramChangedID), value);
            });
    }
    // preset is moved only after its last use. element refers to the list's own entry and stays
    // valid for the lines below.
    currentPresetValue = std::move(preset);
    currentFactoryPresetIndex = element.number();
    platform::NSLog("currentPreset Factory: %ld, %@\n", element.number(), element.name().value_or(std::string()));
}

} // namespace Orvanne::Mox
