// ComponentHelper: the wrapper's component handler, through which the plug-in's edit controller
// reports edits and restart requests.
//
// Reference counted: the wrapper holds one reference, and a controller that keeps the handler
// holds its own. A controller the wrapper did not shut down (one its factory hands to every audio
// unit, or one that will not let go of the handler) may call and release it after the wrapper is
// gone; the handler then lives on, detached, and its calls reach nothing.
//
// The plug-in calls it from any of its threads and from the render thread, and no call holds the
// wrapper there: a thread that holds the wrapper when the host lets go destroys it, and on a
// plug-in's thread that destruction would shut the plug-in down, which joins that very thread.
//   - edits go to the parameter bridge's ParameterEdits, shared with this handler;
//   - restart requests are carried out at once on the main thread; from other threads they go
//     through a RestartMailbox: at most one main-queue job per kind, which reaches the wrapper
//     weakly, on the main thread, when it runs. The render thread posts nothing (posting
//     allocates and locks): its requests wait for the wrapper's timer. Values and titles run at
//     most once per timer tick (restartmailbox.h): a request that finds its kind run since the
//     last tick waits for the next one, however many arrive meanwhile.
#pragma once

#include "orvanne/implements.h"
#include "orvanne/mox/editcontroller.h"
#include "wrapper/parameteredits.h"
#include "wrapper/renderthreadscope.h"
#include "wrapper/restartmailbox.h"

#include <atomic>
#include <memory>
#include <span>

namespace Orvanne::Mox {

class AUv3Wrapper;

class ComponentHelper : public Implements<IComponentHandler> {
public:
    // One reference, the caller's.
    ComponentHelper() = default;

    // wrapper: the owner, reached weakly and only on the main thread; edits: where the plug-in's
    // edits go; renderThread: which thread renders. [creating thread, before the plug-in has the
    // handler]
    void attach(std::weak_ptr<AUv3Wrapper> wrapper, std::shared_ptr<ParameterEdits> edits,
                const RenderThreadMarker* renderThread);

    // Lets go of the wrapper's parts: every later call does nothing (edits and restarts are
    // dropped). [destroying thread, when the wrapper's destruction begins]
    void detach();

    // Forwarded to the parameter bridge's edits; resultOk, and nothing, before attach and once
    // the bridge is closed. [any-thread; render-thread: never locks or allocates]
    ResultCode beginEdit(ParameterId id) override;
    ResultCode performEdit(ParameterId id, ParamValue value) override;
    ResultCode endEdit(ParameterId id) override;
    // Values 0x04, latency 0x08, titles 0x10, note expression 0x40; other bits are ignored. The
    // work runs on the main thread: at once there, else later (see above); nothing once the
    // wrapper is gone. [any-thread; render-thread: never locks or allocates]
    ResultCode restartComponent(int32 flags) override;

    // Begins a tick: carries out the requests left for it (by the render thread, or waiting
    // since a coalesced kind ran). [main-thread, from the wrapper's timer]
    void runDeferredRestarts(AUv3Wrapper& wrapper);
    // Carries out at once the values and titles requests waiting for the next tick: a host that
    // has chosen a preset reads what it chose when its call returns. [main-thread]
    void runWaitingRestarts(AUv3Wrapper& wrapper);

private:
    // The kinds of one restartComponent call, in order.
    void request(std::span<const RestartMailbox::Kind> kinds);
    // Carries out kind now, or leaves it for the next tick when it ran since the last one.
    // [main-thread]
    void carryOut(AUv3Wrapper& wrapper, RestartMailbox::Kind kind);

    std::weak_ptr<AUv3Wrapper> auv3Wrapper;
    std::shared_ptr<ParameterEdits> edits;
    const RenderThreadMarker* renderThread = nullptr; // inside the wrapper's render engine
    std::atomic<bool> attached{false};
    RestartMailbox restarts;

protected:
    // Only the last release destroys it.
    ~ComponentHelper() override = default;
};

} // namespace Orvanne::Mox
