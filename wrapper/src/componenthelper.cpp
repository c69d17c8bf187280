#include "wrapper/componenthelper.h"

#include "platform/dispatch.h"
#include "platform/mainthread.h"
#include "wrapper/auv3wrapper.h"

#include <array>

namespace Orvanne::Mox {

using Kind = RestartMailbox::Kind;

void ComponentHelper::attach(std::weak_ptr<AUv3Wrapper> wrapper, std::shared_ptr<ParameterEdits> parameterEdits,
                             const RenderThreadMarker* rendering) {
    auv3Wrapper = std::move(wrapper);
    edits = std::move(parameterEdits);
    renderThread = rendering;
    attached.store(true, std::memory_order_release);
}

void ComponentHelper::detach() { attached.store(false, std::memory_order_release); }

ResultCode ComponentHelper::beginEdit(ParameterId id) {
    if (edits && attached.load(std::memory_order_acquire)) edits->beginEdit(id);
    return resultOk;
}

ResultCode ComponentHelper::performEdit(ParameterId id, ParamValue value) {
    if (edits && attached.load(std::memory_order_acquire)) edits->performEdit(id, value);
    return resultOk;
}

ResultCode ComponentHelper::endEdit(ParameterId id) {
    if (edits && attached.load(std::memory_order_acquire)) edits->endEdit(id);
    return resultOk;
}

ResultCode ComponentHelper::restartComponent(int32 flags) {
    ResultCode result = resultNotImplemented;
    std::array<Kind, RestartMailbox::kindCount> kinds{};
    std::size_t count = 0;
    if (flags & restartParameterValues) {
        kinds[count++] = Kind::parameterValues;
        result = resultOk;
    }
    if (flags & restartParameterTitles) {
        kinds[count++] = Kind::parameterTitles;
        result = resultOk;
    }
    if (flags & restartNoteExpression) kinds[count++] = Kind::noteExpression;
    if (flags & restartLatency) {
        kinds[count++] = Kind::latency;
        result = resultOk;
    }
    if (count > 0) request({kinds.data(), count});
    return result;
}

void ComponentHelper::request(std::span<const Kind> kinds) {
    // Asking whether the wrapper is gone takes no reference to it. Once detached, the render
    // thread marker may be gone with the wrapper.
    if (!attached.load(std::memory_order_acquire) || auv3Wrapper.expired()) return;
    if (renderThread && renderThread->isCurrentThread()) {
        for (const Kind kind : kinds)
            if (restarts.post(kind)) restarts.defer(kind);
        return;
    }
    if (platform::isMainThread()) {
        // Where the wrapper may be held (and so end): as the plug-in asked, at once.
        if (const auto wrapper = auv3Wrapper.lock())
            for (const Kind kind : kinds) carryOut(*wrapper, kind);
        return;
    }
    for (const Kind kind : kinds) {
        if (!restarts.post(kind)) continue; // the pending job covers this request
        // Its kind ran this tick: the timer collects it, and no job keeps the main queue busy.
        if (restarts.ranThisTick(kind)) {
            restarts.defer(kind);
            continue;
        }
        platform::dispatch_async(platform::dispatch_get_main_queue(), [weakWrapper = auv3Wrapper, kind] {
            const auto wrapper = weakWrapper.lock();
            if (!wrapper) return;
            // Cleared before the work: a request that arrives meanwhile posts a job of its own.
            wrapper->componentHelper->restarts.take(kind);
            wrapper->componentHelper->carryOut(*wrapper, kind);
        });
    }
}

void ComponentHelper::carryOut(AUv3Wrapper& wrapper, Kind kind) {
    if (restarts.ranThisTick(kind)) {
        if (restarts.post(kind)) restarts.defer(kind);
        return;
    }
    // Noted first: a request the work itself leads to waits for the next tick.
    restarts.running(kind);
    wrapper.restart(kind);
}

void ComponentHelper::runWaitingRestarts(AUv3Wrapper& wrapper) {
    for (const Kind kind : {Kind::parameterValues, Kind::parameterTitles}) {
        if (restarts.takeDeferred(kind) && restarts.take(kind)) {
            restarts.running(kind);
            wrapper.restart(kind);
        }
    }
}

void ComponentHelper::runDeferredRestarts(AUv3Wrapper& wrapper) {
    restarts.beginTick();
    const uint32 deferred = restarts.takeDeferred();
    if (deferred == 0) return;
    for (uint32 k = 0; k < RestartMailbox::kindCount; ++k) {
        const auto kind = static_cast<Kind>(k);
        if ((deferred & RestartMailbox::bit(kind)) && restarts.take(kind)) {
            restarts.running(kind);
            wrapper.restart(kind);
        }
    }
}

} // namespace Orvanne::Mox
