// ParameterBridge: the parameter tree and its flows.
//
// Host → processor changes go through the engine's funnel (hostToProcessor); render events and
// MIDI controllers are already in the block the render thread prepares, and reach the tree here,
// on the main thread, from the engine's renderEdits lane (see renderedits.h).
#include "wrapper/parameterbridge.h"

#include "plugintext.h"
#include "hosting/plugincall.h"
#include "platform/dispatch.h"
#include "platform/mainthread.h"
#include "wrapper/threadcheck.h"

#include <algorithm>
#include <cstring>
#include <string>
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
    createParameters(groupArrays, rootChildren, initParams);

    // Flat: the root's parameters, then one group per unit path in the order the paths were met.
    for (size_t i = 0; i < groupArrays.size(); ++i) {
        if (i == 0) {
            rootChildren.insert(rootChildren.end(), groupArrays[0].begin(), groupArrays[0].end());
            continue;
        }
        const std::string path = pluginText(parameterGroups[i - 1]);
        rootChildren.push_back(AUParameterTree::createGroupWithIdentifier(path, path, std::move(groupArrays[i])));
    }
    auto tree = AUParameterTree::createTreeWithChildren(std::move(rootChildren));
    if (!tree) tree = AUParameterTree::createTreeWithChildren({}); // every node here is new: not expected

    // Every handler holds the bridge weakly: a host may keep the tree longer than the audio unit.
    const std::weak_ptr<ParameterBridge> weakSelf = self;
    tree->setImplementorValueObserver([weakSelf](AUParameter& parameter, AUValue value) {
        if (const auto bridge = weakSelf.lock()) bridge->setParameter(static_cast<int32>(parameter.address()), value);
    });
    tree->setImplementorStringFromValueCallback([weakSelf](AUParameter& parameter, const AUValue* value) {
        const auto bridge = weakSelf.lock();
        if (!bridge) return std::string();
        return bridge->getParameterStringFromValue(static_cast<int32>(parameter.address()),
                                                 value ? *value : parameter.value());
    });
    parameterObserverToken =
        tree->tokenByAddingParameterObserver([weakSelf](platform::AUParameterAddress address, AUValue value) {
            if (weakSelf.expired()) return;
            platform::dispatch_async(platform::dispatch_get_main_queue(), [weakSelf, address, value] {
                if (const auto bridge = weakSelf.lock()) bridge->setControllerParameter(static_cast<int32>(address), value);
            });
        });
    tree->setImplementorValueFromStringCallback([weakSelf](AUParameter& parameter, const std::string& text) {
        const auto bridge = weakSelf.lock();
        return bridge ? bridge->getParameterValueFromString(static_cast<int32>(parameter.address()), text) : AUValue(0);
    });

    parameterTree = tree;
    // overviewParams is complete: the next rebuild fills a new list.
    hostParameters.publish(tree, overviewParams);
    publishedTree.publish(std::move(tree), parameterObserverToken);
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
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info;
        std::memset(&info, 0, sizeof(info));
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
        if (info.flags & ParameterInfo::flagReadOnly) flags &= ~platform::kAudioUnitParameterFlag_IsWritable;
        // A two-state parameter keeps its flags and says so with its unit.
        const platform::AudioUnitParameterUnit unit = info.stepCount == 1 ? platform::kAudioUnitParameterUnit_Boolean
                                                                          : platform::kAudioUnitParameterUnit_CustomUnit;

        auto parameter = AUParameterTree::createParameterWithIdentifier(
            std::to_string(static_cast<int32>(info.id)), pluginText(info.title, std::size(info.title)),
            static_cast<platform::AUParameterAddress>(info.id), 0.0f, 1.0f, unit,
            pluginText(info.unitLabel, std::size(info.unitLabel)), flags, {}, {});

        // Not in a tree yet: nobody is told of these values.
        if (initParams) {
            parameter->setValue(static_cast<AUValue>(info.defaultValue));
            setParameter(static_cast<int32>(info.id), info.defaultValue);
            setControllerParameter(static_cast<int32>(info.id), info.defaultValue);
        } else {
            parameter->setValue(
                static_cast<AUValue>(callPlugin("IEditController::getNormalizedValue", info.defaultValue,
                                                [&] { return controller->getNormalizedValue(info.id); })));
        }

        if (groupArrays.size() <= static_cast<size_t>(group)) groupArrays.resize(static_cast<size_t>(group) + 1);
        groupArrays[static_cast<size_t>(group)].push_back(std::move(parameter));
        overviewParams->push_back(info.id);
    }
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
            std::memset(&unit, 0, sizeof(unit));
            if (callPlugin("IUnitInfo::describeUnit", resultInternalError,
                           [&] { return units->describeUnit(i, unit); }) == resultOk)
                unitInfos[unit.id] = unit;
        }
    }

    // Walk up to the root, each unit at most once: a parent chain that loops ends where it repeats.
    std::u16string path;
    std::vector<int32> visited;
    for (auto found = unitInfos.find(info.unitId); found != unitInfos.end() && found->second.id != rootUnitId;
         found = unitInfos.find(found->second.parentId)) {
        const UnitInfo& unit = found->second;
        if (std::find(visited.begin(), visited.end(), unit.id) != visited.end()) break;
        visited.push_back(unit.id);
        const size_t nameLength = std::find(std::begin(unit.name), std::end(unit.name), u'\0') - std::begin(unit.name);
        if (nameLength > 0) {
            const std::u16string name(unit.name, nameLength);
            path = path.empty() ? name : name + u"." + path;
        }
    }
    if (path.empty()) return 0;

    const auto known = std::find(parameterGroups.begin(), parameterGroups.end(), path);
    if (known != parameterGroups.end()) return static_cast<int32>(known - parameterGroups.begin()) + 1;
    parameterGroups.push_back(std::move(path));
    return static_cast<int32>(parameterGroups.size());
}

