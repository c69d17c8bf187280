// ParameterBridge: the parameter tree and its flows.
//
// Host → processor changes go through the engine's funnel (hostToProcessor); render events and
// MIDI controllers are already in the block the render thread prepares, and reach the tree here,
// on the main thread, from the engine's renderEdits lane (see renderedits.h).
#include "wrapper/parameterbridge.h"

#include "plugintext.h"
#include "hosting/plugincall.h"
#include "platform/dispatch.h"
#include "wrapper/threadcheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string.h>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Orvanne::Mox {
namespace {

using platform::AUParameter;
using platform::AUParameterObserverToken;
using platform::AUParameterTree;
using platform::AUValue;

constexpr platform::AudioUnitParameterOptions defaultParameterFlags = platform::kAudioUnitParameterFlag_IsReadable |
                                                                      platform::kAudioUnitParameterFlag_IsWritable |
                                                                      platform::kAudioUnitParameterFlag_ValuesHaveStrings;

// More parameters or units than this is no real plug-in but a broken count; reading on would only
// exhaust memory.
constexpr int32 maxListLength = 1 << 16;

constexpr const char* parameterTreeKey = "parameterTree";

// The address a plug-in parameter identifier stands for: the identifier as unsigned, widened.
platform::AUParameterAddress addressOf(int32 address) { return static_cast<uint32>(address); }

// Zeroes a record before the plug-in fills it, through the C library's memset: GCC inlines a clear
// of a fixed size this large as `rep stos`, which takes about three times as long here, once per
// parameter of every build.
template <class Record>
void clearRecord(Record& record) {
    static void* (*const volatile libraryMemset)(void*, int, std::size_t) = ::memset;
    libraryMemset(&record, 0, sizeof(record));
}

} // namespace

void ParameterBridge::attach(std::weak_ptr<ParameterBridge> weakSelf, const platform::AUAudioUnit* audioUnit,
                             IEditController* editController) {
    self = std::move(weakSelf);
    owner = audioUnit;
    controller = editController;
}

void ParameterBridge::setFactoryProgramParameter(int32 address) {
    factoryProgramChangedID = address;
    hasFactoryProgramParameter = true;
}

void ParameterBridge::close() {
    if (parameterObserverToken && parameterTree) {
        parameterTree->removeParameterObserver(parameterObserverToken);
        parameterObserverToken = nullptr;
    }
    parameterEdits->close();
    controller = nullptr;
}

