/*
 * Keeps one atomic, normalised value for each parameter and connects those who change them with
 * the host and the listeners. Values are read and written without the mutex, which guards the
 * host's handler and the listener list. The set and assign calls store and tell the listeners but
 * not the host; the edit calls are for changes the host must hear of, with performEdit between
 * beginEdit and endEdit.
 */
#include "examples/effect/editor/sharedparameters.h"

#include <algorithm>
#include <cmath>

namespace Orvanne::Examples::Effect {

SharedParameters::SharedParameters() {
    const auto& table = parameterTable();
    for (std::size_t i = 0; i < parameterCount; ++i) values[i].store(table[i].defaultValue, std::memory_order_relaxed);
}

Mox::ParamValue SharedParameters::value(std::size_t index) const {
    return index < parameterCount ? values[index].load(std::memory_order_acquire) : 0.0;
}

// Loads value by value, so a copy taken while assign runs can mix old and new entries.
ParameterValues SharedParameters::snapshot() const {
    ParameterValues copy{};
    for (std::size_t i = 0; i < parameterCount; ++i) copy[i] = value(i);
    return copy;
}

void SharedParameters::set(std::size_t index, Mox::ParamValue value) {
    if (index >= parameterCount) return;
    values[index].store(value, std::memory_order_release);
    tellListeners();
}

void SharedParameters::assign(const ParameterValues& next) {
    for (std::size_t i = 0; i < parameterCount; ++i) values[i].store(next[i], std::memory_order_release);
    tellListeners();
}

void SharedParameters::attachHandler(Mox::IComponentHandler* handler) {
    IPtr<Mox::IComponentHandler> next = IPtr<Mox::IComponentHandler>::shared(handler);
    {
        std::lock_guard lock(mutex);
        std::swap(componentHandler, next);
    }
    // The old handler is released outside the lock: its release may run host code.
}

// Returns a counted copy, so the handler outlives a call into it even when attachHandler swaps it
// meanwhile.
IPtr<Mox::IComponentHandler> SharedParameters::handler() const {
    std::lock_guard lock(mutex);
    return componentHandler;
}

void SharedParameters::beginEdit(std::size_t index) {
    if (index >= parameterCount) return;
    if (auto host = handler()) host->beginEdit(parameterTable()[index].id);
}

void SharedParameters::performEdit(std::size_t index, Mox::ParamValue value) {
    // NaN is refused first because clamp would let it through.
    if (index >= parameterCount || std::isnan(value)) return;
    value = std::clamp(value, 0.0, 1.0);
    // Stored before the host is called, so a host that reads the value back gets the new one.
    values[index].store(value, std::memory_order_release);
    if (auto host = handler()) host->performEdit(parameterTable()[index].id, value);
    tellListeners();
}

void SharedParameters::endEdit(std::size_t index) {
    if (index >= parameterCount) return;
    if (auto host = handler()) host->endEdit(parameterTable()[index].id);
}

void SharedParameters::addListener(Listener* listener) {
    if (!listener) return;
    std::lock_guard lock(mutex);
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) listeners.push_back(listener);
}

void SharedParameters::removeListener(Listener* listener) {
    std::lock_guard lock(mutex);
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

void SharedParameters::tellListeners() {
    // Under the lock, so that a listener is never told after removeListener returned; listeners
    // only wake their thread, so holding the lock for it is short.
    std::lock_guard lock(mutex);
    for (Listener* listener : listeners) listener->parametersChanged();
}

} // namespace Orvanne::Examples::Effect
