// ParameterBridge: the audio unit's parameter tree and the flows between host, edit controller
// and processor.
//
// Flows:
//   host -> processor        the tree's value observer -> setParameter -> the engine's
//                            hostToProcessor funnel -> the next render call
//   host -> edit controller  the bridge's own observer -> main queue -> setControllerParameter
//   edit controller -> host  beginEdit / performEdit / endEdit with the bridge's token as
//                            originator, so they are not echoed back
//   processor -> host        the engine's processorToHost lane, drained by onTimer
//   render events -> tree    the engine's renderEdits lane, drained by onTimer
//
// Thread rule:
//   - the tree, its bookkeeping (overview list, units, groups, bypass) and the observer token
//     belong to the main thread, and to the creating thread during creation;
//   - other threads reach the current tree only through what is published: the edits (beginEdit,
//     performEdit, endEdit, on any thread, the render thread included, where they never lock or
//     allocate) through ParameterEdits, which the component handler shares, hosts (tree,
//     overview) through the listing;
//   - setParameter runs on any thread and only feeds the engine's hostToProcessor lane; the
//     tree's value observer reaches it through ParameterEdits too, never through the audio unit;
//   - syncParameterValues and onParamTitlesChanged run on the main thread (the component handler
//     brings the plug-in's requests there).
#pragma once

#include "orvanne/mox/editcontroller.h"
#include "orvanne/mox/unitinfo.h"
#include "platform/auaudiounit.h"
#include "platform/nsarray.h"
#include "wrapper/hostparameterlisting.h"
#include "wrapper/parameteredits.h"
#include "wrapper/renderengine.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Orvanne::Mox {

class ParameterBridge {
public:
    using ParameterNodes = std::vector<std::shared_ptr<platform::AUParameterNode>>;

    explicit ParameterBridge(const std::shared_ptr<RenderEngine>& engine)
        : engine(*engine), parameterEdits(std::make_shared<ParameterEdits>(engine)) {}
    ParameterBridge(const ParameterBridge&) = delete;
    ParameterBridge& operator=(const ParameterBridge&) = delete;

    // ---- set-up [creating thread, before the first build]

    // weakSelf: this bridge, expiring with its owner (the tree's string callbacks and the bridge's
    // observer with its main-queue hand-overs hold it; a host may keep the tree longer than the
    // audio unit). audioUnit: told of
    // a new tree; may be null. editController:
    // the plug-in's (not owned), or null.
    void attach(std::weak_ptr<ParameterBridge> weakSelf, const platform::AUAudioUnit* audioUnit,
                IEditController* editController);
    // The factory presets' program-change parameter: the edit controller hears of it from the
    // presets, never from the tree.
    void setFactoryProgramParameter(int32 address);
    // Removes the bridge's observer from the tree, closes the edits and forgets the edit
    // controller. [destroying thread, no handler can reach this bridge any more]
    void close();
    // The edits, for the component handler, which shares them.
    std::shared_ptr<ParameterEdits> edits() const { return parameterEdits; }

    // ---- the tree [creating thread, then main-thread]

    // (Re)builds the parameter tree: the first build sends the defaults to processor and edit
    // controller, a rebuild reads the edit controller's values.
    void updateParameters();
    // Creates one parameter per plug-in parameter, sorted into groupArrays by group index;
    // paramArray is left for the caller.
    void createParameters(std::vector<ParameterNodes>& groupArrays, ParameterNodes& paramArray, bool initParams);
    // 0 for the root, k >= 1 for the k-th group path met.
    int32 buildParameterGroup(const ParameterInfo& info);
    // [main-thread] Copies every value from the edit controller into the tree (and so to the
    // processor and controller).
    void syncParameterValues();
    // [main-thread] The plug-in's request to read its values again: syncParameterValues, once the
    // host changes already on their way to the edit controller have reached it. Read before, the
    // controller's older values would overwrite what the host has just set.
    void syncParameterValuesBehindHostChanges();
    // [main-thread] Rebuilds the tree for new titles; the owner's observers are told through
    // "parameterTree".
    void onParamTitlesChanged();

