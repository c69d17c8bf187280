// AUParameterTree: the root of an audio unit's parameters, the factory of its nodes, and the
// place where value changes are reported.
//
// Observers. The implementor value observer (the audio unit's own handler) is told of every
// value change of any parameter of the tree, whoever makes it; each parameter observer added with
// tokenByAddingParameterObserver is told of every change except those whose originator is its
// own token. All are called synchronously on the thread that sets the value.
//
// Validation. Before a parameter takes a value (a number within its range, see AUParameter), the
// implementor value validator, when the audio unit installed one, says whether it may: a refused
// value changes nothing and nobody is told. So the audio unit decides which writes it accepts
// (that hosts do not write a parameter it only reports, say) while it writes that parameter
// itself. It runs on the writer's thread, like the observers, and must not lock or allocate.
//
// Lock-free notification. A change may come from the render thread, so telling the observers
// takes no lock and allocates nothing, while observers are added and removed on other threads:
//   - parameter observers live in kMaxParameterObservers fixed slots, each an atomic pointer to
//     an entry (token and callable); the value observer and the validator are two more atomic
//     pointers;
//   - a notification enters the tree's ReaderGate, loads the pointers, calls them and leaves;
//   - adding fills a free slot with a new entry (allocates; the slot is published with release
//     ordering, so a notification that sees it sees a complete entry);
//   - removing (or replacing the value observer or the validator) clears the pointer and retires
//     the old entry;
//     then, holding no lock of the tree, it waits on the gate until every notification that
//     might still use retired entries has returned, and frees them. Inside a notification on the
//     same thread (an observer removing itself) it cannot wait for itself: the entries are kept
//     and freed by a later removal or with the tree.
// The slots and the retired entries are guarded by a mutex that is held only briefly, never
// while waiting, so an observer may add, remove or replace handlers from inside a notification
// on any thread. A notification that started before an observer was removed may still call it,
// until the removal returns; after removeParameterObserver returns the observer is never called
// again (unless it removed itself from inside a notification, see above).
//
// The string callbacks are used by AUParameter::stringFromValue / valueFromString on any thread;
// those allocate anyway and share the callables under a mutex.
#pragma once

#include "platform/auparameter.h"
#include "platform/readergate.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

using AUImplementorValueObserver = std::function<void(AUParameter& parameter, AUValue value)>;
// value is null when the parameter's current value is meant.
using AUImplementorStringFromValueCallback = std::function<std::string(AUParameter& parameter, const AUValue* value)>;
using AUImplementorValueFromStringCallback = std::function<AUValue(AUParameter& parameter, const std::string& text)>;
using AUParameterObserver = std::function<void(AUParameterAddress address, AUValue value)>;
// Whether parameter may take value, written on behalf of originator (null: none).
using AUImplementorValueValidator =
    std::function<bool(AUParameter& parameter, AUValue value, AUParameterObserverToken originator)>;

class AUParameterTree : public AUParameterGroup {
public:
    // Parameter observers one tree holds at once.
    static constexpr std::size_t kMaxParameterObservers = 64;

    ~AUParameterTree() override;

    // A parameter with these attributes, in no tree; its value starts at min. Null when min or
    // max is not a finite number or min is above max. [any-thread]
    static std::shared_ptr<AUParameter> createParameterWithIdentifier(
        std::string identifier, std::string name, AUParameterAddress address, AUValue min, AUValue max,
        AudioUnitParameterUnit unit, std::string unitName, AudioUnitParameterOptions flags,
        std::vector<std::string> valueStrings, std::vector<AUParameterAddress> dependentParameters);
    // A group of children (null children are left out). [any-thread]
    static std::shared_ptr<AUParameterGroup> createGroupWithIdentifier(std::string identifier, std::string name,
                                                                       std::vector<std::shared_ptr<AUParameterNode>> children);
    // A tree of children (null children are left out): every node below it joins it. Null when
    // a node is already in a tree or appears twice. [any-thread & the nodes not yet shared]
    static std::shared_ptr<AUParameterTree> createTreeWithChildren(std::vector<std::shared_ptr<AUParameterNode>> children);

