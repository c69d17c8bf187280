// ParameterEdits: the part of the parameter bridge that other threads reach without the audio
// unit: the published tree, for the plug-in's edits, and the host → processor lane, for the tree's
// value observer.
//
// The plug-in edits from its own threads and from the render thread, and hosts set values on
// theirs. Reaching the bridge through the audio unit would mean holding the audio unit for the
// length of the call, and a thread that holds it when the host lets go destroys it: on a
// plug-in's thread that destruction shuts the plug-in down, which joins that very thread. So the
// bridge, the component handler and the tree's value observer share this object instead, and
// nothing here holds the audio unit.
//
// Thread rule:
//   - edits (beginEdit, performEdit, endEdit) and setParameter run on any thread, the render
//     thread included, where they never lock or allocate;
//   - publish, close and the render-edit mark belong to the main thread (and the creating and
//     destroying threads).
#pragma once

#include "orvanne/mox/editcontroller.h"
#include "platform/auparametertree.h"
#include "wrapper/publishedparametertree.h"
#include "wrapper/renderengine.h"

#include <atomic>
#include <memory>

namespace Orvanne::Mox {

class ParameterEdits {
public:
    // engine: the lane host changes take to the processor; held for as long as a tree's value
    // observer may call setParameter.
    explicit ParameterEdits(std::shared_ptr<RenderEngine> engine) : engine(std::move(engine)) {}
    ParameterEdits(const ParameterEdits&) = delete;
    ParameterEdits& operator=(const ParameterEdits&) = delete;

    // ---- the published tree [creating thread, then main-thread]

    // Makes tree and token what edits reach from now on; waits for edits using the previous pair.
    void publish(std::shared_ptr<platform::AUParameterTree> tree, platform::AUParameterObserverToken token) {
        published.publish(std::move(tree), token);
    }
    // Unpublishes the tree (whose value observer holds this object) and stops feeding the
    // processor: edits and host changes do nothing from now on. [destroying thread]
    void close();

    // Calls use(parameter, token) with the published tree's parameter at address; false when
    // there is none. Never locks or allocates. [any-thread]
    template <class Use>
    bool withParameter(platform::AUParameterAddress address, Use&& use) {
        return published.withParameter(address, std::forward<Use>(use));
    }

    // ---- edit controller -> host [any-thread; render-thread: never locks or allocates]

    // The gesture's start and end, and its values, with the bridge's token as originator: the
    // value observer passes values on to the processor, the bridge's own observer is not told, so
    // the edit is not echoed back to the edit controller.
    void beginEdit(ParameterId id);
    void performEdit(ParameterId id, ParamValue value);
    void endEdit(ParameterId id);

    // ---- host -> processor [any-thread; render-thread: never locks or allocates]

    // One change at sample offset 0 of the next render call; nothing once closed, and nothing
    // while the main thread tells the tree what the processor already has (applyingRenderEdits).
    void setParameter(ParameterId id, ParamValue value);

    // [main-thread] Marks the main thread's own tree updates from render edits: the value
    // observer then passes nothing on to the processor, which has the values already.
    void applyingRenderEdits(bool applying) { renderEditsApplying.store(applying, std::memory_order_relaxed); }

private:
    const std::shared_ptr<RenderEngine> engine;
    PublishedParameterTree published;
    std::atomic<bool> closed{false};
    // Set only on the main thread; read by the value observer on any thread, where it counts only
    // on the main thread.
    std::atomic<bool> renderEditsApplying{false};
};

} // namespace Orvanne::Mox
