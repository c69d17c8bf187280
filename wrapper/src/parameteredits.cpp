#include "wrapper/parameteredits.h"

#include "platform/mainthread.h"

namespace Orvanne::Mox {
namespace {

using platform::AUParameter;
using platform::AUParameterObserverToken;
using platform::AUValue;

// The address a plug-in parameter identifier stands for: the identifier as unsigned, widened.
platform::AUParameterAddress addressOf(ParameterId id) { return static_cast<platform::AUParameterAddress>(id); }

} // namespace

void ParameterEdits::close() {
    closed.store(true, std::memory_order_relaxed);
    published.publish(nullptr, nullptr);
}

void ParameterEdits::beginEdit(ParameterId id) {
    published.withParameter(addressOf(id), [](AUParameter& parameter, AUParameterObserverToken token) {
        parameter.setValue(parameter.value(), token, 0, platform::AUParameterAutomationEventTypeTouch);
    });
}

void ParameterEdits::performEdit(ParameterId id, ParamValue value) {
    published.withParameter(addressOf(id), [value](AUParameter& parameter, AUParameterObserverToken token) {
        parameter.setValue(static_cast<AUValue>(value), token, 0, platform::AUParameterAutomationEventTypeValue);
    });
}

void ParameterEdits::endEdit(ParameterId id) {
    published.withParameter(addressOf(id), [](AUParameter& parameter, AUParameterObserverToken token) {
        parameter.setValue(parameter.value(), token, 0, platform::AUParameterAutomationEventTypeRelease);
    });
}

void ParameterEdits::setParameter(ParameterId id, ParamValue value) {
    if (closed.load(std::memory_order_relaxed)) return;
    // The main thread telling the tree what the processor already has is no new change. Asking
    // for the main thread is a system call: only while the mark is set, and never on the render
    // thread.
    if (renderEditsApplying.load(std::memory_order_relaxed) && !engine->hostToProcessor.renderThread.isCurrentThread() &&
        platform::isMainThread())
        return;
    // Every parameter alike, the factory program-change parameter too: the processor receives
    // the host's own normalised value once.
    engine->hostToProcessor.addChange(engine->hostToProcessorRing, id, value);
}

} // namespace Orvanne::Mox