void ParameterBridge::updateParameters() {
    const bool initParams = !overviewParams;
    if (parameterTree && parameterObserverToken) {
        parameterTree->removeParameterObserver(parameterObserverToken);
        parameterObserverToken = nullptr;
    }
    overviewParams = std::make_shared<std::vector<uint64>>();
    ParameterNodes rootChildren;
    std::vector<ParameterNodes> groupArrays;
    readOnlyIds.clear();
    createParameters(groupArrays, rootChildren, initParams);
    // Render events must leave the read-only parameters alone as the tree does.
    engine.setReadOnlyParameters(readOnlyIds);

    // Flat: the root's parameters, then one group per unit path in the order the paths were met.
    if (!groupArrays.empty()) {
        rootChildren.reserve(groupArrays[0].size() + groupArrays.size() - 1);
        std::move(groupArrays[0].begin(), groupArrays[0].end(), std::back_inserter(rootChildren));
    }
    for (size_t i = 1; i < groupArrays.size(); ++i) {
        std::string path = pluginText(parameterGroups[i - 1]);
        std::string name = path;
        rootChildren.push_back(
            AUParameterTree::createGroupWithIdentifier(std::move(path), std::move(name), std::move(groupArrays[i])));
    }
    auto tree = AUParameterTree::createTreeWithChildren(std::move(rootChildren));
    if (!tree) tree = AUParameterTree::createTreeWithChildren({}); // every node here is new: not expected

    // The value observer runs on whatever thread sets a value, a plug-in's or the render thread
    // included: it holds the edits, never the audio unit (see parameteredits.h). The other
    // handlers hold the bridge weakly: a host may keep the tree longer than the audio unit.
    tree->setImplementorValueObserver([edits = parameterEdits](AUParameter& parameter, AUValue value) {
        edits->setParameter(static_cast<ParameterId>(parameter.address()), value);
    });
    const std::weak_ptr<ParameterBridge> weakSelf = self;
    tree->setImplementorStringFromValueCallback([weakSelf](AUParameter& parameter, const AUValue* value) {
        const auto bridge = weakSelf.lock();
        if (!bridge) return std::string();
        return bridge->getParameterStringFromValue(static_cast<int32>(parameter.address()),
                                                 value ? *value : parameter.value());
    });
    parameterObserverToken =
        tree->tokenByAddingParameterObserver([weakSelf, inFlight = controllerUpdatesInFlight](
                                                 platform::AUParameterAddress address, AUValue value) {
            if (weakSelf.expired()) return;
            inFlight->fetch_add(1, std::memory_order_relaxed);
            platform::dispatch_async(platform::dispatch_get_main_queue(), [weakSelf, inFlight, address, value] {
                inFlight->fetch_sub(1, std::memory_order_relaxed);
                if (const auto bridge = weakSelf.lock()) bridge->setControllerParameter(static_cast<int32>(address), value);
            });
        });
    // What the plug-in only reports (a meter) hosts may not set: it changes on the audio unit's
    // behalf alone, with its token, so tree and plug-in keep one value. (The tree already refuses
    // values that are no number and clamps the others to 0..1.)
    tree->setImplementorValueValidator(
        [token = parameterObserverToken](AUParameter& parameter, AUValue, AUParameterObserverToken originator) {
            return (parameter.flags() & platform::kAudioUnitParameterFlag_IsWritable) != 0 ||
                   (originator != nullptr && originator == token);
        });
    tree->setImplementorValueFromStringCallback([weakSelf](AUParameter& parameter, const std::string& text) {
        const auto bridge = weakSelf.lock();
        return bridge ? bridge->getParameterValueFromString(static_cast<int32>(parameter.address()), text) : AUValue(0);
    });

    parameterTree = tree;
    // overviewParams is complete: the next rebuild fills a new list.
    hostParameters.publish(tree, overviewParams);
    parameterEdits->publish(std::move(tree), parameterObserverToken);
}

