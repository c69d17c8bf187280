/*
 * Implements a parameter's value changes and its conversion to and from text, and the flattening
 * of a group into a list of parameters. New values are first checked and clamped, then handed to
 * the owning tree, which may veto them, stores them and tells the observers. A parameter outside a
 * tree stores the value itself. Text conversion likewise asks the tree's callbacks first and falls
 * back to plain number formatting.
 */
#include "platform/auparameter.h"
#include "platform/auparametertree.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace platform {

AUParameter::AUParameter(std::string&& identifier, std::string&& name, AUParameterAddress address, AUValue min,
                         AUValue max, AudioUnitParameterUnit unit, std::string&& unitName,
                         AudioUnitParameterOptions flags, std::vector<std::string>&& valueStrings,
                         std::vector<AUParameterAddress>&& dependentParameters)
    : AUParameterNode(std::move(identifier), std::move(name), Kind::parameter),
      parameterAddress(address),
      minimum(min),
      maximum(max),
      parameterUnit(unit),
      parameterFlags(flags),
      currentValue(min),
      parameterUnitName(std::move(unitName)),
      lists(valueStrings.empty() && dependentParameters.empty()
                ? nullptr
                : std::make_unique<const Lists>(Lists{std::move(valueStrings), std::move(dependentParameters)})) {}

// The lists are allocated only when one of them has entries, so a parameter without them returns a
// shared empty vector.
const std::vector<std::string>& AUParameter::valueStrings() const {
    static const std::vector<std::string> none;
    return lists ? lists->strings : none;
}

const std::vector<AUParameterAddress>& AUParameter::dependentParameters() const {
    static const std::vector<AUParameterAddress> none;
    return lists ? lists->dependents : none;
}

// Clamps in place: with a range of 0 to 1, 1.5 becomes 1. NaN has to be refused first because
// clamping would let it through.
bool AUParameter::admit(AUValue& newValue) const {
    if (std::isnan(newValue)) return false;
    newValue = std::clamp(newValue, minimum, maximum);
    return true;
}

void AUParameter::change(AUValue newValue, AUParameterObserverToken originator) {
    // Locking a weak reference is an atomic increment: no lock, no allocation.
    if (const auto owner = owningTree()) {
        // The tree writes currentValue itself, after its validator agrees, so storing here as well
        // would bypass a veto.
        owner->takeValue(*this, newValue, originator);
        return;
    }
    currentValue.store(newValue, std::memory_order_release);
}

void AUParameter::setValue(AUValue newValue) {
    if (admit(newValue)) change(newValue, nullptr);
}

void AUParameter::setValue(AUValue newValue, AUParameterObserverToken originator, std::uint64_t /*hostTime*/,
                           AUParameterAutomationEventType eventType) {
    // Clamping comes before the gesture comparison below: at a maximum of 1 with the value already
    // 1, a touch at 1.5 becomes 1 and counts as no change.
    if (!admit(newValue)) return;
    switch (eventType) {
    case AUParameterAutomationEventTypeValue:
        change(newValue, originator);
        break;
    case AUParameterAutomationEventTypeTouch:
    case AUParameterAutomationEventTypeRelease:
        // A gesture's edge is no change of its own; a value that moved with it still is one.
        if (!(newValue == value())) change(newValue, originator);
        break;
    }
}

std::string AUParameter::stringFromValue(const AUValue* valuePointer) const {
    // The callbacks are handed the parameter they describe, as the platform's are.
    auto& self = const_cast<AUParameter&>(*this);
    std::string text;
    if (const auto owner = owningTree(); owner && owner->stringFromValue(self, valuePointer, text)) return text;
    const AUValue shown = valuePointer ? *valuePointer : value();
    char buffer[32];
    // Gives the shortest text that reads back as the same value. No terminating zero is written,
    // so the string's end comes from result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, shown);
    return std::string(buffer, result.ptr);
}

AUValue AUParameter::valueFromString(const std::string& text) const {
    auto& self = const_cast<AUParameter&>(*this);
    AUValue parsed = 0;
    if (const auto owner = owningTree(); owner && owner->valueFromString(self, text, parsed)) return parsed;
    const char* begin = text.data();
    while (begin < text.data() + text.size() && (*begin == ' ' || *begin == '\t')) ++begin;
    // std::from_chars does not accept a leading plus sign or skip blanks, so both are stepped over
    // here.
    if (begin < text.data() + text.size() && *begin == '+') ++begin;
    const auto result = std::from_chars(begin, text.data() + text.size(), parsed);
    // Text after the number is ignored, so "12 dB" gives 12. Without a number, or with one out of
    // range, the current value is returned. The result is not clamped here; setValue does that.
    return result.ec == std::errc() ? parsed : value();
}

std::vector<std::shared_ptr<AUParameter>> AUParameterGroup::allParameters() const {
    std::vector<std::shared_ptr<AUParameter>> result;
    appendParameters(result);
    return result;
}

// Walks depth first in child order, adding to one shared vector.
void AUParameterGroup::appendParameters(std::vector<std::shared_ptr<AUParameter>>& result) const {
    for (const auto& node : nodes) {
        if (!node) continue;
        if (node->kind == Kind::parameter)
            result.emplace_back(node, static_cast<AUParameter*>(node.get()));
        else if (node->kind == Kind::group)
            static_cast<const AUParameterGroup&>(*node).appendParameters(result);
    }
}

} // namespace platform
