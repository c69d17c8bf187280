#include "platform/auparametertree.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

using Nodes = std::vector<std::shared_ptr<AUParameterNode>>;

void leaveOutNull(Nodes& nodes) {
    std::erase(nodes, nullptr);
}

// Sorts entries by address, equal addresses staying in the order they came. The runs already in
// order are merged as they are: entries in order cost one look, and a tree whose groups each list
// ascending addresses one merge pass per doubling of the group count.
template <class Entry>
void sortByAddress(std::vector<Entry>& entries) {
    std::vector<std::size_t> runEnds;
    for (std::size_t i = 1; i < entries.size(); ++i)
        if (entries[i].address < entries[i - 1].address) runEnds.push_back(i);
    if (runEnds.empty()) return;
    runEnds.push_back(entries.size());
    const auto byAddress = [](const Entry& a, const Entry& b) { return a.address < b.address; };
    std::vector<Entry> merged(entries.size());
    while (runEnds.size() > 1) {
        // Each pair of neighbouring runs becomes one (std::merge takes the first run's entry of
        // two equal addresses first); an odd last run is copied as it is.
        std::size_t begin = 0;
        std::size_t runs = 0;
        for (std::size_t k = 0; k < runEnds.size(); k += 2) {
            const std::size_t middle = runEnds[k];
            const std::size_t end = k + 1 < runEnds.size() ? runEnds[k + 1] : middle;
            std::merge(entries.begin() + static_cast<std::ptrdiff_t>(begin),
                       entries.begin() + static_cast<std::ptrdiff_t>(middle),
                       entries.begin() + static_cast<std::ptrdiff_t>(middle),
                       entries.begin() + static_cast<std::ptrdiff_t>(end),
                       merged.begin() + static_cast<std::ptrdiff_t>(begin), byAddress);
            runEnds[runs++] = end;
            begin = end;
        }
        runEnds.resize(runs);
        entries.swap(merged);
    }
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
    // only the tree may construct a parameter, and this local class shares that right. The texts
    // and lists are moved once, into the parameter's fields.
    struct SharedParameter final : AUParameter {
        SharedParameter(std::string&& identifier, std::string&& name, AUParameterAddress address, AUValue min,
                        AUValue max, AudioUnitParameterUnit unit, std::string&& unitName,
                        AudioUnitParameterOptions flags, std::vector<std::string>&& valueStrings,
                        std::vector<AUParameterAddress>&& dependentParameters)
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
    // Claims every node below children, depth first, marking each as it goes, so a node met twice
    // needs no set to be noticed; false when one is already in a tree or appears twice.
    std::size_t claimed = 0;
    std::size_t parameterCount = 0;
    const auto claim = [&claimed, &parameterCount](const auto& self, const Nodes& below) -> bool {
        for (const auto& child : below) {
            if (child->inTree) return false;
            child->inTree = true;
            ++claimed;
            if (child->kind == Kind::parameter)
                ++parameterCount;
            else if (child->kind == Kind::group && !self(self, static_cast<const AUParameterGroup&>(*child).children()))
                return false;
        }
        return true;
    };
    if (!claim(claim, children)) {
        // A failed claim gives back what it took: the nodes it marked are the first `claimed` ones
        // met in the same walk.
        const auto giveBack = [&claimed](const auto& self, const Nodes& below) -> void {
            for (const auto& child : below) {
                if (claimed == 0) return;
                child->inTree = false;
                --claimed;
                if (child->kind == Kind::group) self(self, static_cast<const AUParameterGroup&>(*child).children());
            }
        };
        giveBack(giveBack, children);
        return nullptr;
    }

    std::shared_ptr<AUParameterTree> tree(new AUParameterTree(std::move(children)));
    // Every node learns its tree; every parameter is listed by the slot that holds it, depth first.
    tree->addresses.reserve(parameterCount);
    const auto adopt = [&tree](const auto& self, const Nodes& below) -> void {
        for (const auto& child : below) {
            child->tree = tree;
            if (child->kind == Kind::parameter)
                tree->addresses.push_back({static_cast<const AUParameter&>(*child).address(), &child});
            else if (child->kind == Kind::group)
                self(self, static_cast<const AUParameterGroup&>(*child).children());
        }
    };
    adopt(adopt, tree->children());
    sortByAddress(tree->addresses);
    return tree;
}

std::shared_ptr<AUParameter> AUParameterTree::parameterWithAddress(AUParameterAddress address) const {
    const auto found = std::lower_bound(addresses.begin(), addresses.end(), address,
                                        [](const AddressEntry& entry, AUParameterAddress a) { return entry.address < a; });
    if (found == addresses.end() || found->address != address) return nullptr;
    // Shares the holder's ownership of the parameter, as a copy of the node's pointer would.
    return std::shared_ptr<AUParameter>(*found->holder, static_cast<AUParameter*>(found->holder->get()));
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