void ParameterBridge::createParameters(std::vector<ParameterNodes>& groupArrays, ParameterNodes& /*paramArray*/,
                                   bool initParams) {
    if (!controller) return;
    const int32 count =
        std::min(callPlugin("IEditController::countParameters", 0, [this] { return controller->countParameters(); }),
                 maxListLength);
    if (count > 0) overviewParams->reserve(static_cast<size_t>(count));
    // The units are read afresh once per build (a rebuild may follow new units); their groups are
    // looked up once per unit, not once per parameter.
    unitInfos.clear();
    // Unit identifiers are mostly small: those index a flat list, the rest a map.
    constexpr int32 smallUnits = 1024;
    constexpr int32 unknownGroup = -1;
    std::vector<int32> groupOfSmallUnit;
    std::unordered_map<int32, int32> groupOfUnit;
    // Each parameter with its group index, in the plug-in's order; sorted into groupArrays at the
    // end, each group's list made once at its final size.
    struct MadeParameter {
        int32 group;
        std::shared_ptr<platform::AUParameterNode> parameter;
    };
    std::vector<MadeParameter> made;
    if (count > 0) made.reserve(static_cast<size_t>(count));
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info;
        clearRecord(info);
        // A parameter the plug-in cannot describe would be an all-zero record: parameter 0, whose
        // default would then overwrite a real parameter 0.
        if (callPlugin("IEditController::describeParameter", resultInternalError,
                       [&] { return controller->describeParameter(i, info); }) != resultOk)
            continue;
        if (info.flags & ParameterInfo::flagBypass) bypassParamID = static_cast<int32>(info.id);
        int32 group = unknownGroup;
        if (info.unitId >= 0 && info.unitId < smallUnits) {
            if (groupOfSmallUnit.empty()) groupOfSmallUnit.assign(smallUnits, unknownGroup);
            int32& known = groupOfSmallUnit[static_cast<size_t>(info.unitId)];
            if (known == unknownGroup) known = buildParameterGroup(info);
            group = known;
        } else {
            auto known = groupOfUnit.find(info.unitId);
            if (known == groupOfUnit.end()) known = groupOfUnit.emplace(info.unitId, buildParameterGroup(info)).first;
            group = known->second;
        }

        platform::AudioUnitParameterOptions flags = defaultParameterFlags;
        if (!(info.flags & ParameterInfo::flagAutomatable)) flags |= platform::kAudioUnitParameterFlag_NonRealTime;
        if (info.flags & ParameterInfo::flagReadOnly) {
            flags &= ~platform::kAudioUnitParameterFlag_IsWritable;
            readOnlyIds.push_back(info.id);
        }
        // A two-state parameter keeps its flags and says so with its unit.
        const platform::AudioUnitParameterUnit unit = info.stepCount == 1 ? platform::kAudioUnitParameterUnit_Boolean
                                                                          : platform::kAudioUnitParameterUnit_CustomUnit;

        auto parameter = AUParameterTree::createParameterWithIdentifier(
            std::to_string(static_cast<int32>(info.id)), pluginText(info.title, std::size(info.title)),
            static_cast<platform::AUParameterAddress>(info.id), 0.0f, 1.0f, unit,
            pluginText(info.unitLabel, std::size(info.unitLabel)), flags, {}, {});

        // Not in a tree yet: nobody is told of these values.
        if (initParams) {
            // Processor and controller start from the value the parameter takes: a default outside
            // 0..1 is clamped, one that is no number is 0. They get it at full precision: the
            // tree's float would change the processor's state on its first block.
            const ParamValue start = std::isnan(info.defaultValue) ? 0.0 : std::clamp(info.defaultValue, 0.0, 1.0);
            parameter->setValue(static_cast<AUValue>(start));
            setParameter(static_cast<int32>(info.id), start);
            setControllerParameter(static_cast<int32>(info.id), start);
        } else {
            parameter->setValue(
                static_cast<AUValue>(callPlugin("IEditController::getNormalizedValue", info.defaultValue,
                                                [&] { return controller->getNormalizedValue(info.id); })));
        }

        made.push_back({group, std::move(parameter)});
        overviewParams->push_back(info.id);
    }

    std::vector<size_t> groupSizes;
    for (const MadeParameter& entry : made) {
        if (groupSizes.size() <= static_cast<size_t>(entry.group)) groupSizes.resize(static_cast<size_t>(entry.group) + 1);
        ++groupSizes[static_cast<size_t>(entry.group)];
    }
    if (groupArrays.size() < groupSizes.size()) groupArrays.resize(groupSizes.size());
    for (size_t g = 0; g < groupSizes.size(); ++g) groupArrays[g].reserve(groupArrays[g].size() + groupSizes[g]);
    for (MadeParameter& entry : made) groupArrays[static_cast<size_t>(entry.group)].push_back(std::move(entry.parameter));
}

