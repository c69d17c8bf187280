#include "platform/auparametertree.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

void leaveOutNull(std::vector<std::shared_ptr<AUParameterNode>>& nodes) {
    std::erase(nodes, nullptr);
}

} // namespace

AUParameterTree::AUParameterTree(std::vector<std::shared_ptr<AUParameterNode>> children)
    : AUParameterGroup("", "", std::move(children)) {}

AUParameterTree::~AUParameterTree() {
    // Notifications hold the tree alive while they run: none is left.
    for (auto& slot : observers) delete slot.load();
    delete valueObserver.load();
    delete valueValidator.load();
    for (auto* entry : retiredObservers) delete entry;
    for (auto* entry : retiredValueObservers) delete entry;
    for (auto* entry : retiredValidators) delete entry;
}

std::shared_ptr<AUParameter> AUParameterTree::createParameterWithIdentifier(
    std::string identifier, std::string name, AUParameterAddress address, AUValue min, AUValue max,
    AudioUnitParameterUnit unit, std::string unitName, AudioUnitParameterOptions flags,
    std::vector<std::string> valueStrings, std::vector<AUParameterAddress> dependentParameters) {
    if (!std::isfinite(min) || !std::isfinite(max) || min > max) return nullptr;
    // The parameter and its reference count in one allocation (a large tree makes thousands);
    // only the tree may construct a parameter, and this local class shares that right.
    struct SharedParameter final : AUParameter {
        SharedParameter(std::string identifier, std::string name, AUParameterAddress address, AUValue min, AUValue max,
                        AudioUnitParameterUnit unit, std::string unitName, AudioUnitParameterOptions flags,
                        std::vector<std::string> valueStrings, std::vector<AUParameterAddress> dependentParameters)
            : AUParameter(std::move(identifier), std::move(name), address, min, max, unit, std::move(unitName), flags,
                          std::move(valueStrings), std::move(dependentParameters)) {}
    };
    return std::make_shared<SharedParameter>(std::move(identifier), std::move(name), address, min, max, unit,
                                             std::move(unitName), flags, std::move(valueStrings),
                                             std::move(dependentParameters));
}

std::shared_ptr<AUParameterGroup> AUParameterTree::createGroupWithIdentifier(
    std::string identifier, std::string name, std::vector<std::shared_ptr<AUParameterNode>> children) {
    leaveOutNull(children);
    return std::shared_ptr<AUParameterGroup>(
        new AUParameterGroup(std::move(identifier), std::move(name), std::move(children)));
}

std::shared_ptr<AUParameterTree> AUParameterTree::createTreeWithChildren(
    std::vector<std::shared_ptr<AUParameterNode>> children) {
    leaveOutNull(children);
    std::vector<AUParameterNode*> nodes;
    std::vector<std::shared_ptr<AUParameter>> parameters;
    // Claims every node below children, depth first, marking each as it goes, so a node met twice
    // needs no set to be noticed; false when one is already in a tree or appears twice.
    const auto claim = [&nodes, &parameters](const auto& self, const std::vector<std::shared_ptr<AUParameterNode>>& below) -> bool {
        for (const auto& child : below) {
            if (child->inTree) return false;
            child->inTree = true;
            nodes.push_back(child.get());
            if (auto* parameter = dynamic_cast<AUParameter*>(child.get())) {
                parameters.emplace_back(child, parameter);
            } else if (const auto* group = dynamic_cast<const AUParameterGroup*>(child.get())) {
                if (!self(self, group->children())) return false;
            }
        }
        return true;
    };
    if (!claim(claim, children)) {
        for (auto* node : nodes) node->inTree = false; // a failed claim gives back what it took
        return nullptr;
    }

    std::shared_ptr<AUParameterTree> tree(new AUParameterTree(std::move(children)));
    for (auto* node : nodes) node->tree = tree;
    tree->addresses.reserve(parameters.size());
    for (auto& parameter : parameters) tree->addresses.push_back({parameter->address(), std::move(parameter)});
    std::stable_sort(tree->addresses.begin(), tree->addresses.end(),
                     [](const AddressEntry& a, const AddressEntry& b) { return a.address < b.address; });
    return tree;
}

std::shared_ptr<AUParameter> AUParameterTree::parameterWithAddress(AUParameterAddress address) const {
    const auto found = std::lower_bound(addresses.begin(), addresses.end(), address,
                                        [](const AddressEntry& entry, AUParameterAddress a) { return entry.address < a; });
    if (found == addresses.end() || found->address != address) return nullptr;
    return found->parameter;
}