    // The parameter with address, the first in depth-first order when several share it; null
    // when none. Never locks or allocates. [any-thread]
    std::shared_ptr<AUParameter> parameterWithAddress(AUParameterAddress address) const;

    // Replaces the value observer; an empty callable removes it. Waits for notifications that use
    // the old one (see above). [any-thread, not the render thread]
    void setImplementorValueObserver(AUImplementorValueObserver observer);
    // Replaces the validator (see above); an empty callable removes it, and every value is taken
    // again. Waits for writes that use the old one. [any-thread, not the render thread]
    void setImplementorValueValidator(AUImplementorValueValidator validator);
    // [any-thread, not the render thread]
    void setImplementorStringFromValueCallback(AUImplementorStringFromValueCallback callback);
    // [any-thread, not the render thread]
    void setImplementorValueFromStringCallback(AUImplementorValueFromStringCallback callback);

    // Adds an observer and answers its token; null when observer is empty or all
    // kMaxParameterObservers slots are taken. [any-thread, not the render thread]
    AUParameterObserverToken tokenByAddingParameterObserver(AUParameterObserver observer);
    // Removes the observer of token (an unknown or null token changes nothing); once this
    // returns the observer is not called again, unless it is removing itself from inside its own
    // notification, which then finishes. [any-thread, not the render thread]
    void removeParameterObserver(AUParameterObserverToken token);

private:
    friend class AUParameter;

    struct ObserverEntry {
        AUParameterObserverToken token;
        AUParameterObserver callback;
    };
    struct ValueObserverEntry {
        AUImplementorValueObserver callback;
    };
    struct ValidatorEntry {
        AUImplementorValueValidator callback;
    };
    // A parameter of the tree by address: the child slot of the group (or the tree) that holds
    // it. The slots never change after creation and live as long as the tree.
    struct AddressEntry {
        AUParameterAddress address;
        const std::shared_ptr<AUParameterNode>* holder;
    };

    explicit AUParameterTree(std::vector<std::shared_ptr<AUParameterNode>> children);

    // Stores value in parameter, unless the validator refuses it, and tells the observers. Never
    // locks or allocates. [any-thread]
    void takeValue(AUParameter& parameter, AUValue value, AUParameterObserverToken originator);
    // The string callbacks' answers; false, outputs untouched, when no callback is installed.
    // [any-thread]
    bool stringFromValue(AUParameter& parameter, const AUValue* value, std::string& text);
    bool valueFromString(AUParameter& parameter, const std::string& text, AUValue& value);
    // Retires an unpublished entry and frees every retired entry once no notification can hold
    // it (at once when called inside a notification: then they stay retired). Waits; takes
    // writerMutex only briefly. [any-thread, not the render thread, writerMutex not held]
    void retire(ObserverEntry* observer, ValueObserverEntry* valueObserver, ValidatorEntry* validator = nullptr);

    std::vector<AddressEntry> addresses; // sorted by address, stable: fixed after creation

    ReaderGate gate;
    std::array<std::atomic<ObserverEntry*>, kMaxParameterObservers> observers{};
    std::atomic<ValueObserverEntry*> valueObserver{nullptr};
    std::atomic<ValidatorEntry*> valueValidator{nullptr};
    std::mutex writerMutex; // slots, tokens, retired entries; never held while waiting
    std::uintptr_t lastToken = 0;
    std::vector<ObserverEntry*> retiredObservers;
    std::vector<ValueObserverEntry*> retiredValueObservers;
    std::vector<ValidatorEntry*> retiredValidators;

    std::mutex stringMutex;
    std::shared_ptr<const AUImplementorStringFromValueCallback> stringFromValueCallback;
    std::shared_ptr<const AUImplementorValueFromStringCallback> valueFromStringCallback;
};

} // namespace platform