    // ---- edits

    // [any-thread] edit controller -> host, as ParameterEdits; performEdit also on the render
    // thread, where it never locks or allocates.
    void beginEdit(int32 address) { parameterEdits->beginEdit(static_cast<ParameterId>(address)); }
    void performEdit(int32 address, double value) {
        parameterEdits->performEdit(static_cast<ParameterId>(address), value);
    }
    void endEdit(int32 address) { parameterEdits->endEdit(static_cast<ParameterId>(address)); }
    // [main-thread] Drains the processor's output changes and the render edits, every 1/60 s.
    void onTimer();
    // [any-thread; render-thread: never locks or allocates] host -> processor, at sample offset 0
    // of the next render call.
    void setParameter(int32 address, double value) {
        parameterEdits->setParameter(static_cast<ParameterId>(address), value);
    }
    // [main-thread] host -> edit controller; nothing for the factory program-change parameter.
    void setControllerParameter(int32 address, double value);
    // [any-thread] The plug-in's text for a value; empty when it has none.
    std::string getParameterStringFromValue(int32 address, float value);
    // [any-thread] The plug-in's value for a text (its first 127 UTF-16 units); the parameter's
    // current value when the plug-in stores none.
    float getParameterValueFromString(int32 address, const std::string& string);

    // ---- what hosts read [any-thread, not the render thread]

    // The tree last published; a title rebuild replaces it.
    std::shared_ptr<platform::AUParameterTree> tree() const { return hostParameters.tree(); }
    // The first count parameter addresses of the tree last published, in the plug-in's order.
    std::shared_ptr<platform::NSArray> overview(platform::NSInteger count) const;

    // ---- what the owner reads [main-thread]

    platform::AUParameterObserverToken observerToken() const { return parameterObserverToken; }
    // The plug-in's bypass parameter (-1 without one) and whether it was last seen bypassed.
    int32 bypassParameter() const { return bypassParamID; }
    bool bypassed() const { return isBypassed; }
    // Whether address is the factory presets' program-change parameter (whose identifier may well
    // be the -1 that otherwise means "none"). [any-thread once creation is over]
    bool isFactoryProgramParameter(int32 address) const {
        return hasFactoryProgramParameter && address == factoryProgramChangedID;
    }

private:
    // Sets the tree's parameter id to value from the plug-in's side (a synchronisation, the
    // processor's output): every observer is told, save for a parameter hosts may not write, which
    // the audio unit sets with its own token. [main-thread]
    void updateValue(ParameterId id, ParamValue value);

    RenderEngine& engine;
    // The read-only parameters of the last build, for the engine. [creating thread, then main-thread]
    std::vector<ParameterId> readOnlyIds;
    std::weak_ptr<ParameterBridge> self;
    const platform::AUAudioUnit* owner = nullptr;
    IEditController* controller = nullptr;

    std::shared_ptr<platform::AUParameterTree> parameterTree; // the main thread's; hosts get hostParameters'
    // Host changes posted to the main queue for the edit controller and not yet made there
    // [any-thread; shared with the bridge's observer, which holds no reference to the bridge], and
    // how often in a row a values request has waited for them [main-thread].
    std::shared_ptr<std::atomic<uint32>> controllerUpdatesInFlight = std::make_shared<std::atomic<uint32>>(0);
    uint32 syncDeferrals = 0;
    platform::AUParameterObserverToken parameterObserverToken = nullptr;
    // The current tree and observer token for edits from any thread, and the lane to the processor.
    const std::shared_ptr<ParameterEdits> parameterEdits;
    // The current tree and overview addresses for hosts' threads.
    HostParameterListing hostParameters;
    // The overview list a rebuild fills (main thread); hosts read the published one, hostParameters'.
    std::shared_ptr<std::vector<uint64>> overviewParams;
    std::map<int32, UnitInfo> unitInfos;
    std::vector<std::u16string> parameterGroups;
    int32 bypassParamID = -1;
    bool isBypassed = false;
    bool hasFactoryProgramParameter = false;
    int32 factoryProgramChangedID = -1;
};

} // namespace Orvanne::Mox