void AUParameterTree::takeValue(AUParameter& parameter, AUValue value, AUParameterObserverToken originator) {
    ReaderGate::Reader reader(gate);
    if (const auto* validator = valueValidator.load(std::memory_order_acquire);
        validator && !validator->callback(parameter, value, originator))
        return;
    parameter.currentValue.store(value, std::memory_order_release);
    if (const auto* entry = valueObserver.load(std::memory_order_acquire)) entry->callback(parameter, value);
    for (auto& slot : observers) {
        const auto* entry = slot.load(std::memory_order_acquire);
        if (entry && (originator == nullptr || entry->token != originator)) entry->callback(parameter.address(), value);
    }
}

void AUParameterTree::retire(ObserverEntry* observer, ValueObserverEntry* valueEntry, ValidatorEntry* validator) {
    std::vector<ObserverEntry*> observersToFree;
    std::vector<ValueObserverEntry*> valueObserversToFree;
    std::vector<ValidatorEntry*> validatorsToFree;
    {
        std::lock_guard lock(writerMutex);
        if (observer) retiredObservers.push_back(observer);
        if (valueEntry) retiredValueObservers.push_back(valueEntry);
        if (validator) retiredValidators.push_back(validator);
        observersToFree.swap(retiredObservers);
        valueObserversToFree.swap(retiredValueObservers);
        validatorsToFree.swap(retiredValidators);
    }
    // Everything taken here was unpublished before this wait begins.
    if (gate.synchronize()) {
        for (auto* entry : observersToFree) delete entry;
        for (auto* entry : valueObserversToFree) delete entry;
        for (auto* entry : validatorsToFree) delete entry;
        return;
    }
    std::lock_guard lock(writerMutex);
    retiredObservers.insert(retiredObservers.end(), observersToFree.begin(), observersToFree.end());
    retiredValueObservers.insert(retiredValueObservers.end(), valueObserversToFree.begin(), valueObserversToFree.end());
    retiredValidators.insert(retiredValidators.end(), validatorsToFree.begin(), validatorsToFree.end());
}

void AUParameterTree::setImplementorValueObserver(AUImplementorValueObserver observer) {
    auto* entry = observer ? new ValueObserverEntry{std::move(observer)} : nullptr;
    if (auto* old = valueObserver.exchange(entry)) retire(nullptr, old);
}

void AUParameterTree::setImplementorValueValidator(AUImplementorValueValidator validator) {
    auto* entry = validator ? new ValidatorEntry{std::move(validator)} : nullptr;
    if (auto* old = valueValidator.exchange(entry)) retire(nullptr, nullptr, old);
}

void AUParameterTree::setImplementorStringFromValueCallback(AUImplementorStringFromValueCallback callback) {
    auto shared = callback ? std::make_shared<const AUImplementorStringFromValueCallback>(std::move(callback)) : nullptr;
    std::lock_guard lock(stringMutex);
    stringFromValueCallback = std::move(shared);
}

void AUParameterTree::setImplementorValueFromStringCallback(AUImplementorValueFromStringCallback callback) {
    auto shared = callback ? std::make_shared<const AUImplementorValueFromStringCallback>(std::move(callback)) : nullptr;
    std::lock_guard lock(stringMutex);
    valueFromStringCallback = std::move(shared);
}

bool AUParameterTree::stringFromValue(AUParameter& parameter, const AUValue* value, std::string& text) {
    std::shared_ptr<const AUImplementorStringFromValueCallback> callback;
    {
        std::lock_guard lock(stringMutex);
        callback = stringFromValueCallback;
    }
    if (!callback) return false;
    text = (*callback)(parameter, value);
    return true;
}

bool AUParameterTree::valueFromString(AUParameter& parameter, const std::string& text, AUValue& value) {
    std::shared_ptr<const AUImplementorValueFromStringCallback> callback;
    {
        std::lock_guard lock(stringMutex);
        callback = valueFromStringCallback;
    }
    if (!callback) return false;
    value = (*callback)(parameter, text);
    return true;
}

AUParameterObserverToken AUParameterTree::tokenByAddingParameterObserver(AUParameterObserver observer) {
    if (!observer) return nullptr;
    std::lock_guard lock(writerMutex);
    for (auto& slot : observers) {
        if (slot.load(std::memory_order_relaxed)) continue;
        // Tokens are numbers that are never reused, so a stale token cannot name a new observer.
        auto token = reinterpret_cast<AUParameterObserverToken>(++lastToken);
        slot.store(new ObserverEntry{token, std::move(observer)}, std::memory_order_release);
        return token;
    }
    return nullptr;
}

void AUParameterTree::removeParameterObserver(AUParameterObserverToken token) {
    if (!token) return;
    ObserverEntry* removed = nullptr;
    {
        std::lock_guard lock(writerMutex);
        for (auto& slot : observers) {
            auto* entry = slot.load(std::memory_order_relaxed);
            if (entry && entry->token == token) {
                slot.store(nullptr);
                removed = entry;
                break;
            }
        }
    }
    if (removed) retire(removed, nullptr);
}

} // namespace platform