void ParameterBridge::syncParameterValues() {
    if (!platform::isMainThread()) {
        // Never block the plug-in's thread: the main thread may be waiting for it.
        const std::weak_ptr<ParameterBridge> weakSelf = self;
        platform::dispatch_async(platform::dispatch_get_main_queue(), [weakSelf] {
            if (const auto bridge = weakSelf.lock()) bridge->syncParameterValues();
        });
        return;
    }
    if (!controller) return;
    const int32 count =
        std::min(callPlugin("IEditController::countParameters", 0, [this] { return controller->countParameters(); }),
                 maxListLength);
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info;
        std::memset(&info, 0, sizeof(info));
        if (callPlugin("IEditController::describeParameter", resultInternalError,
                       [&] { return controller->describeParameter(i, info); }) != resultOk)
            continue;
        const ParamValue value = callPlugin("IEditController::getNormalizedValue", info.defaultValue,
                                            [&] { return controller->getNormalizedValue(info.id); });
        // No originator: the value also travels to the processor and back to the edit controller.
        publishedTree.withParameter(info.id, [value](AUParameter& parameter, AUParameterObserverToken) {
            parameter.setValue(static_cast<AUValue>(value));
        });
        if (info.flags & ParameterInfo::flagBypass) {
            bypassParamID = static_cast<int32>(info.id);
            isBypassed = value > 0.5;
        }
    }
}

void ParameterBridge::onParamTitlesChanged() {
    if (!platform::isMainThread()) {
        const std::weak_ptr<ParameterBridge> weakSelf = self;
        platform::dispatch_async(platform::dispatch_get_main_queue(), [weakSelf] {
            if (const auto bridge = weakSelf.lock()) bridge->onParamTitlesChanged();
        });
        return;
    }
    if (owner) owner->willChangeValueForKey(parameterTreeKey);
    updateParameters();
    if (owner) owner->didChangeValueForKey(parameterTreeKey);
}

void ParameterBridge::beginEdit(int32 address) {
    publishedTree.withParameter(addressOf(address), [](AUParameter& parameter, AUParameterObserverToken token) {
        parameter.setValue(parameter.value(), token, 0, platform::AUParameterAutomationEventTypeTouch);
    });
}

void ParameterBridge::performEdit(int32 address, double value) {
    // The value observer passes it on to the processor; the wrapper's own observer is the
    // originator and is not told, so the edit is not echoed to the edit controller.
    publishedTree.withParameter(addressOf(address), [value](AUParameter& parameter, AUParameterObserverToken token) {
        parameter.setValue(static_cast<AUValue>(value), token, 0, platform::AUParameterAutomationEventTypeValue);
    });
}

void ParameterBridge::endEdit(int32 address) {
    publishedTree.withParameter(addressOf(address), [](AUParameter& parameter, AUParameterObserverToken token) {
        parameter.setValue(parameter.value(), token, 0, platform::AUParameterAutomationEventTypeRelease);
    });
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
        publishedTree.withParameter(id, [value](AUParameter& parameter, AUParameterObserverToken) {
            parameter.setValue(static_cast<AUValue>(value));
        });
    }

    // What render events and MIDI controllers set, for the tree and its observers; the processor
    // has it already. A host change that arrived after the render event's block is newer: skipped.
    RenderEdits::Record edit;
    while (engine.renderEdits.take(edit)) {
        if (engine.hostToProcessor.changedSince(edit.id, edit.stamp)) continue;
        applyingRenderEdit = true;
        // The wrapper's token: the edit controller is not told, as with its own edits.
        publishedTree.withParameter(addressOf(static_cast<int32>(edit.id)),
                                    [&edit](AUParameter& parameter, AUParameterObserverToken token) {
                                        parameter.setValue(static_cast<AUValue>(edit.value), token, 0,
                                                           platform::AUParameterAutomationEventTypeValue);
                                    });
        applyingRenderEdit = false;
    }

    // A bypassed plug-in may not be rendered, yet must hear host changes (such as the end of the
    // bypass). Only while render resources are not allocated: no render call can run then, so the
    // ring keeps one consumer and the processor one caller.
    if (isBypassed && !(owner && owner->renderResourcesAllocated())) engine.flushToIdleProcessor();
}

void ParameterBridge::setParameter(int32 address, double value) {
    // The tree learning what the processor already has (onTimer) is no new change.
    if (platform::isMainThread() && applyingRenderEdit) return; // read by its only writer, the main thread
    // Every parameter alike, the factory program-change parameter too: the processor receives
    // the host's own normalised value once.
    engine.hostToProcessor.addChange(engine.hostToProcessorRing, static_cast<ParameterId>(address), value);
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