int32 ParameterBridge::buildParameterGroup(const ParameterInfo& info) {
    if (!controller) return 0;
    if (unitInfos.empty()) {
        FUnknownPtr<IUnitInfo> units(controller);
        if (!units) return 0;
        const int32 count =
            std::min(callPlugin("IUnitInfo::countUnits", 0, [&] { return units->countUnits(); }), maxListLength);
        for (int32 i = 0; i < count; ++i) {
            UnitInfo unit;
            clearRecord(unit);
            if (callPlugin("IUnitInfo::describeUnit", resultInternalError,
                           [&] { return units->describeUnit(i, unit); }) == resultOk)
                unitInfos[unit.id] = unit;
        }
    }

    // Walk up to the root, each unit at most once: a parent chain that loops ends where it repeats.
    // The names are joined once the walk is done, root first.
    struct Step {
        const UnitInfo* unit;
        std::u16string_view name;
    };
    std::vector<Step> chain;
    chain.reserve(16);
    size_t length = 0;
    for (auto found = unitInfos.find(info.unitId); found != unitInfos.end() && found->second.id != rootUnitId;
         found = unitInfos.find(found->second.parentId)) {
        const UnitInfo& unit = found->second;
        if (std::any_of(chain.begin(), chain.end(), [&unit](const Step& step) { return step.unit == &unit; })) break;
        const std::u16string_view name = Utf::terminatedText(unit.name, std::size(unit.name));
        chain.push_back({&unit, name});
        if (!name.empty()) length += name.size() + 1;
    }
    std::u16string path;
    path.reserve(length);
    for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
        if (step->name.empty()) continue; // a unit without a name adds nothing, not even a separator
        if (!path.empty()) path += u'.';
        path += step->name;
    }
    if (path.empty()) return 0;

    const auto known = std::find_if(parameterGroups.begin(), parameterGroups.end(), [&path](const std::u16string& group) {
        return group.size() == path.size() && std::memcmp(group.data(), path.data(), path.size() * sizeof(char16_t)) == 0;
    });
    if (known != parameterGroups.end()) return static_cast<int32>(known - parameterGroups.begin()) + 1;
    parameterGroups.push_back(std::move(path));
    return static_cast<int32>(parameterGroups.size());
}

void ParameterBridge::syncParameterValuesBehindHostChanges() {
    ORVANNE_ASSERT_MAIN_THREAD();
    // The main queue runs in order: posted again, the request comes after the changes in flight.
    // A host that never stops changing values from another thread waits it only a few times.
    constexpr uint32 maxDeferrals = 8;
    if (controllerUpdatesInFlight->load(std::memory_order_relaxed) > 0 && syncDeferrals < maxDeferrals) {
        ++syncDeferrals;
        platform::dispatch_async(platform::dispatch_get_main_queue(), [weakSelf = self] {
            if (const auto bridge = weakSelf.lock()) bridge->syncParameterValuesBehindHostChanges();
        });
        return;
    }
    syncDeferrals = 0;
    syncParameterValues();
}

void ParameterBridge::syncParameterValues() {
    ORVANNE_ASSERT_MAIN_THREAD();
    if (!controller) return;
    const int32 count =
        std::min(callPlugin("IEditController::countParameters", 0, [this] { return controller->countParameters(); }),
                 maxListLength);
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info;
        clearRecord(info);
        if (callPlugin("IEditController::describeParameter", resultInternalError,
                       [&] { return controller->describeParameter(i, info); }) != resultOk)
            continue;
        const ParamValue value = callPlugin("IEditController::getNormalizedValue", info.defaultValue,
                                            [&] { return controller->getNormalizedValue(info.id); });
        updateValue(info.id, value);
        if (info.flags & ParameterInfo::flagBypass) {
            bypassParamID = static_cast<int32>(info.id);
            isBypassed = value > 0.5;
        }
    }
}

void ParameterBridge::onParamTitlesChanged() {
    ORVANNE_ASSERT_MAIN_THREAD();
    if (owner) owner->willChangeValueForKey(parameterTreeKey);
    updateParameters();
    if (owner) owner->didChangeValueForKey(parameterTreeKey);
}

