// AUParameterNode, AUParameter, AUParameterGroup: the nodes of an audio unit's parameter tree.
//
// A parameter holds its attributes, fixed at creation, and its value (a 32-bit float), always a
// number from min to max: a value that is no number is refused (nothing changes, nobody is told),
// others are clamped to the range, infinities included. Setting the value from any thread, the
// render thread included, hands it to the tree the parameter belongs to, which takes it unless
// its implementor's validator refuses, and tells its observers on that same thread, without
// locking or allocating (see AUParameterTree). A parameter that is not (yet) in a tree takes
// every value and notifies nobody.
//
// Who is told of a change:
//   setValue(v)                                 the value observer and every parameter observer
//   setValue(v, originator, t, Value)           the value observer and every parameter observer
//                                               except originator's
//   setValue(v, originator, t, Touch/Release)   marks the start/end of a gesture at value v. When
//                                               v (clamped) differs from the current value it is
//                                               taken and told as for Value; otherwise nobody is
//                                               told.
//
// Nodes are made by AUParameterTree's create... operations; a node joins at most one tree in its
// life.
#pragma once

#include "platform/audiotypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class AUParameterTree;
class AUParameter;

using AudioUnitParameterUnit = std::uint32_t;
using AudioUnitParameterOptions = std::uint32_t;
using AUParameterObserverToken = void*; // opaque; null means "no originator"

// Whole numbers from min to max, named by the value strings when there are any.
inline constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Indexed = 1;
inline constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Boolean = 2;
inline constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_CustomUnit = 26;

inline constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_ValuesHaveStrings = 0x00200000;
inline constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_NonRealTime = 0x01000000;
inline constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_IsReadable = 0x40000000;
inline constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_IsWritable = 0x80000000;

enum AUParameterAutomationEventType : std::uint32_t {
    AUParameterAutomationEventTypeValue = 0,
    AUParameterAutomationEventTypeTouch = 1,
    AUParameterAutomationEventTypeRelease = 2,
};

class AUParameterNode {
public:
    virtual ~AUParameterNode() = default;
    AUParameterNode(const AUParameterNode&) = delete;
    AUParameterNode& operator=(const AUParameterNode&) = delete;

    // [any-thread]
    const std::string& identifier() const { return nodeIdentifier; }
    // [any-thread]
    const std::string& displayName() const { return nodeName; }

protected:
    AUParameterNode(std::string&& identifier, std::string&& name)
        : AUParameterNode(std::move(identifier), std::move(name), Kind::other) {}

    // The tree the node is in; null before it joins one and after the tree is gone. Never locks
    // or allocates. [any-thread]
    std::shared_ptr<AUParameterTree> owningTree() const { return tree.lock(); }

private:
    friend class AUParameter;
    friend class AUParameterGroup;
    friend class AUParameterTree;

    // What a node is, fixed by its class: walking a tree needs no dynamic_cast.
    enum class Kind : std::uint8_t { parameter, group, other };

    AUParameterNode(std::string&& identifier, std::string&& name, Kind nodeKind)
        : kind(nodeKind), nodeIdentifier(std::move(identifier)), nodeName(std::move(name)) {}

    // What joining a tree touches comes first, beside the reference count of a made parameter.
    std::weak_ptr<AUParameterTree> tree;
    const Kind kind;
    // Set once, by the tree the node joins, before anyone else can see the tree.
    bool inTree = false;
    std::string nodeIdentifier;
    std::string nodeName;
};

class AUParameter : public AUParameterNode {
public:
    // The attributes given at creation. [any-thread]
    AUParameterAddress address() const { return parameterAddress; }
    AUValue minValue() const { return minimum; }
    AUValue maxValue() const { return maximum; }
    AudioUnitParameterUnit unit() const { return parameterUnit; }
    const std::string& unitName() const { return parameterUnitName; }
    AudioUnitParameterOptions flags() const { return parameterFlags; }
    const std::vector<std::string>& valueStrings() const;
    const std::vector<AUParameterAddress>& dependentParameters() const;

    // The current value; minValue until first set. [any-thread]
    AUValue value() const { return currentValue.load(std::memory_order_acquire); }
    // Sets the value with no originator; every observer is told. Never locks or allocates itself
    // (the observers it calls must not either, on the render thread). In the rare case that
    // everyone else has dropped the tree meanwhile, the tree is released on this thread.
    // [any-thread]
    void setValue(AUValue value);
    // Sets the value, or marks a gesture, on behalf of originator (see the table above); hostTime
    // is not used. An event type other than Value, Touch and Release changes nothing. Never locks
    // or allocates. [any-thread]
    void setValue(AUValue value, AUParameterObserverToken originator, std::uint64_t hostTime,
                  AUParameterAutomationEventType eventType);

    // Text for *value, or for the current value when value is null: the tree's string-from-value
    // callback's answer, or without one the value's shortest decimal text. Allocates.
    // [any-thread]
    std::string stringFromValue(const AUValue* value) const;
    // The value that text stands for: the tree's value-from-string callback's answer, or without
    // one the decimal number text starts with (the current value when it starts with none).
    // Allocates. [any-thread]
    AUValue valueFromString(const std::string& text) const;

private:
    friend class AUParameterTree;
    // Every text and list is moved in once, straight into its field.
    AUParameter(std::string&& identifier, std::string&& name, AUParameterAddress address, AUValue min, AUValue max,
                AudioUnitParameterUnit unit, std::string&& unitName, AudioUnitParameterOptions flags,
                std::vector<std::string>&& valueStrings, std::vector<AUParameterAddress>&& dependentParameters);

    // The value a write takes: value clamped to the range; false for a value that is no number.
    bool admit(AUValue& value) const;
    void change(AUValue value, AUParameterObserverToken originator);

    // The value strings and dependent parameters, which few parameters have: kept apart, so that
    // the thousands of parameters of a large tree stay small.
    struct Lists {
        std::vector<std::string> strings;
        std::vector<AUParameterAddress> dependents;
    };

    AUParameterAddress parameterAddress;
    AUValue minimum;
    AUValue maximum;
    AudioUnitParameterUnit parameterUnit;
    AudioUnitParameterOptions parameterFlags;
    std::atomic<AUValue> currentValue;
    std::string parameterUnitName;
    std::unique_ptr<const Lists> lists; // null when both are empty
};

class AUParameterGroup : public AUParameterNode {
public:
    // The direct children, parameters and groups, in order. [any-thread]
    const std::vector<std::shared_ptr<AUParameterNode>>& children() const { return nodes; }
    // Every parameter below this group, depth first in child order. Allocates. [any-thread]
    std::vector<std::shared_ptr<AUParameter>> allParameters() const;

protected:
    friend class AUParameterTree;
    AUParameterGroup(std::string&& identifier, std::string&& name, std::vector<std::shared_ptr<AUParameterNode>>&& children)
        : AUParameterNode(std::move(identifier), std::move(name), Kind::group), nodes(std::move(children)) {}

private:
    // Appends every parameter below this group to result, depth first in child order.
    void appendParameters(std::vector<std::shared_ptr<AUParameter>>& result) const;

    // Fixed at creation: a tree's look-up table points at these slots.
    std::vector<std::shared_ptr<AUParameterNode>> nodes;
};

} // namespace platform