void ParameterBridge::onTimer() {
    ORVANNE_ASSERT_MAIN_THREAD();
    ParameterId id = 0;
    ParamValue value = 0;
    int32 sampleOffset = 0;
    while (engine.processorToHost.getNextChange(id, value, sampleOffset)) {
        if (controller)
            callPlugin("IEditController::setNormalizedValue", resultInternalError,
                       [&] { return controller->setNormalizedValue(id, value); });
        updateValue(id, value);
    }

    // What render events and MIDI controllers set, for the tree and its observers; the processor
    // has it already. A host change that arrived after the render event's block is newer: skipped.
    RenderEdits::Record edit;
    while (engine.renderEdits.take(edit)) {
        if (engine.hostToProcessor.changedSince(edit.id, edit.stamp)) continue;
        parameterEdits->applyingRenderEdits(true);
        // The wrapper's token: the edit controller is not told, as with its own edits.
        parameterEdits->withParameter(addressOf(static_cast<int32>(edit.id)),
                                      [&edit](AUParameter& parameter, AUParameterObserverToken token) {
                                          parameter.setValue(static_cast<AUValue>(edit.value), token, 0,
                                                             platform::AUParameterAutomationEventTypeValue);
                                      });
        parameterEdits->applyingRenderEdits(false);
    }

    // Host changes made while render resources are not allocated wait in the ring for the first
    // block after the next allocation, bypassed or not: a plug-in is processed only while active.
}

void ParameterBridge::updateValue(ParameterId id, ParamValue value) {
    parameterEdits->withParameter(id, [value](AUParameter& parameter, AUParameterObserverToken token) {
        // No originator: the value also travels to the processor and back to the edit controller.
        if (parameter.flags() & platform::kAudioUnitParameterFlag_IsWritable) {
            parameter.setValue(static_cast<AUValue>(value));
            return;
        }
        // One hosts may not write takes values on the audio unit's behalf only: its token.
        parameter.setValue(static_cast<AUValue>(value), token, 0, platform::AUParameterAutomationEventTypeValue);
    });
}

void ParameterBridge::setControllerParameter(int32 address, double value) {
    if (!controller || isFactoryProgramParameter(address)) return;
    callPlugin("IEditController::setNormalizedValue", resultInternalError,
               [&] { return controller->setNormalizedValue(static_cast<ParameterId>(address), value); });
}

std::string ParameterBridge::getParameterStringFromValue(int32 address, float value) {
    if (!controller) return {};
    String128 text{};
    if (callPlugin("IEditController::valueToString", resultInternalError, [&] {
            return controller->valueToString(static_cast<ParameterId>(address), value, text);
        }) != resultOk)
        return {};
    return pluginText(text, std::size(text));
}

float ParameterBridge::getParameterValueFromString(int32 address, const std::string& string) {
    if (!controller) return 0.0f;
    const std::u16string wide = pluginText16(string);
    String128 text{};
    std::copy_n(wide.begin(), std::min<size_t>(wide.size(), std::size(text) - 1), text);
    // A text the plug-in cannot read leaves the value as it is.
    ParamValue value = callPlugin("IEditController::getNormalizedValue", 0.0,
                                  [&] { return controller->getNormalizedValue(static_cast<ParameterId>(address)); });
    callPlugin("IEditController::stringToValue", resultInternalError,
               [&] { return controller->stringToValue(static_cast<ParameterId>(address), text, value); });
    return static_cast<float>(value);
}

std::shared_ptr<platform::NSArray> ParameterBridge::overview(platform::NSInteger count) const {
    std::vector<platform::Value> addresses;
    if (const auto listed = hostParameters.overview()) {
        const size_t wanted = count > 0 ? static_cast<size_t>(count) : 0;
        const size_t taken = std::min(wanted, listed->size());
        addresses.assign(listed->begin(), listed->begin() + static_cast<std::ptrdiff_t>(taken));
    }
    return platform::NSArray::arrayWithObjects(std::move(addresses));
}

} // namespace Orvanne::Mox
